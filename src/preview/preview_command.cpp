// The command line of "--preview": the same in every build, with or without the
// preview's libraries.
#include <cstdio>
#include <string>
#include <string_view>

#include "preview/preview.h"

namespace preview {

// Options and the job name may come in any order, and a repeated option overrides the earlier one.
// A second job name, an empty argument or an unknown option prints the usage and returns 1.
int previewCommand(int argc, char** argv, int first) {
  PreviewRequest request;
  bool haveJob = false;
  for (int i = first; i < argc; ++i) {
    const std::string_view a = argv[i];
    // An option in last place has no value, fails this test and, as it starts with '-', ends in
    // the usage message.
    if ((a == "-o" || a == "--dpi") && i + 1 < argc) {
      const std::string_view v = argv[++i];
      if (a == "-o") {
        request.outputDir = std::string(v);
      } else if (v == "203" || v == "300" || v == "600") {
        request.dpi = v == "203" ? 203 : v == "300" ? 300 : 600;
      } else {
        std::fprintf(stderr, "quillbox --preview: --dpi takes 203, 300 or 600\n");
        return 1;
      }
    } else if (!haveJob && !a.empty() && a[0] != '-') {
      request.jobFile = std::string(a);
      haveJob = true;
    } else {
      std::fprintf(stderr, "usage: quillbox --preview JOBFILE [-o DIR] [--dpi 203|300|600]\n");
      return 1;
    }
  }
  if (!haveJob) {
    std::fprintf(stderr, "usage: quillbox --preview JOBFILE [-o DIR] [--dpi 203|300|600]\n");
    return 1;
  }
  return previewJob(request, stdout, stderr);
}

}  // namespace preview
