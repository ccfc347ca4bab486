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

void forgetRestartMark() {
  gJobState.restartMark.valid = 0;
}

}  // namespace render
