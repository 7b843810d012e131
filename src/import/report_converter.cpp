// Processa_Relatorio: company registry report lines -> company records.
//
// One walk over colLinhas. Header lines (the title, or a rule of 55 "-") arm the
// next line as the start of a record (its fields 1 and 2); labelled lines add their
// fixed-column slices; the "C.P." line finishes the record, which goes to the end
// of txt_buffer at once, followed by "<br>". An unfinished record is dropped.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "page/varzel01.h"

namespace brumo01 {

namespace {

constexpr std::size_t kToEnd = std::u16string_view::npos;
constexpr std::size_t kRunLength = 55;

struct Slice {
  std::size_t start;   // 1-based column
  std::size_t length;  // kToEnd: no limit
};

struct Keyword {
  std::u16string_view word;
  std::array<Slice, 3> slices;
  std::size_t slice_count;
  bool finishes_record;
};

// Tried in this order; the first one the line contains decides.
constexpr std::array<Keyword, 7> kKeywords = {{
    {u"END.:", {{{6, 76}, {88, kToEnd}}}, 2, false},
    {u"CIDADE", {{{16, 65}, {88, kToEnd}}}, 2, false},
    {u"C.N.P.", {{{10, 31}, {55, 26}, {88, kToEnd}}}, 3, false},
    {u"TIPO EMPRESA:", {{{14, 27}, {55, 26}, {92, kToEnd}}}, 3, false},
    {u"REGIME", {{{9, 32}, {51, 30}, {94, kToEnd}}}, 3, false},
    {u"RESP.", {{{7, 74}, {90, kToEnd}}}, 2, false},
    {u"C.P.", {{{8, 33}, {47, kToEnd}}}, 2, true},
}};

constexpr Slice kField1 = {1, 15};
constexpr Slice kField2 = {16, kToEnd};

constexpr std::u16string_view kTitle = u"RELATORIO CADASTRO DE EMPRESAS";

std::u16string_view TrimSpaces(std::u16string_view s) {
  const std::size_t first = s.find_first_not_of(u' ');
  if (first == kToEnd) return {};
  return s.substr(first, s.find_last_not_of(u' ') - first + 1);
}

// Only a-z: the keywords and the title are plain upper-case ASCII, and no other
// letter is taken to A-Z here, so a line's other letters cannot make a keyword.
char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool HasRun(std::u16string_view s, char16_t c) {
  std::size_t run = 0;
  for (char16_t x : s) {
    run = x == c ? run + 1 : 0;
    if (run == kRunLength) return true;
  }
  return false;
}

bool Contains(std::u16string_view upper, std::u16string_view word) {
  return upper.find(word) != kToEnd;
}

std::u16string_view Cut(std::u16string_view working, Slice slice) {
  if (slice.start > working.size()) return {};
  return TrimSpaces(working.substr(slice.start - 1, slice.length));
}

}  // namespace

void varzel01::Processa_Relatorio() {
  LineList& lines = colLinhas();
  std::u16string record;
  bool header = false;
  const std::int32_t count = lines.Count();
  std::u16string working;
  std::u16string upper;

  for (std::int32_t position = 1; position <= count; ++position) {
    working.assign(TrimSpaces(lines.Item(position)));
    for (char16_t& c : working) {
      if (c == u',') c = u'-';
    }
    upper.resize(working.size());
    for (std::size_t i = 0; i < working.size(); ++i) upper[i] = UpperAscii(working[i]);

    if (working.empty() || HasRun(upper, u'=')) continue;
    if (Contains(upper, kTitle) || HasRun(upper, u'-')) {
      header = true;
      continue;
    }
    if (header) {
      header = false;
      record.assign(Cut(working, kField1));
      record += u',';
      record.append(Cut(working, kField2));
      record += u',';
      continue;
    }
    for (const Keyword& keyword : kKeywords) {
      if (!Contains(upper, keyword.word)) continue;
      for (std::size_t i = 0; i < keyword.slice_count; ++i) {
        record.append(Cut(working, keyword.slices[i]));
        if (!keyword.finishes_record || i + 1 < keyword.slice_count) record += u',';
      }
      if (keyword.finishes_record) {
        Text buffer = host().ReadValue(Element::kTxtBuffer);
        buffer.Append(record);
        buffer.Append(u"<br>");
        host().WriteValue(Element::kTxtBuffer, std::move(buffer));
        record.clear();
      }
      break;
    }
  }
}

}  // namespace brumo01
