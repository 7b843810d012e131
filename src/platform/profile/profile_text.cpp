#include "platform/profile/profile_text.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/codepage/codepage.h"

namespace brumo01::profile {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The file's text is code-page bytes (char) or, in a UTF-16 file, UTF-16
// (char16_t); names and values given by the caller are always code-page bytes.
template <typename Char>
using View = std::basic_string_view<Char>;
template <typename Char>
using Text = std::basic_string<Char>;

template <typename Char>
bool IsBlank(Char c) {
  return c == ' ' || c == '\t';
}

template <typename Char>
View<Char> Trim(View<Char> s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

template <typename Char>
View<Char> CrLf() {
  static constexpr Char kCrLf[] = {'\r', '\n'};
  return View<Char>(kCrLf, 2);
}

// `ansi` in the file's kind of text.
template <typename Char>
Text<Char> Widen(std::string_view ansi) {
  if constexpr (std::is_same_v<Char, char>) {
    return std::string(ansi);
  } else {
    return codepage::Decode(ansi);
  }
}

// Lower case of a Windows-1252 letter, the byte itself otherwise.
unsigned char Fold(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  if (b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b + 0x20);
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<unsigned char>(b + 0x20);
  switch (b) {
    case 0x8A:  // S caron
    case 0x8C:  // OE
    case 0x8E:  // Z caron
      return static_cast<unsigned char>(b + 0x10);
    case 0x9F:  // Y diaeresis
      return 0xFF;
    default:
      return b;
  }
}

bool SameName(std::string_view a, std::string_view b) {
  a = Trim(a);
  b = Trim(b);
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Fold(x) == Fold(y); });
}

// A name in a UTF-16 file is compared in its code-page form, the form in which
// the caller gives names (a character the code page lacks is a "?").
bool SameName(std::u16string_view a, std::string_view b) {
  return SameName(codepage::Encode(a), b);
}

// Where a key stands in a file, and where a new entry of its section would go.
template <typename Char>
struct Place {
  bool section_found = false;
  std::size_t entry_begin = npos;  // the entry's line, without its line end
  std::size_t entry_end = npos;
  View<Char> value;                    // the entry's raw value, blanks trimmed
  std::size_t append_at = npos;        // after the section's last non-blank line
  bool append_needs_line_end = false;  // that line is the file's last, unended
};

template <typename Char>
Place<Char> Find(View<Char> text, std::string_view section, std::string_view key) {
  Place<Char> place;
  bool inside = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find_first_of(CrLf<Char>(), pos), text.size());
    const bool ended = end < text.size();
    const std::size_t next = !ended ? end : text.substr(end, 2) == CrLf<Char>() ? end + 2 : end + 1;
    const View<Char> line = Trim(text.substr(pos, end - pos));
    const bool header = !line.empty() && line.front() == '[' && line.find(']') != npos;
    if (header) {
      if (inside) break;
      if (!place.section_found && SameName(line.substr(1, line.find(']') - 1), section)) {
        inside = true;
        place.section_found = true;
        place.append_at = next;
        place.append_needs_line_end = !ended;
      }
    } else if (inside && !line.empty()) {
      place.append_at = next;
      place.append_needs_line_end = !ended;
      const std::size_t eq = line.find('=');
      if (place.entry_begin == npos && line.front() != ';' && eq != npos &&
          SameName(line.substr(0, eq), key)) {
        place.entry_begin = pos;
        place.entry_end = end;
        place.value = Trim(line.substr(eq + 1));
      }
    }
    pos = next;
  }
  return place;
}

// The line end that lines added to `text` take: that of its first line, so that
// a file keeps one form; CR LF in a file of one unended line or none.
template <typename Char>
View<Char> LineEndOf(View<Char> text) {
  const std::size_t end = text.find_first_of(CrLf<Char>());
  if (end == npos) return CrLf<Char>();
  if (text[end] == '\n') return CrLf<Char>().substr(1);
  return text.substr(end, 2) == CrLf<Char>() ? CrLf<Char>() : CrLf<Char>().substr(0, 1);
}

// A value between one pair of matching quotes, single or double, reads without them.
template <typename Char>
bool IsQuoted(View<Char> value) {
  return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
         value.back() == value.front();
}

template <typename Char>
View<Char> Unquote(View<Char> value) {
  return IsQuoted(value) ? value.substr(1, value.size() - 2) : value;
}

// The form of `value` in a file that reads back as `value`.
std::string Quote(std::string_view value) {
  const bool needs =
      !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || IsQuoted(value));
  return needs ? "\"" + std::string(value) + "\"" : std::string(value);
}

// `text` with `value` as the value of `key` in `section`.
template <typename Char>
Text<Char> WithEntry(Text<Char> text, std::string_view section, std::string_view key,
                     std::string_view value) {
  const Text<Char> eol(LineEndOf<Char>(text));
  const Text<Char> entry = Widen<Char>(std::string(key) + "=" + Quote(value));

  const Place<Char> place = Find<Char>(text, section, key);
  if (place.entry_begin != npos) {
    text.replace(place.entry_begin, place.entry_end - place.entry_begin, entry);
  } else if (place.section_found) {
    Text<Char> added = place.append_needs_line_end ? eol : Text<Char>();
    added += entry;
    added += eol;
    text.insert(place.append_at, added);
  } else {
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += eol;
    text += Widen<Char>("[" + std::string(section) + "]");
    text += eol;
    text += entry;
    text += eol;
  }
  return text;
}

// A file that starts with the UTF-16LE byte-order mark (what a Windows editor
// saves as "Unicode") holds UTF-16 text; any other holds code-page bytes.
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

bool IsUtf16Le(std::string_view bytes) { return bytes.substr(0, 2) == kUtf16LeBom; }

// The characters of UTF-16LE bytes; a lone last byte is none.
std::u16string FromUtf16Le(std::string_view bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return text;
}

void AppendUtf16Le(std::u16string_view text, std::string& out) {
  for (const char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
}

// The value of `key` in `section` of a file's bytes, in the code page; nullopt
// when there is none.
std::optional<std::string> ValueIn(std::string_view bytes, std::string_view section,
                                   std::string_view key) {
  if (IsUtf16Le(bytes)) {
    const std::u16string text = FromUtf16Le(bytes.substr(kUtf16LeBom.size()));
    const Place<char16_t> place = Find<char16_t>(text, section, key);
    if (place.entry_begin == npos) return std::nullopt;
    return codepage::Encode(Unquote(place.value));
  }
  const Place<char> place = Find<char>(bytes, section, key);
  if (place.entry_begin == npos) return std::nullopt;
  return std::string(Unquote(place.value));
}

// A file's bytes with `value` as the value of `key` in `section`, in the file's
// own encoding.
std::string WithEntryIn(std::string_view bytes, std::string_view section, std::string_view key,
                        std::string_view value) {
  if (!IsUtf16Le(bytes)) return WithEntry<char>(std::string(bytes), section, key, value);
  bytes.remove_prefix(kUtf16LeBom.size());
  const std::u16string text = WithEntry<char16_t>(FromUtf16Le(bytes), section, key, value);
  std::string out(kUtf16LeBom);
  AppendUtf16Le(text, out);
  // A lone last byte stays the last.
  if (bytes.size() % 2 != 0) out += bytes.back();
  return out;
}

}  // namespace

namespace text {

std::optional<std::string> ValueIn(std::string_view bytes, std::string_view section,
                                   std::string_view key) {
  return profile::ValueIn(bytes, section, key);
}

bool Writable(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  const auto has_line_end = [](std::string_view s) { return s.find_first_of("\r\n") != npos; };
  return !has_line_end(section) && !has_line_end(key) && !has_line_end(value) &&
         section.find(']') == npos && key.find('=') == npos &&
         (key.empty() || (key.front() != '[' && key.front() != ';'));
}

std::string WithEntryIn(std::string_view bytes, std::string_view section, std::string_view key,
                        std::string_view value) {
  return profile::WithEntryIn(bytes, Trim(section), Trim(key), value);
}

bool SameName(std::string_view a, std::string_view b) { return profile::SameName(a, b); }

}  // namespace text

}  // namespace brumo01::profile
