// The page's files (markup, host script, style), built into the binary from
// src/web/assets/ so the server needs no folder of its own.
#ifndef BRUMO01_WEB_ASSETS_H_
#define BRUMO01_WEB_ASSETS_H_

#include <string_view>

namespace brumo01::web {

struct Asset {
  std::string_view path;  // "/assets/NAME"
  std::string_view content_type;
  std::string_view body;
};

// The asset served at `path`, or null.
const Asset* FindAsset(std::string_view path);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_ASSETS_H_
