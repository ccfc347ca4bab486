// Writes a label's picture as a PNG file: one bit per dot, black on white, with the
// printer's resolution recorded as the picture's physical size.
#pragma once

#include <string>

#include "preview/raster.h"

namespace preview {

// Returns 1, or 0 with the reason in error.
int writePng(const std::string& path, const Raster& raster, int dpi, std::string& error);

}  // namespace preview
