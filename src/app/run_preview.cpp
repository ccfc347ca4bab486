/*
 * Remembers the picture folder named on the command line and, once the run is over, hands the
 * finished job file to the preview renderer. startRunPreview has to come first: it fills the one
 * RunPreview that previewThisRun reads, and without a folder there previewThisRun returns
 * silently. Later reasons for drawing nothing go to standard error only, as previewThisRun returns
 * nothing that could change the exit status.
 */
#include "app/run_preview.h"

#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "console/file_utils.h"
#include "label/label_model.h"
#include "label/printer_family.h"
#include "output/printer_output.h"
#include "preview/preview.h"
#include "render/job_state.h"

namespace app {

namespace {

struct RunPreview {
  bool wanted = false;
  std::string dir;
};

RunPreview& runPreview() {
  static RunPreview p;
  return p;
}

}  // namespace

int startRunPreview(int argc, char** argv) {
  RunPreview& p = runPreview();
  const int at = findSwitch("/PREVIEW", argc, argv);
  if (at == 0) return 0;
  if (preview::previewAvailable() == 0) {
    std::fprintf(stderr, "/PREVIEW: %s\n", preview::kPreviewMissing);
    return 2;
  }
  if (at + 1 >= argc) {
    std::fprintf(stderr, "/PREVIEW: folder name missing\n");
    return 0;
  }
  p.wanted = true;
  p.dir = argv[at + 1];
  return 0;
}

void previewThisRun() {
  const RunPreview& p = runPreview();
  if (!p.wanted) return;
  const output::OutputState& o = render::runOutput();
  if (!output::isJobFileMode(console::settings())) {
    std::fprintf(stderr, "/PREVIEW: the run printed to a port, not to a job file\n");
    return;
  }
  if (!o.jobFileCreated) {
    std::fprintf(stderr, "/PREVIEW: the run printed nothing\n");
    return;
  }
  if (!label::isFamilyPZ(label::current())) {
    std::fprintf(stderr, "/PREVIEW: only ZPL labels (printer PZ) are drawn\n");
    return;
  }
  preview::PreviewRequest request;
  request.jobFile = console::hostFileName(o.jobFileCreatedName.view());
  // The run's first job replaced the job file and the later ones added to it, so
  // the whole file is what this run printed.
  request.startOffset = 0;
  request.outputDir = p.dir;
  const double dpi = label::current().currentDpi;
  // Snaps the label's resolution to one of three values: 450 and above gives 600, 250 up to 450
  // gives 300, anything lower 203. So 305 becomes 300.
  request.dpi = dpi >= 450 ? 600 : dpi >= 250 ? 300 : 203;
  preview::previewJob(request, stdout, stderr);
}

}  // namespace app
