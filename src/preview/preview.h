// The ZPL preview: draws every label of a job file as a PNG picture, one dot per
// pixel ("label-0001.png", ... in a folder), and tells one line per picture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace preview {

struct PreviewRequest {
  std::string jobFile;
  int64_t startOffset = 0;  // the job starts at this byte of the file
  std::string outputDir = ".";
  int dpi = 203;
};

// What a build without the preview's libraries answers to "--preview" and "/PREVIEW"
// (such a build's previewJob says it and returns 2).
inline constexpr const char* kPreviewMissing =
    "this build has no ZPL preview: install libfreetype-dev, libpng-dev, libzint-dev, "
    "pkg-config and fonts-dejavu-extra and configure the build again";

// 1 when this build draws pictures; 0 when it was configured without the preview's
// libraries.
int previewAvailable();

// Draws the job. Lines naming the pictures go to out, the commands that were not
// drawn and any error to err. Returns 0 when every label was drawn, 2 when the job is
// malformed (the message names the label and the byte offset), 1 for any other
// failure (a file that cannot be read or written, the font missing).
int previewJob(const PreviewRequest& request, std::FILE* out, std::FILE* err);

// The command line "--preview JOBFILE [-o DIR] [--dpi 203|300|600]", its
// arguments from argv[first] on (the one after "--preview"). Returns the exit
// status: 0, 2 for a malformed job, 1 for a wrong command line or another failure.
int previewCommand(int argc, char** argv, int first);

}  // namespace preview
