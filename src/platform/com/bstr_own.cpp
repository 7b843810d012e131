// BSTR where the system has none: a block of our own, the 32-bit byte length in
// the 4 bytes before the first code unit and a null after the last.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/com/bstr.h"

namespace brumo01::com {

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  const std::uint64_t bytes = std::uint64_t{length} * sizeof(OLECHAR);
  if (bytes > UINT32_MAX - 8) return nullptr;
  auto* block =
      static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const auto prefix = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &prefix, sizeof prefix);
  auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof prefix);
  if (text != nullptr && length > 0) std::memcpy(chars, text, bytes);
  chars[length] = u'\0';
  return chars;
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}

UINT SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  std::uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof bytes, sizeof bytes);
  return bytes / sizeof(OLECHAR);
}

}  // namespace brumo01::com
