#include "render/job_state.h"

namespace render {

namespace {
JobState gJobState;
}

JobState& jobState() {
  return gJobState;
}

void resetJobState() {
  gJobState = JobState{};
}

formula::JobCounters jobCounters() {
  return {gJobState.passSequence, gJobState.jobLabelCount};
}

void forgetRestartMark() {
  gJobState.restartMark.valid = 0;
}

}  // namespace render
