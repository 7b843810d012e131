/*
 * Turns a VersionInfo into bytes, back again, and into readable text. WriteVersionInfo and
 * ParseVersionInfo must go through the fields in the same order, because the numeric fields carry
 * no tags. Parsing fills a local object and moves it out only after every check, so a failed parse
 * leaves the caller's object as it was.
 */
#include "platform/com/version_info.h"

#include <cstdio>

#include "platform/codepage/utf8.h"
#include "platform/com/binary_io.h"

namespace brumo01::com {

namespace {

// Stored little-endian, the low byte 0x42, "B", comes first.
constexpr std::uint32_t kMagic = 0x52455642;  // "BVER"
constexpr std::uint32_t kFormatVersion = 1;

std::string Dotted(const std::array<std::uint16_t, 4>& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

}  // namespace

std::vector<std::uint8_t> WriteVersionInfo(const VersionInfo& info) {
  ByteWriter w;
  w.U32(kMagic);
  w.U32(kFormatVersion);
  for (std::uint16_t v : info.file_version) w.U16(v);
  for (std::uint16_t v : info.product_version) w.U16(v);
  w.U16(info.language);
  w.U16(info.code_page);
  w.U32(static_cast<std::uint32_t>(info.strings.size()));
  for (const auto& [key, value] : info.strings) {
    w.Text(key);
    w.Text(value);
  }
  return w.Take();
}

HRESULT ParseVersionInfo(std::span<const std::uint8_t> bytes, VersionInfo* out) {
  ByteReader r(bytes);
  VersionInfo info;
  if (r.U32() != kMagic || r.U32() != kFormatVersion) return TYPE_E_INVDATAREAD;
  for (std::uint16_t& v : info.file_version) v = r.U16();
  for (std::uint16_t& v : info.product_version) v = r.U16();
  info.language = r.U16();
  info.code_page = r.U16();
  const std::uint32_t count = r.U32();
  // A count larger than the bytes left cannot be true, so a damaged count such as 0xFFFFFFFF is
  // refused before the loop starts.
  if (!r.ok() || count > r.remaining()) return TYPE_E_INVDATAREAD;
  for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
    std::u16string key = r.Text();
    std::u16string value = r.Text();
    info.strings.emplace_back(std::move(key), std::move(value));
  }
  // Bytes left over after the last string are refused too.
  if (!r.ok() || !r.at_end()) return TYPE_E_INVDATAREAD;
  *out = std::move(info);
  return S_OK;
}

std::string FormatVersionInfo(const VersionInfo& info) {
  // A 16-bit value prints as six characters, so 1046 becomes 0x0416, well within the buffer.
  char language[32];
  std::snprintf(language, sizeof language, "0x%04X", info.language);
  std::string s = "version " + Dotted(info.file_version) + " (file), " +
                  Dotted(info.product_version) + " (product); strings for language " + language +
                  (info.code_page == kCodePageUnicode ? ", Unicode" : "") + "\n";
  for (const auto& [key, value] : info.strings) {
    s += "  " + codepage::ToUtf8(key) + " \"" + codepage::ToUtf8(value) + "\"\n";
  }
  return s;
}

}  // namespace brumo01::com
