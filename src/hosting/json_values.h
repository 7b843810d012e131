// JSON values written one at a time into a text whose punctuation the caller
// places: a document made as it goes, in pieces side by side, with the bytes the
// JSON library's dump of the whole tree would have, and no tree. Each value is the
// library's serializer's, but for a string it would not escape at all (printable
// ASCII without quotes or backslashes), which goes between quotes as it is.
#ifndef BRUMO01_HOSTING_JSON_VALUES_H_
#define BRUMO01_HOSTING_JSON_VALUES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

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
  void Number(std::uint64_t n) { Dump(nlohmann::json(n)); }
  void Number(std::int64_t n) { Dump(nlohmann::json(n)); }
  void Number(int n) { Dump(nlohmann::json(n)); }

  // The text of a string as a value, to be placed as it is (a key said often).
  static std::string Quoted(std::string_view text) {
    std::string out;
    JsonValues(out).String(text);
    return out;
  }

 private:
  void Dump(const nlohmann::json& value) { serializer_.dump(value, false, false, 0); }

  std::string& out_;
  nlohmann::json string_ = nlohmann::json::string_t();  // one value's room, used again
  nlohmann::detail::serializer<nlohmann::json> serializer_;
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_JSON_VALUES_H_
