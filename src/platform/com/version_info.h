// The version resource: numeric file and product versions and a table of strings
// for one language, in a small binary format of ours.
//
// Format (little-endian; texts as in typelib.h): "BVER", u32 format version 1, the
// file version as four u16 (major, minor, build, revision), the product version
// likewise, u16 language, u16 code page of the strings (1200: Unicode), u32 string
// count and per string: key, value.
#ifndef BRUMO01_PLATFORM_COM_VERSION_INFO_H_
#define BRUMO01_PLATFORM_COM_VERSION_INFO_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"

namespace brumo01::com {

inline constexpr char kVersionResourceType[] = "VERSION";
inline constexpr std::uint16_t kCodePageUnicode = 1200;

struct VersionInfo {
  std::array<std::uint16_t, 4> file_version{};
  std::array<std::uint16_t, 4> product_version{};
  std::uint16_t language = 0;
  std::uint16_t code_page = kCodePageUnicode;
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

std::vector<std::uint8_t> WriteVersionInfo(const VersionInfo& info);
HRESULT ParseVersionInfo(std::span<const std::uint8_t> bytes, VersionInfo* info);
// Several lines, each ending in "\n"; UTF-8.
std::string FormatVersionInfo(const VersionInfo& info);

}  // namespace brumo01::com

#endif  // BRUMO01_PLATFORM_COM_VERSION_INFO_H_
