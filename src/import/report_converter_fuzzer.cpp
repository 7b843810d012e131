// Fuzzes the converter on lists of any entries: it rejects no input.
//
// Input: the entries of colLinhas, separated by LF. An entry that begins with
// 0x01 is UTF-16LE after that byte (a character the code page lacks keeps the
// entry wide); every other entry is code-page bytes. The converter must neither
// fail nor touch what the text area held, and may only append records, each
// ending in "<br>"; converting the same list again appends the same records.
// scripts/fuzz runs it (fuzz/corpus/report_converter_fuzzer holds its seeds).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/memory_host.h"
#include "import/line_list.h"
#include "import/report_converter.h"

namespace {

std::u16string FromUtf16Le(std::string_view bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  return text;
}

// What the converter appends to a text area holding `before`, for `lines`.
std::u16string Convert(const brumo01::LineList& lines, const std::u16string& before) {
  brumo01::MemoryHost host;
  host.set_value(brumo01::Element::kTxtBuffer, before);
  try {
    brumo01::ConvertReport(lines, host);
  } catch (...) {
    std::abort();  // it rejects no input
  }
  const std::u16string after = host.value(brumo01::Element::kTxtBuffer);
  if (!host.messages.empty() || !after.starts_with(before)) std::abort();
  const std::u16string added = after.substr(before.size());
  if (!added.empty() && !added.ends_with(u"<br>")) std::abort();
  return added;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brumo01;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  LineList lines;
  for (;;) {
    const std::size_t end = std::min(input.find('\n'), input.size());
    const std::string_view entry = input.substr(0, end);
    if (!entry.empty() && entry.front() == '\x01') {
      lines.Add(FromUtf16Le(entry.substr(1)));
    } else {
      lines.AddAnsi(entry);
    }
    if (end == input.size()) break;
    input.remove_prefix(end + 1);
  }
  const std::u16string records = Convert(lines, u"antes<br>");
  if (Convert(lines, u"") != records) std::abort();
  return 0;
}
