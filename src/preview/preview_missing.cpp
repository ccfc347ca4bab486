// The preview of a build configured without FreeType, libpng or zint: every request
// is answered with the packages that the preview needs.
#include <cstdio>

#include "preview/preview.h"

namespace preview {

int previewAvailable() {
  return 0;
}

int previewJob(const PreviewRequest& request, std::FILE* out, std::FILE* err) {
  (void)request;
  std::fflush(out);
  std::fprintf(err, "quillbox --preview: %s\n", kPreviewMissing);
  return 2;
}

}  // namespace preview
