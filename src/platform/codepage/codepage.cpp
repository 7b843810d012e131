/*
 * Converts between the single-byte code page, UTF-16 and UTF-8 through lookup tables, with fast
 * paths for runs of ASCII. The decode table is the base: the UTF-8 table and the encode table are
 * both derived from it, so the three agree. Decoding gives exactly one UTF-16 unit per byte, which
 * lets large inputs be split over threads with every destination known beforehand. Encoding can
 * give fewer bytes than units, so its pieces are encoded apart and handed to the sink in text
 * order.
 */
#include "platform/codepage/codepage.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <span>
#include <vector>

#include "platform/parallel/parallel.h"
#include "platform/scan/scan.h"

namespace brumo01::codepage {

namespace {

// Index 0 stands for byte 0x80. Entries such as 0x81 keep their own number, so all 256 bytes
// decode to different characters and encoding gives each byte back.
constexpr std::array<char16_t, 32> kHighControls = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

constexpr std::array<char16_t, 256> MakeDecodeTable() {
  std::array<char16_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[static_cast<std::size_t>(b)] = b >= 0x80 && b < 0xA0
                                             ? kHighControls[static_cast<std::size_t>(b - 0x80)]
                                             : static_cast<char16_t>(b);
  }
  return table;
}

// No character here needs more than three bytes. Byte 0xE9 decodes to U+00E9 and becomes C3 A9;
// byte 0x80 decodes to U+20AC and becomes E2 82 AC.
constexpr std::array<Utf8Char, 256> MakeUtf8Table() {
  const std::array<char16_t, 256> decoded = MakeDecodeTable();
  std::array<Utf8Char, 256> table{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const char16_t c = decoded[byte];
    Utf8Char& u = table[byte];
    if (c < 0x80) {
      u = {{static_cast<char>(c)}, 1};
    } else if (c < 0x800) {
      u = {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, 2};
    } else {
      u = {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))},
           3};
    }
  }
  return table;
}

// One byte for every UTF-16 code unit: 64 KiB, built once, so encoding is a lookup.
const unsigned char* EncodeTable() {
  static const std::unique_ptr<unsigned char[]> table = [] {
    auto t = std::make_unique<unsigned char[]>(0x10000);
    // The fill has to come first: the loop after it overwrites the 256 characters that have a
    // byte, and '?' stays for the rest.
    for (std::size_t c = 0; c < 0x10000; ++c) t[c] = '?';
    for (int b = 0; b < 256; ++b) {
      t[kAnsiToUnicode[static_cast<std::size_t>(b)]] = static_cast<unsigned char>(b);
    }
    return t;
  }();
  return table.get();
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// Built by a constexpr function, so it is filled before any dynamic initialisation runs.
const std::array<char16_t, 256> kAnsiToUnicode = MakeDecodeTable();
const std::array<Utf8Char, 256> kAnsiToUtf8 = MakeUtf8Table();

void AppendAsUtf8(std::string_view bytes, std::string& out) {
  const std::size_t from = out.size();
  // Makes room for the worst case of three bytes each and cuts back afterwards: a lone 0xE9
  // reserves 3 and keeps 2.
  out.resize(from + 3 * bytes.size());
  char* const end = CopyAsUtf8(bytes, out.data() + from);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string AsUtf8(std::string_view bytes) {
  std::string out;
  AppendAsUtf8(bytes, out);
  return out;
}

void DecodeInto(std::string_view bytes, char16_t* to) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Mostly ASCII, whose bytes are their own characters; the others go through
    // the table, several at a time, since they come several to a word.
    i += scan::WidenAscii(bytes.data() + i, bytes.size() - i, to + i, '\x80');
    // Moves on by at least one byte whenever any are left, so the outer loop ends even if the
    // ASCII scan took nothing.
    for (const std::size_t stop = std::min(bytes.size(), i + 16); i < stop; ++i) {
      to[i] = kAnsiToUnicode[static_cast<unsigned char>(bytes[i])];
    }
  }
}

void AppendDecoded(std::string_view bytes, std::u16string& out) {
  const std::size_t start = out.size();
  out.resize(start + bytes.size());
  DecodeInto(bytes, out.data() + start);
}

std::u16string Decode(std::string_view bytes) {
  std::u16string out;
  AppendDecoded(bytes, out);
  return out;
}

unsigned char EncodeChar(char16_t c) { return EncodeTable()[c]; }

// Returns how many leading characters have a byte of their own; `to` needs room for text.size()
// bytes.
std::size_t EncodeFitting(std::u16string_view text, char* to) {
  const unsigned char* table = EncodeTable();
  std::size_t i = 0;
  while (i < text.size()) {
    i += scan::NarrowAscii(text.data() + i, text.size() - i, to + i);
    for (const std::size_t stop = std::min(text.size(), i + 16); i < stop; ++i) {
      const unsigned char b = table[text[i]];
      if (kAnsiToUnicode[b] != text[i]) return i;
      to[i] = static_cast<char>(b);
    }
  }
  return i;
}

void AppendEncoded(std::u16string_view text, std::string& out) {
  const unsigned char* table = EncodeTable();
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char* to = out.data() + start;
  std::size_t i = 0;
  while (i < text.size()) {
    // Records are mostly ASCII, whose characters are their own bytes.
    const std::size_t ascii = scan::NarrowAscii(text.data() + i, text.size() - i, to);
    i += ascii;
    to += ascii;
    // Past ASCII: the next few go through the table, since such characters come
    // several to a word.
    for (const std::size_t stop = std::min(text.size(), i + 16); i < stop; ++i) {
      const char16_t c = text[i];
      // A surrogate pair gives one '?', not two: 'a', a pair and 'b' are 4 units but 3 bytes. From
      // then on `to` lags behind i, hence the separate pointer and the final resize. The extra
      // step may carry i one past stop, but never past the text.
      if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
      *to++ = static_cast<char>(table[c]);
    }
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

// On failure `out` is cut back to its old length, so the caller finds its former content; empty
// text succeeds.
bool AppendEncodedExactly(std::u16string_view text, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + text.size());
  if (EncodeFitting(text, out.data() + start) == text.size()) return true;
  out.resize(start);
  return false;
}

// The sink is called on the calling thread, in text order, and its first false ends the work with
// false. Empty text returns true without calling it.
bool EncodeInPieces(std::u16string_view text, const std::function<bool(std::string_view)>& sink,
                    int threads, std::size_t piece_units) {
  const std::size_t piece = piece_units > 0 ? piece_units : std::size_t{1} << 20;
  // Where each piece ends.
  std::vector<std::size_t> ends;
  for (std::size_t at = 0, end = 0; at < text.size(); at = end) {
    end = std::min(text.size(), at + piece);
    // A cut inside a surrogate pair would turn it into two '?'. With pieces of 4 units and a pair
    // at units 3 and 4, the first piece ends at 5 instead.
    if (end < text.size() && IsHighSurrogate(text[end - 1])) ++end;
    ends.push_back(end);
  }
  const auto piece_of = [&](std::size_t j) {
    const std::size_t at = j == 0 ? 0 : ends[j - 1];
    return text.substr(at, ends[j] - at);
  };
  if (threads <= 1 || ends.size() <= 1) {
    std::string bytes;
    for (std::size_t j = 0; j < ends.size(); ++j) {
      bytes.clear();
      AppendEncoded(piece_of(j), bytes);
      if (!sink(bytes)) return false;
    }
    return true;
  }
  // A round holds a few pieces for each thread, so that the text's bytes are never
  // held whole either.
  const std::size_t round = std::min(ends.size(), static_cast<std::size_t>(threads) * 2);
  std::vector<std::string> bytes(round);
  std::vector<std::exception_ptr> failures(round);
  for (std::size_t first = 0; first < ends.size(); first += round) {
    const std::size_t count = std::min(round, ends.size() - first);
    // Each index writes only its own slots of bytes and failures, so no lock is needed.
    parallel::ForEachIndex(count, threads, [&](std::size_t k) {
      try {
        bytes[k].clear();
        AppendEncoded(piece_of(first + k), bytes[k]);
      } catch (...) {
        failures[k] = std::current_exception();
      }
    });
    for (std::size_t k = 0; k < count; ++k) {
      // Raised in text order, after the pieces before it reached the sink, just as on one thread.
      // A stored failure ends the call, so the slots need no clearing between rounds.
      if (failures[k]) std::rethrow_exception(failures[k]);
      if (!sink(bytes[k])) return false;
    }
  }
  return true;
}

void DecodeInto(std::string_view bytes, char16_t* to, int threads) {
  DecodeInto(std::span<const std::string_view>(&bytes, 1), to, threads);
}

void DecodeInto(std::span<const std::string_view> pieces, char16_t* to, int threads) {
  // Parts of at most this much, none across two pieces, on the threads in turn.
  constexpr std::size_t kPart = std::size_t{4} << 20;
  struct Part {
    std::string_view bytes;
    char16_t* to;
  };
  std::vector<Part> parts;
  for (const std::string_view piece : pieces) {
    for (std::size_t at = 0; at < piece.size(); at += kPart) {
      // One unit per byte fixes each destination in advance. Pieces of 5 and 1 MiB give parts of
      // 4, 1 and 1 MiB, written from units 0, 4 Mi and 5 Mi on; an empty piece gives none.
      parts.push_back({piece.substr(at, kPart), to + at});
    }
    to += piece.size();
  }
  parallel::ForEachIndex(parts.size(), threads,
                         [&](std::size_t k) { DecodeInto(parts[k].bytes, parts[k].to); });
}

std::string Encode(std::u16string_view text) {
  std::string out;
  AppendEncoded(text, out);
  return out;
}

}  // namespace brumo01::codepage
