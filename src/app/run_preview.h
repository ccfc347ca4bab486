// "/PREVIEW DIR" in batch and interactive runs: after the run, the ZPL labels that
// the run wrote to the job file are drawn as pictures into DIR.
#pragma once

namespace app {

// Reads "/PREVIEW DIR" from the command line. Returns 0, or 2 when this build has no
// preview (the message is out): the run then ends before it starts.
int startRunPreview(int argc, char** argv);
// Draws what this run printed to the job file, when "/PREVIEW" was given.
void previewThisRun();

}  // namespace app
