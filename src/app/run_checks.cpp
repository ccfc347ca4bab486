/*
 * Decides before a run whether its job file is acceptable, and after it which exit status to
 * report. The first check compares the job file with the files the run reads; the second uses the
 * failure count kept by the render layer, so it belongs after the jobs.
 */
#include "app/run_checks.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "batch/command_file.h"
#include "batch/xml_request.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/settings.h"
#include "console/text.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "render/run_inputs.h"

namespace app {

int refuseAtStart(int argc, char** argv) {
  // 0 means the switch is absent. A name of exactly kCapacity characters still passes; one more is
  // refused.
  const int at = findSwitch("/O", argc, argv);
  // A name too long for a job file has been reported; a run that would print
  // elsewhere than its caller asked is refused.
  if (at != 0 && at + 1 < argc &&
      std::string_view(argv[at + 1]).size() > console::AppSettings{}.jobFileName.kCapacity) {
    return kExitRefusedAtStart;
  }
  // "-" is standard output, no file of the card.
  if (!output::isJobFileMode(console::settings()) || console::settings().jobFileName.view() == "-")
    return 0;
  std::vector<std::string> inputs{"quillbox.ini", "bios.dat", "bios.sys"};
  // A variable that is unset or empty adds no input.
  for (const char* variable : {"QUILLBOX_KEYS", "QUILLBOX_SCREENS"}) {
    if (const char* path = std::getenv(variable); path != nullptr && *path != '\0') {
      inputs.emplace_back(path);
    }
  }
  const int command = findSwitch("/CMD", argc, argv);
  if (command != 0 && command + 1 < argc) {
    for (std::string& name : batch::printRequestInputs(argv[command + 1])) {
      inputs.push_back(std::move(name));
    }
  }
  const std::string_view jobFile = console::settings().jobFileName.view();
  // Returns the matching entry, which the message names, or an empty string when the job file is
  // none of the inputs.
  const std::string input = render::findSameFile(jobFile, inputs);
  if (input.empty()) return 0;
  console::teletype("\n/O: the job file " + text::lowerCase(jobFile) + " is " + input +
                    ", an input of this run: refused\n");
  console::waitAnyKey();
  return kExitRefusedAtStart;
}

int runExitStatus(int processed) {
  // Failed jobs outrank the rest: one failure gives kExitJobFailed even when processed is 1.
  // Without failures, a processed run reports 1, not 0.
  if (render::failedJobs() > 0) return kExitJobFailed;
  return processed ? 1 : kExitCommandFileStopped;
}

}  // namespace app
