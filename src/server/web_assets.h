// The files of web/ built into the program (web_assets.cpp is generated from them
// when the program is built): each with the path it is served at and its type.
#pragma once

#include <cstddef>
#include <string_view>

namespace server {

struct WebAsset {
  std::string_view path;  // "/", "/console.js", ...
  std::string_view type;  // the Content-Type it is served with
  std::string_view body;
};

extern const WebAsset kWebAssets[];
extern const std::size_t kWebAssetCount;

}  // namespace server
