/*
 * Turns UTF-8 words into Windows-1252 at one byte per character, which keeps the generator's
 * byte-counted columns aligned: "SÃO" takes 3 bytes here, not 4. List sends each word through
 * ToWindows1252 and keeps order and duplicates.
 */
#include "report_vocabulary.h"

#include <string>
#include <string_view>
#include <vector>

namespace brumo01::bench {

std::string ToWindows1252(std::string_view utf8) {
  struct Special {
    char32_t code_point;
    unsigned char byte;
  };
  // A word that uses a character from U+0100 up needs its entry here, or that character comes out
  // as '?'.
  static constexpr Special kSpecials[] = {{U'€', 0x80}, {U'‚', 0x82}, {U'„', 0x84}, {U'…', 0x85},
                                          {U'‘', 0x91}, {U'’', 0x92}, {U'“', 0x93}, {U'”', 0x94},
                                          {U'–', 0x96}, {U'—', 0x97}};
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // The mask keeps the lead byte's payload bits: "Ç" is C3 87, so 0xC3 & 0x1F = 3, then (3 << 6)
    // | 7 = 0xC7.
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (cp < 0x100) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    unsigned char byte = '?';
    for (const Special& s : kSpecials) {
      if (s.code_point == cp) byte = s.byte;
    }
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

std::vector<std::string> List(std::initializer_list<std::string_view> words) {
  std::vector<std::string> out;
  for (std::string_view w : words) out.push_back(ToWindows1252(w));
  return out;
}

}  // namespace brumo01::bench
