#include "render/job_state.h"

namespace render {

namespace {
JobState gJobState;
int gFailedJobs = 0;
}  // namespace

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

int failedJobs() {
  return gFailedJobs;
}

void noteJobFailed() {
  ++gFailedJobs;
}

}  // namespace render
