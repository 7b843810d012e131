// Scans over bytes and code units, for loops that run once per field or slice.
//
// Each scan comes twice: a plain loop in scan::plain and, where the processor has
// SSE2 (every x86-64 one), the same scan a 16-byte vector at a time in scan::vector.
// Both give the same result on every input, and neither reads outside the range it
// is given. The names in scan itself are the vector scans where the build has them,
// the plain ones elsewhere. Everything is inline: a call per field would show.
#ifndef BRUMO01_PLATFORM_SCAN_SCAN_H_
#define BRUMO01_PLATFORM_SCAN_SCAN_H_

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brumo01::scan {

// Two bytes in a row, each compared with its 0x20 bit set, so that an ASCII letter
// matches in either case. Both are given with the bit set: 'c' and '.', not 'C'.
struct BytePair {
  char first;
  char second;
};

namespace plain {

// The first byte in [from, last) that is one of `bytes`; `last` when there is none.
template <std::same_as<char>... Bytes>
const char* FindAnyOf(const char* from, const char* last, Bytes... bytes) {
  while (from != last && ((*from != bytes) && ...)) ++from;
  return from;
}

// `s` without the runs of `byte` at its start and at its end.
inline std::string_view Trim(std::string_view s, char byte) {
  std::size_t first = 0;
  std::size_t last = s.size();
  while (first < last && s[first] == byte) ++first;
  while (last > first && s[last - 1] == byte) --last;
  return s.substr(first, last - first);
}

// Calls visit(i) for each position i of `s`, in ascending order, at which one of
// `pairs` starts (so i + 1 < s.size()).
template <std::size_t N, typename Visit>
void ForEachPairStart(std::string_view s, const std::array<BytePair, N>& pairs, Visit visit) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    const unsigned a = static_cast<unsigned char>(s[i]) | 0x20u;
    const unsigned b = static_cast<unsigned char>(s[i + 1]) | 0x20u;
    for (const BytePair& pair : pairs) {
      if (a == static_cast<unsigned char>(pair.first) &&
          b == static_cast<unsigned char>(pair.second)) {
        visit(i);
        break;
      }
    }
  }
}

// Copies the bytes of [from, from + n) before the first that is past ASCII or is
// `except` to `to`, each as its UTF-16 code unit, and returns how many. It may
// write anywhere in to[0, n).
inline std::size_t WidenAscii(const char* from, std::size_t n, char16_t* to, char except) {
  std::size_t i = 0;
  for (; i < n && static_cast<unsigned char>(from[i]) < 0x80 && from[i] != except; ++i) {
    to[i] = static_cast<char16_t>(from[i]);
  }
  return i;
}

// Copies the code units of [from, from + n) before the first that is past ASCII to
// `to`, each as its byte, and returns how many. It may write anywhere in to[0, n).
inline std::size_t NarrowAscii(const char16_t* from, std::size_t n, char* to) {
  std::size_t i = 0;
  for (; i < n && from[i] < 0x80; ++i) to[i] = static_cast<char>(from[i]);
  return i;
}

// Replaces every `from` in [at, at + n) by `to` (which must differ from it).
inline void ReplaceByte(char* at, std::size_t n, char from, char to) {
  for (std::size_t i = 0; i < n; ++i) {
    if (at[i] == from) at[i] = to;
  }
}

}  // namespace plain

#if defined(__SSE2__)
namespace vector {

namespace internal {

inline __m128i Load(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }

inline __m128i LoadLow8(const void* at) { return _mm_loadl_epi64(static_cast<const __m128i*>(at)); }

inline void Store(void* at, __m128i units) { _mm_storeu_si128(static_cast<__m128i*>(at), units); }

inline unsigned Mask(__m128i bytes) { return static_cast<unsigned>(_mm_movemask_epi8(bytes)); }

inline std::size_t LowestBit(unsigned bits) {
  return static_cast<std::size_t>(__builtin_ctz(bits));
}

// Bit k for each k < 16 at which one of `pairs` starts, `chunk` holding the bytes
// from some position on and `next` those from one further on.
template <std::size_t N>
unsigned PairStarts(__m128i chunk, __m128i next, const std::array<BytePair, N>& pairs) {
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i a = _mm_or_si128(chunk, case_bit);
  const __m128i b = _mm_or_si128(next, case_bit);
  __m128i hits = _mm_setzero_si128();
  for (const BytePair& pair : pairs) {
    hits = _mm_or_si128(hits, _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(pair.first)),
                                            _mm_cmpeq_epi8(b, _mm_set1_epi8(pair.second))));
  }
  return Mask(hits);
}

}  // namespace internal

template <std::same_as<char>... Bytes>
const char* FindAnyOf(const char* from, const char* last, Bytes... bytes) {
  const __m128i wanted[] = {_mm_set1_epi8(bytes)...};
  for (; last - from >= 16; from += 16) {
    const __m128i chunk = internal::Load(from);
    __m128i hits = _mm_setzero_si128();
    for (const __m128i byte : wanted) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, byte));
    if (const unsigned mask = internal::Mask(hits); mask != 0) {
      return from + internal::LowestBit(mask);
    }
  }
  return plain::FindAnyOf(from, last, bytes...);
}

inline std::string_view Trim(std::string_view s, char byte) {
  const std::size_t size = s.size();
  if (size < 16) return plain::Trim(s, byte);
  const __m128i match = _mm_set1_epi8(byte);
  const auto matches = [&](std::size_t at) {
    return internal::Mask(_mm_cmpeq_epi8(internal::Load(s.data() + at), match));
  };
  // Sixteen at a time from the start, the last sixteen ending at the end: the bytes
  // they share with those before are known to be `byte`.
  std::size_t first = 0;
  for (;;) {
    const std::size_t at = std::min(first, size - 16);
    const unsigned mask = matches(at);
    if (mask != 0xFFFF) {
      first = at + internal::LowestBit(~mask);
      break;
    }
    if (at + 16 == size) return s.substr(size);
    first = at + 16;
  }
  // From the end likewise, the last sixteen starting at the start; the byte at
  // `first` ends the run.
  std::size_t last = size;
  for (;;) {
    const std::size_t end = std::max(last, std::size_t{16});
    const unsigned mask = matches(end - 16);
    if (mask != 0xFFFF) {
      last = end - static_cast<std::size_t>(__builtin_clz((~mask & 0xFFFF) << 16));
      break;
    }
    last = end - 16;
  }
  return s.substr(first, last - first);
}

template <std::size_t N, typename Visit>
void ForEachPairStart(std::string_view s, const std::array<BytePair, N>& pairs, Visit visit) {
  const char* p = s.data();
  const std::size_t n = s.size();
  const auto visit_bits = [&](std::size_t base, unsigned bits) {
    for (; bits != 0; bits &= bits - 1) visit(base + internal::LowestBit(bits));
  };
  std::size_t i = 0;
  for (; i + 17 <= n; i += 16) {
    visit_bits(i, internal::PairStarts(internal::Load(p + i), internal::Load(p + i + 1), pairs));
  }
  if (i + 1 >= n) return;
  if (n >= 17) {
    // The last chunk ends at the last pair and overlaps the ones before: what they
    // saw is masked out.
    const std::size_t j = n - 17;
    const unsigned bits =
        internal::PairStarts(internal::Load(p + j), internal::Load(p + j + 1), pairs);
    visit_bits(j, bits & ~((1u << (i - j)) - 1));
  } else {
    // A short text, from a padded copy; the padding pairs with its last byte.
    alignas(16) char copy[32] = {};
    std::memcpy(copy, p, n);
    const unsigned bits =
        internal::PairStarts(internal::Load(copy), internal::Load(copy + 1), pairs);
    visit_bits(0, bits & ((1u << (n - 1)) - 1));
  }
}

inline std::size_t WidenAscii(const char* from, std::size_t n, char16_t* to, char except) {
  if (n < 8) return plain::WidenAscii(from, n, to, except);
  const __m128i excepted = _mm_set1_epi8(except);
  // Widens the eight bytes from `at` and returns where among them it would stop.
  const auto widen_eight = [&](std::size_t at) {
    const __m128i chunk = internal::LoadLow8(from + at);
    internal::Store(to + at, _mm_unpacklo_epi8(chunk, _mm_setzero_si128()));
    return (internal::Mask(chunk) | internal::Mask(_mm_cmpeq_epi8(chunk, excepted))) & 0xFF;
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const unsigned stops = widen_eight(i);
    if (stops != 0) return i + internal::LowestBit(stops);
  }
  if (i == n) return n;
  // The last eight end at the end; those of them already widened held no stop.
  const unsigned stops = widen_eight(n - 8);
  return stops != 0 ? n - 8 + internal::LowestBit(stops) : n;
}

inline std::size_t NarrowAscii(const char16_t* from, std::size_t n, char* to) {
  // A unit is ASCII when none of its bits above the low seven is set.
  const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = internal::Load(from + i);
    const __m128i b = internal::Load(from + i + 8);
    internal::Store(to + i, _mm_packus_epi16(a, b));
    const __m128i high = _mm_and_si128(_mm_or_si128(a, b), high_bits);
    if (internal::Mask(_mm_cmpeq_epi16(high, zero)) == 0xFFFF) continue;
    // Two mask bits a unit.
    const unsigned ascii =
        internal::Mask(_mm_cmpeq_epi16(_mm_and_si128(a, high_bits), zero)) |
        (internal::Mask(_mm_cmpeq_epi16(_mm_and_si128(b, high_bits), zero)) << 16);
    return i + internal::LowestBit(~ascii) / 2;
  }
  return i + plain::NarrowAscii(from + i, n - i, to + i);
}

inline void ReplaceByte(char* at, std::size_t n, char from, char to) {
  if (n < 16) {
    plain::ReplaceByte(at, n, from, to);
    return;
  }
  const __m128i match = _mm_set1_epi8(from);
  const __m128i with = _mm_set1_epi8(to);
  const auto replace = [&](std::size_t i) {
    const __m128i chunk = internal::Load(at + i);
    const __m128i hits = _mm_cmpeq_epi8(chunk, match);
    if (internal::Mask(hits) == 0) return;
    internal::Store(at + i, _mm_or_si128(_mm_andnot_si128(hits, chunk), _mm_and_si128(hits, with)));
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) replace(i);
  // The last sixteen end at the end; those already replaced hold no `from` now.
  if (i < n) replace(n - 16);
}

}  // namespace vector

using vector::FindAnyOf;
using vector::ForEachPairStart;
using vector::NarrowAscii;
using vector::ReplaceByte;
using vector::Trim;
using vector::WidenAscii;
#else
using plain::FindAnyOf;
using plain::ForEachPairStart;
using plain::NarrowAscii;
using plain::ReplaceByte;
using plain::Trim;
using plain::WidenAscii;
#endif

}  // namespace brumo01::scan

#endif  // BRUMO01_PLATFORM_SCAN_SCAN_H_
