// The ZPL preview (--preview): the job reader and the interpreter draw the input as a
// job file, the pictures written to a folder of the scratch folder.
#include <cstdio>

#include "fuzz_support.h"
#include "preview/preview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::enterScratchFolder();
  fuzzsupport::writeFile("fz.zpl", fuzzsupport::asText(data, size));
  static std::FILE* const sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::abort();
  preview::PreviewRequest request;
  request.jobFile = "fz.zpl";
  request.outputDir = "pictures";
  preview::previewJob(request, sink, sink);
  return 0;
}
