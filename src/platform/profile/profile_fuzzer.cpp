// Fuzzes the settings file's format: a written value reads back, and every other
// key of the file keeps the value it had.
//
// Input: section, key and value, each ended by a NUL byte, then the file's bytes
// (a file that starts with FF FE is UTF-16LE). For texts the write takes, the
// value read back from the written file must be the value written, and each other
// entry of the file (each "key=" line under a section) must read as before.
// scripts/fuzz runs it (fuzz/corpus/profile_fuzzer holds its seeds).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/profile/profile_text.h"

namespace {

std::string_view TakeUntilNul(std::string_view& input) {
  const std::size_t end = std::min(input.find('\0'), input.size());
  const std::string_view part = input.substr(0, end);
  input.remove_prefix(std::min(end + 1, input.size()));
  return part;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The file's text in the code page, as names are compared.
std::string CodePageText(std::string_view bytes) {
  if (!bytes.starts_with("\xFF\xFE")) return std::string(bytes);
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  return brumo01::codepage::Encode(text);
}

// Every (section, key) that an entry line of the file names.
std::vector<std::pair<std::string, std::string>> Entries(std::string_view bytes) {
  const std::string text = CodePageText(bytes);
  std::vector<std::pair<std::string, std::string>> entries;
  std::optional<std::string> section;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
    const std::string_view line = Trim(std::string_view(text).substr(pos, end - pos));
    pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (!line.empty() && line.front() == '[' && line.find(']') != std::string_view::npos) {
      section = std::string(line.substr(1, line.find(']') - 1));
    } else if (section && !line.empty() && line.front() != ';' &&
               line.find('=') != std::string_view::npos) {
      entries.emplace_back(*section, std::string(line.substr(0, line.find('='))));
    }
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brumo01::profile::text;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string section(TakeUntilNul(input));
  const std::string key(TakeUntilNul(input));
  const std::string value(TakeUntilNul(input));
  const std::string_view file = input;

  ValueIn(file, section, key);  // read whatever the file holds, writable texts or not
  if (!Writable(section, key, value)) return 0;
  const std::string written = WithEntryIn(file, section, key, value);
  if (ValueIn(written, section, key) != value) std::abort();
  for (const auto& [other_section, other_key] : Entries(file)) {
    if (SameName(other_section, section) && SameName(other_key, key)) continue;
    if (ValueIn(written, other_section, other_key) != ValueIn(file, other_section, other_key)) {
      std::abort();
    }
  }
  // Writing the value again changes nothing more.
  if (WithEntryIn(written, section, key, value) != written) std::abort();
  return 0;
}
