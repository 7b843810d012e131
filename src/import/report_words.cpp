#include "import/report_words.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "import/report_keywords.h"
#include "platform/scan/scan.h"

namespace brumo01 {

namespace {

// The upper-case copy maps only a-z: the keywords and the title are plain
// upper-case ASCII, and no other letter is taken to A-Z here.
template <typename Char>
constexpr unsigned Upper(Char c) {
  const unsigned u = static_cast<std::make_unsigned_t<Char>>(c);
  return u - 'a' < 26 ? u - 32 : u;
}

template <typename Char>
bool MatchesAt(std::basic_string_view<Char> line, std::size_t at, std::string_view word) {
  if (line.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (Upper(line[at + k]) != static_cast<unsigned char>(word[k])) return false;
  }
  return true;
}

// The words (keywords by their order, then the title) that start with each
// upper-case letter; every one of them starts with C, E, R or T.
constexpr unsigned WordsStartingWith(unsigned upper) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < kKeywords.size(); ++i) {
    if (static_cast<unsigned char>(kKeywords[i].word[0]) == upper) mask |= 1u << i;
  }
  if (static_cast<unsigned char>(kTitle[0]) == upper) mask |= kTitleBit;
  return mask;
}

constexpr std::string_view WordOf(int index) {
  return index == static_cast<int>(kKeywords.size())
             ? kTitle
             : kKeywords[static_cast<std::size_t>(index)].word;
}

template <typename Char>
void CheckCandidate(std::basic_string_view<Char> line, std::size_t at, unsigned& found) {
  unsigned words = WordsStartingWith(Upper(line[at])) & ~found;
  while (words != 0) {
    const int index = __builtin_ctz(words);
    words &= words - 1;
    if (MatchesAt(line, at, WordOf(index))) found |= 1u << index;
  }
}

// A word's first eight bytes (fewer for a shorter word), each with its 0x20 bit
// set, and which of the eight count. Eight bytes of a line with the bit set can
// equal them only where the line holds the word's start in either case, or where a
// control character stands for one of its signs (0x0E for ".", 0x00 for a space):
// a quick test, which the exact one then confirms.
struct Prefix {
  std::uint64_t bytes;
  std::uint64_t mask;
};

constexpr Prefix PrefixOf(std::string_view word) {
  Prefix prefix{0, 0};
  for (std::size_t k = 0; k < 8 && k < word.size(); ++k) {
    prefix.bytes |= std::uint64_t{static_cast<unsigned char>(word[k]) | 0x20u} << (8 * k);
    prefix.mask |= std::uint64_t{0xFF} << (8 * k);
  }
  return prefix;
}

constexpr std::array<Prefix, kKeywords.size() + 1> MakePrefixes() {
  std::array<Prefix, kKeywords.size() + 1> prefixes{};
  for (std::size_t i = 0; i < prefixes.size(); ++i)
    prefixes[i] = PrefixOf(WordOf(static_cast<int>(i)));
  return prefixes;
}
constexpr std::array<Prefix, kKeywords.size() + 1> kPrefixes = MakePrefixes();
static_assert(std::endian::native == std::endian::little, "eight bytes are read as one word");

constexpr std::array<unsigned char, 256> MakeWordsByByte() {
  std::array<unsigned char, 256> table{};
  for (unsigned b = 0; b < 256; ++b)
    table[b] = static_cast<unsigned char>(WordsStartingWith(Upper(static_cast<unsigned char>(b))));
  return table;
}
constexpr std::array<unsigned char, 256> kWordsByByte = MakeWordsByByte();
static_assert(kTitleBit < 256, "the words of a byte fit a byte");

// CheckCandidate for an ANSI line, eight bytes at a time where the line has them.
void CheckCandidateAnsi(std::string_view line, std::size_t at, unsigned& found) {
  unsigned words = kWordsByByte[static_cast<unsigned char>(line[at])] & ~found;
  if (words == 0) return;
  if (line.size() - at < 8) {
    CheckCandidate(line, at, found);
    return;
  }
  std::uint64_t eight;
  std::memcpy(&eight, line.data() + at, 8);
  eight |= 0x2020202020202020u;
  while (words != 0) {
    const int index = __builtin_ctz(words);
    words &= words - 1;
    const Prefix& prefix = kPrefixes[static_cast<std::size_t>(index)];
    if ((eight & prefix.mask) == prefix.bytes && MatchesAt(line, at, WordOf(index))) {
      found |= 1u << index;
    }
  }
}

// Every word starts with one of these pairs, in either case: a filter for where
// to look in an ANSI line, each hit then checked.
constexpr std::array<scan::BytePair, 5> kWordStarts = {
    {{'e', 'n'}, {'c', 'i'}, {'c', '.'}, {'t', 'i'}, {'r', 'e'}}};

constexpr bool StartsWithOneOfThePairs(std::string_view word) {
  for (const scan::BytePair& pair : kWordStarts) {
    if ((word[0] | 0x20) == pair.first && (word[1] | 0x20) == pair.second) return true;
  }
  return false;
}

constexpr bool EveryWordStartsWithOneOfThePairs() {
  for (const Keyword& keyword : kKeywords) {
    if (!StartsWithOneOfThePairs(keyword.word)) return false;
  }
  return StartsWithOneOfThePairs(kTitle);
}
static_assert(EveryWordStartsWithOneOfThePairs(), "a word the line filter would never find");

}  // namespace

unsigned FindWords(std::string_view line) {
  unsigned found = 0;
  scan::ForEachPairStart(line, kWordStarts,
                         [&](std::size_t at) { CheckCandidateAnsi(line, at, found); });
  return found;
}

unsigned FindWords(std::u16string_view line) {
  unsigned found = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned u = Upper(line[i]);
    if (u == 'C' || u == 'E' || u == 'R' || u == 'T') CheckCandidate(line, i, found);
  }
  return found;
}

}  // namespace brumo01
