// JSON values written one at a time into a text whose punctuation the caller
// places: a document made as it goes, in pieces side by side, with the bytes the
// JSON library's dump of the whole tree would have, and no tree. Each value is the
// library's serializer's, but for a string whose every byte it would copy as it is
// (valid UTF-8 without control characters, quotes or backslashes), which goes
// between quotes as it is, and a number, whose digits are the same.
#ifndef BRUMO01_HOSTING_JSON_VALUES_H_
#define BRUMO01_HOSTING_JSON_VALUES_H_

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codepage/utf8.h"

namespace brumo01::hosting {

class JsonValues {
 public:
  // Appends to `out`, which must outlive this object. `on_invalid`: what the
  // library does with bytes that are not UTF-8.
  explicit JsonValues(std::string& out, nlohmann::json::error_handler_t on_invalid =
                                            nlohmann::json::error_handler_t::strict)
      : out_(out), serializer_(nlohmann::detail::output_adapter<char>(out), ' ', on_invalid) {}

  void String(std::string_view text) {
    StringMadeBy([&](std::string& out) { out += text; });
  }
  // A string whose UTF-8 `make(out)` appends to `out`: made in place, where it
  // mostly stays, since most texts are printable ASCII, which the library writes
  // between quotes as it is (a byte at a time); the rest goes through it.
  template <typename Make>
  void StringMadeBy(Make make) {
    const std::size_t at = out_.size();
    out_ += '"';
    make(out_);
    if (std::all_of(out_.begin() + static_cast<std::ptrdiff_t>(at) + 1, out_.end(),
                    [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; })) {
      out_ += '"';
      return;
    }
    string_.get_ref<std::string&>().assign(out_, at + 1);
    out_.resize(at);
    Dump(string_);
  }
  // A string of UTF-16 text, in UTF-8. Most of a report's text is the code page's
  // letters, which the library copies as they are: no surrogate (so the UTF-8 is
  // valid), control character, quote or backslash, and it goes as it is, made in
  // place; the rest goes through the library.
  void String(std::u16string_view text) {
    out_ += '"';
    if (codepage::AppendUtf8Unless(
            text, out_, [](char16_t c) { return c < 0x20 || c == u'"' || c == u'\\'; })) {
      out_ += '"';
      return;
    }
    out_.pop_back();
    StringMadeBy([&](std::string& out) { out += codepage::ToUtf8(text); });
  }
  void Number(std::uint64_t n) { Digits(n); }
  void Number(std::int64_t n) { Digits(n); }
  void Number(int n) { Digits(n); }

  // The text of a string as a value, to be placed as it is (a key said often).
  static std::string Quoted(std::string_view text) {
    std::string out;
    JsonValues(out).String(text);
    return out;
  }

 private:
  void Dump(const nlohmann::json& value) { serializer_.dump(value, false, false, 0); }
  template <typename Integer>
  void Digits(Integer n) {
    char digits[24];
    out_.append(digits, static_cast<std::size_t>(
                            std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
  }

  std::string& out_;
  nlohmann::json string_ = nlohmann::json::string_t();  // one value's room, used again
  nlohmann::detail::serializer<nlohmann::json> serializer_;
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_JSON_VALUES_H_
