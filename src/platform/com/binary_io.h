// Little-endian writing and bounds-checked reading of the runtime's binary formats
// (the resource table, the type library, the version resource).
#ifndef BRUMO01_PLATFORM_COM_BINARY_IO_H_
#define BRUMO01_PLATFORM_COM_BINARY_IO_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

namespace brumo01::com {

class ByteWriter {
 public:
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  void U16(std::uint16_t v) { Le(v, 2); }
  void U32(std::uint32_t v) { Le(v, 4); }
  void Guid(const GUID& g) {
    U32(g.Data1);
    U16(g.Data2);
    U16(g.Data3);
    for (std::uint8_t b : g.Data4) U8(b);
  }
  // Code-unit count (32 bits), then UTF-16LE.
  void Text(std::u16string_view s) {
    U32(static_cast<std::uint32_t>(s.size()));
    for (char16_t c : s) U16(static_cast<std::uint16_t>(c));
  }
  // Byte count (16 bits), then the bytes.
  void Ascii(std::string_view s) {
    U16(static_cast<std::uint16_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
  }
  void Bytes(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void PatchU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::size_t size() const { return bytes_.size(); }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  void Le(std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t> bytes_;
};

// Every read checks the bounds; after the first short read ok() is false and all
// further reads give zeros, so a parser checks ok() once per record.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t U8() { return static_cast<std::uint8_t>(Le(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Le(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Le(4)); }
  GUID Guid() {
    GUID g{};
    g.Data1 = U32();
    g.Data2 = U16();
    g.Data3 = U16();
    for (std::uint8_t& b : g.Data4) b = U8();
    return g;
  }
  std::u16string Text() {
    const std::uint32_t n = U32();
    if (!Has(std::size_t{n} * 2)) return {};
    std::u16string s(n, u'\0');
    for (char16_t& c : s) c = static_cast<char16_t>(U16());
    return s;
  }
  std::string Ascii() {
    const std::uint16_t n = U16();
    if (!Has(n)) return {};
    std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  bool ok() const { return ok_; }
  bool at_end() const { return pos_ == bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - pos_; }

 private:
  bool Has(std::size_t n) {
    if (ok_ && n <= bytes_.size() - pos_) return true;
    ok_ = false;
    return false;
  }
  std::uint32_t Le(int n) {
    if (!Has(static_cast<std::size_t>(n))) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint32_t{bytes_[pos_++]} << (8 * i);
    return v;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace brumo01::com

#endif  // BRUMO01_PLATFORM_COM_BINARY_IO_H_
