#include "platform/scan/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brumo01::scan {
namespace {

using std::literals::operator""sv;

// Each vector scan is held to its plain loop, which the rest of the import's tests
// hold to the behaviour; a build without the vector scans has nothing to compare.
#if defined(__SSE2__)

constexpr std::size_t kMaxLength = 80;
constexpr std::size_t kOffsets = 16;

template <typename Char>
struct alignas(16) Buffer {
  std::array<Char, kOffsets + kMaxLength + 16> units;
};

template <typename Char>
std::string Show(std::basic_string_view<Char> s) {
  std::string out;
  for (const Char c : s) {
    const auto u = static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(c));
    if (u >= 0x20 && u < 0x7F && u != '\\') {
      out += static_cast<char>(u);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, u > 0xFF ? "\\u%04X" : "\\x%02X", u);
      out += escape;
    }
  }
  return out;
}

template <typename T>
std::string Compare(const T& plain, const T& vector) {
  if (plain == vector) return {};
  return "plain " + testing::PrintToString(plain) + ", vector " + testing::PrintToString(vector);
}

// Calls check(input, offset) on every input of length 0..kMaxLength, `offset`
// (0..15) units past a 16-byte boundary: `background` over and over, with each of
// `marks` written at every position (cut short at the end) and at none, once
// alone and once repeated to the end. Outside the input the buffer holds the
// mark, so a scan that strays shows. `check` returns what differs, empty when
// nothing does; the first input that differs fails the test.
template <typename Char, typename Check>
void ForEveryInput(std::basic_string_view<Char> background,
                   std::initializer_list<std::basic_string_view<Char>> marks, Check check) {
  Buffer<Char> buffer;
  for (std::size_t length = 0; length <= kMaxLength; ++length) {
    for (std::size_t offset = 0; offset < kOffsets; ++offset) {
      for (const std::basic_string_view<Char> mark : marks) {
        for (std::size_t at = 0; at <= length; ++at) {
          for (const bool repeated : {false, true}) {
            if (at == length && repeated) continue;
            for (std::size_t k = 0; k < buffer.units.size(); ++k) {
              buffer.units[k] = mark[k % mark.size()];
            }
            Char* input = buffer.units.data() + offset;
            for (std::size_t k = 0; k < length; ++k) {
              input[k] = background[(k + length) % background.size()];
            }
            const std::size_t end = repeated ? length : std::min(length, at + mark.size());
            for (std::size_t k = at; k < end; ++k) input[k] = mark[(k - at) % mark.size()];
            // The same input again where its allocation ends, so that the address
            // sanitizer catches a read past the end that does not change the result.
            const auto exact = std::make_unique_for_overwrite<Char[]>(offset + length);
            std::copy(input, input + length, exact.get() + offset);
            for (const Char* copy : {static_cast<const Char*>(input),
                                     static_cast<const Char*>(exact.get() + offset)}) {
              const std::basic_string_view<Char> s(copy, length);
              const std::string difference = check(s, offset);
              if (!difference.empty()) {
                ADD_FAILURE() << "\"" << Show(s) << "\" (length " << length << ", offset " << offset
                              << "): " << difference;
                return;
              }
            }
          }
        }
      }
    }
  }
}

TEST(ScanTest, FindAnyOfAgrees) {
  // Besides the three: their neighbours, and their values with the top bit set.
  ForEveryInput<char>("ab -\t\x0B\x0C\x80\xAC\x8A\x8D\xFF", {",", "\r", "\n", "\r\n"},
                      [](std::string_view s, std::size_t) {
                        const char* last = s.data() + s.size();
                        return Compare(
                            plain::FindAnyOf(s.data(), last, ',', '\r', '\n') - s.data(),
                            vector::FindAnyOf(s.data(), last, ',', '\r', '\n') - s.data());
                      });
  // Four, as a CSV cell's quoting asks.
  ForEveryInput<char>("ab -\t\x0B\x0C\x80\xA2\xAC\x8A\x8D\xFF", {"\"", ",", "\r", "\n", "\r\n\""},
                      [](std::string_view s, std::size_t) {
                        const char* last = s.data() + s.size();
                        return Compare(
                            plain::FindAnyOf(s.data(), last, '"', ',', '\r', '\n') - s.data(),
                            vector::FindAnyOf(s.data(), last, '"', ',', '\r', '\n') - s.data());
                      });
}

TEST(ScanTest, TrimAgrees) {
  const auto trim_agrees = [](char byte) {
    return [byte](std::string_view s, std::size_t) {
      const auto where = [&s](std::string_view t) {
        return std::make_pair(t.data() - s.data(), t.size());
      };
      return Compare(where(plain::Trim(s, byte)), where(vector::Trim(s, byte)));
    };
  };
  ForEveryInput<char>(" ", {"a", "\xA0", "\t", "\x80", "\0"sv}, trim_agrees(' '));
  ForEveryInput<char>("\xA0", {" ", "\x20\xA0", "\xFF"}, trim_agrees('\xA0'));
}

template <std::size_t N>
void PairStartsAgree(const std::array<BytePair, N>& pairs, std::string_view background,
                     std::initializer_list<std::string_view> marks) {
  // Every position the scan visits, in the order it visits them, for as many visits
  // as a wrong scan might make.
  struct Starts {
    std::array<std::size_t, 2 * kMaxLength> at;
    std::size_t count = 0;
    void Add(std::size_t position) {
      if (count < at.size()) at[count++] = position;
    }
    std::vector<std::size_t> list() const { return {at.begin(), at.begin() + count}; }
  };
  ForEveryInput<char>(background, marks, [&pairs](std::string_view s, std::size_t) {
    Starts plain_starts;
    Starts vector_starts;
    plain::ForEachPairStart(s, pairs, [&](std::size_t at) { plain_starts.Add(at); });
    vector::ForEachPairStart(s, pairs, [&](std::size_t at) { vector_starts.Add(at); });
    if (std::equal(plain_starts.at.begin(), plain_starts.at.begin() + plain_starts.count,
                   vector_starts.at.begin(), vector_starts.at.begin() + vector_starts.count)) {
      return std::string();
    }
    return Compare(plain_starts.list(), vector_starts.list());
  });
}

TEST(ScanTest, ForEachPairStartAgrees) {
  // A background of the pairs' own bytes, in both cases, and of bytes that equal
  // them once the case bit is set (0x0E is '.' with it).
  constexpr std::array<BytePair, 5> kWordStarts = {
      {{'e', 'n'}, {'c', 'i'}, {'c', '.'}, {'t', 'i'}, {'r', 'e'}}};
  PairStartsAgree(kWordStarts, "xEeNnCcIi.\x0E TtRr\xC5\xE5",
                  {"EN", "cI", "c.", "C\x0E", "Ti", "rEN"});
  constexpr std::array<BytePair, 1> kSame = {{{'a', 'a'}}};
  PairStartsAgree(kSame, "bAx\xE1", {"a", "Aa", "aAa"});
  constexpr std::array<BytePair, 1> kHigh = {{{'\xE5', '\xFF'}}};
  PairStartsAgree(kHigh, "\xC5\xDF\xE5\x80", {"\xC5\xDF", "\xE5\xFF", "\xC5"});
  // A space is what a byte 0 becomes with the case bit: a pair that ends in one
  // never pairs with what lies past the end.
  constexpr std::array<BytePair, 1> kSpace = {{{'e', ' '}}};
  PairStartsAgree(kSpace, "x \0E"sv, {"e", "E ", "e\0"sv});
}

// Runs the plain and the vector copy, each into a buffer of its own at `offset`
// units past a 16-byte boundary, and compares what they copied; neither may write
// outside to[0, n).
template <typename To, typename PlainCopy, typename VectorCopy>
std::string CopiesAgree(std::size_t n, std::size_t offset, PlainCopy plain_copy,
                        VectorCopy vector_copy) {
  constexpr To kUntouched = '#';
  Buffer<To> out[2];
  std::basic_string_view<To> copied[2];
  bool strayed[2] = {};
  for (const int kind : {0, 1}) {
    out[kind].units.fill(kUntouched);
    To* to = out[kind].units.data() + offset;
    copied[kind] = {to, kind == 0 ? plain_copy(to) : vector_copy(to)};
    for (std::size_t k = 0; k < out[kind].units.size(); ++k) {
      if ((k < offset || k >= offset + n) && out[kind].units[k] != kUntouched) strayed[kind] = true;
    }
  }
  if (copied[0] != copied[1]) {
    return Compare(std::basic_string<To>(copied[0]), std::basic_string<To>(copied[1]));
  }
  if (strayed[0]) return "the plain copy wrote outside to[0, n)";
  if (strayed[1]) return "the vector copy wrote outside to[0, n)";
  return {};
}

TEST(ScanTest, WidenAsciiAgrees) {
  const auto widen_agrees = [](char except) {
    return [except](std::string_view s, std::size_t offset) {
      return CopiesAgree<char16_t>(
          s.size(), offset,
          [&](char16_t* to) { return plain::WidenAscii(s.data(), s.size(), to, except); },
          [&](char16_t* to) { return vector::WidenAscii(s.data(), s.size(), to, except); });
    };
  };
  ForEveryInput<char>("AZaz09 -.+\x7F\x01", {",", "\x80", "\xC7\xC3", "\xFF", ",\xAC"},
                      widen_agrees(','));
  ForEveryInput<char>("az ,\x7F", {"\0"sv, "\x80"}, widen_agrees('\0'));
}

TEST(ScanTest, NarrowAsciiAgrees) {
  // Past ASCII in each way a unit can be: bit 7, the high byte alone, the top bit.
  ForEveryInput<char16_t>(
      u"AZaz09 ,\x7F\x01",
      {u"\x80", u"\xFF", u"\x100", u"\x7F80", u"\x8000", u"\xFFFF", u"\xD83D\xDE00", u"\x20AC"},
      [](std::u16string_view s, std::size_t offset) {
        return CopiesAgree<char>(
            s.size(), offset, [&](char* to) { return plain::NarrowAscii(s.data(), s.size(), to); },
            [&](char* to) { return vector::NarrowAscii(s.data(), s.size(), to); });
      });
}

TEST(ScanTest, ReplaceByteAgrees) {
  ForEveryInput<char>("AZaz09 -.\x80\xFF", {",", ",,", "-,", "\x2C\xAC"},
                      [](std::string_view s, std::size_t) {
                        std::string plain_copy(s);
                        std::string vector_copy(s);
                        plain::ReplaceByte(plain_copy.data(), plain_copy.size(), ',', '-');
                        vector::ReplaceByte(vector_copy.data(), vector_copy.size(), ',', '-');
                        if (plain_copy.find(',') != std::string::npos)
                          return std::string("a , stayed");
                        return Compare(plain_copy, vector_copy);
                      });
}

#endif

}  // namespace
}  // namespace brumo01::scan
