#include "render/job_state.h"

#include <atomic>
#include <charconv>

namespace render {

namespace {
JobState gJobState;
output::OutputState gRunOutput;
// Jobs of the run that failed; jobs that run side by side in threads count here too.
std::atomic<int> gFailedJobs{0};
}  // namespace

FixedText<200> quantityOriginText(const QuantityOrigin& origin) {
  FixedText<200> text;
  if (origin.place.empty()) return text;
  char figures[24];
  const std::to_chars_result r = std::to_chars(figures, figures + sizeof figures, origin.number);
  text = origin.place.view();
  text.append(" ");
  // to_chars writes no closing zero, so the length comes from r.ptr.
  text.append(std::string_view(figures, static_cast<std::size_t>(r.ptr - figures)));
  text.append(": ");
  text.append(origin.keyword.view());
  text.append(" = ");
  text.append(origin.digits.view());
  return text;
}

JobState& jobState() {
  return gJobState;
}

output::OutputState& runOutput() {
  // Never destroyed: the program's end leaves the display as the run left it, whatever
  // the order in which the other modules' state goes.
  static output::OutputState* const output = new output::OutputState;
  return *output;
}

void resetJobState() {
  releaseTemplate(gJobState.keptTemplate);
  gJobState = JobState{};
}

void forgetRestartMark() {
  gJobState.restartMark.valid = 0;
}

int failedJobs() {
  return gFailedJobs.load();
}

void noteJobFailed() {
  ++gFailedJobs;
}

}  // namespace render
