// The ANSI code page: Windows-1252, one byte one character.
//
// Decoding is lossless for all 256 bytes: the five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+0081, U+008D, U+008F, U+0090
// and U+009D, and encode back to themselves. A character the code page cannot
// represent encodes as "?" (a surrogate pair as one "?": it is one character).
#ifndef BRUMO01_PLATFORM_CODEPAGE_CODEPAGE_H_
#define BRUMO01_PLATFORM_CODEPAGE_CODEPAGE_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace brumo01::codepage {

// The character of each byte.
extern const std::array<char16_t, 256> kAnsiToUnicode;

inline char16_t DecodeByte(unsigned char byte) { return kAnsiToUnicode[byte]; }
// Writes the characters of `bytes` to to[0, bytes.size()).
void DecodeInto(std::string_view bytes, char16_t* to);
// Appends the characters of `bytes` to `out`.
void AppendDecoded(std::string_view bytes, std::u16string& out);
std::u16string Decode(std::string_view bytes);

// The byte of a character, or '?' when the code page lacks it.
unsigned char EncodeChar(char16_t c);
// Writes to `to` the bytes of the code units of `text` before the first one the code
// page lacks (whose byte would not decode back to it), and returns how many: all of
// them when every one has its byte, so that the text is held one byte per character
// without loss. It may write anywhere in to[0, text.size()).
std::size_t EncodeFitting(std::u16string_view text, char* to);
// Appends the bytes of `text` to `out`.
void AppendEncoded(std::u16string_view text, std::string& out);
std::string Encode(std::u16string_view text);
// Appends the bytes of `text` to `out` and returns true when the code page holds
// every character of it; otherwise returns false, `out` as it was.
bool AppendEncodedExactly(std::u16string_view text, std::string& out);
// Encodes a long text piece by piece (so that it is never held twice whole) and
// hands each piece's bytes to `sink`, in order, which returns false to stop; a
// surrogate pair never straddles two pieces. False when the sink stopped. On
// `threads` threads, a round of pieces is encoded side by side and then handed on,
// the sink called on the calling thread only; the bytes are the same. Pieces are of
// `piece_units` (0: 2^20), one more where a pair would straddle the cut.
bool EncodeInPieces(std::u16string_view text, const std::function<bool(std::string_view)>& sink,
                    int threads = 1, std::size_t piece_units = 0);
// DecodeInto on `threads` threads, each writing its own part of `to`.
void DecodeInto(std::string_view bytes, char16_t* to, int threads);
// The same for bytes that lie in pieces: their characters, in order, from `to` on.
void DecodeInto(std::span<const std::string_view> pieces, char16_t* to, int threads);

// Each byte's character as UTF-8: `size` (one to three) of `bytes`, the rest zero.
struct Utf8Char {
  char bytes[3];
  unsigned char size;
};
extern const std::array<Utf8Char, 256> kAnsiToUtf8;

// Writes the UTF-8 of `bytes` from `out` on and returns where it ends. It may write
// anywhere in out[0, 3 * bytes.size()). ASCII goes eight bytes at a time: a table cell is
// mostly ASCII, and a call per byte would show.
inline char* CopyAsUtf8(std::string_view bytes, char* out) {
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while (at < end) {
    if (end - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      if ((word & kHighs) == 0) {
        std::memcpy(out, at, 8);
        out += 8;
        at += 8;
        continue;
      }
    }
    const Utf8Char& u = kAnsiToUtf8[static_cast<unsigned char>(*at++)];
    std::memcpy(out, u.bytes, 3);
    out += u.size;
  }
  return out;
}
// Appends the UTF-8 of `bytes` to `out`.
void AppendAsUtf8(std::string_view bytes, std::string& out);
std::string AsUtf8(std::string_view bytes);

// The UTF-8 byte-order mark, with which a report may begin.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace brumo01::codepage

#endif  // BRUMO01_PLATFORM_CODEPAGE_CODEPAGE_H_
