/*
 * Each allocation goes through SysAllocStringLen, whose byte count SysStringLen and BstrView read
 * back instead of searching for a terminator, so embedded nulls survive.
 */
#include "platform/com/bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace brumo01::com {

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  const std::uint64_t bytes = std::uint64_t{length} * sizeof(OLECHAR);
  // Keeps the count within the 32-bit prefix: a length of 0x80000000 would need 0x100000000 bytes.
  if (bytes > UINT32_MAX - 8) return nullptr;
  auto* block =
      static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const auto prefix = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &prefix, sizeof prefix);
  auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof prefix);
  // With a null text the code units stay uninitialised; only the prefix and terminator are set.
  if (text != nullptr && length > 0) std::memcpy(chars, text, bytes);
  chars[length] = u'\0';
  return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return SysAllocString(std::u16string_view(text));
}

BSTR SysAllocString(std::u16string_view text) {
  // Must come before the cast to UINT, which would silently drop high bits of a larger size.
  if (text.size() > UINT32_MAX / 2) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}

UINT SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  std::uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof bytes, sizeof bytes);
  // The prefix counts bytes: 6 there means 3 code units.
  return bytes / sizeof(OLECHAR);
}

std::u16string_view BstrView(BSTR text) {
  if (text == nullptr) return {};
  return std::u16string_view(text, SysStringLen(text));
}

}  // namespace brumo01::com
