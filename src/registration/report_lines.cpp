/*
 * Answers a host's questions about one import's line marks through a COM interface. ReadLines
 * fetches a range of marks, has DescribeLine word each, and fills one span a line; the words share
 * a single string that the spans index by offset and length. PutCuts adds the columns where a
 * line's fields were cut. Each call checks its pointers before it touches the marks.
 */
#include "registration/report_lines.h"

#include <new>
#include <string>
#include <utility>

#include "import/report_keywords.h"
#include "platform/com/bstr.h"
#include "platform/com/hresult.h"

namespace brumo01::registration {

using namespace brumo01::com;

namespace {

// Where the fields of a line read as one entry were cut, by the rules' columns.
void PutCuts(const LineMark& line, ReportLineSpan& span) {
  span.cCuts = 0;
  // A line with no entry, or with several, has no single set of columns and reports no cuts.
  if (line.entries.size() != 1) return;
  const EntryMark& mark = line.entries[0];
  const auto put = [&](const Slice& slice) {
    span.cuts[span.cCuts][0] = static_cast<std::uint32_t>(slice.start);
    // A length of 0 stands for "to the end of the line": a slice from 20 with kToEnd becomes {20,
    // 0}.
    span.cuts[span.cCuts][1] =
        slice.length == kToEnd ? 0 : static_cast<std::uint32_t>(slice.length);
    ++span.cCuts;
  };
  if (mark.kind == EntryMark::Kind::kBlockStart) {
    put(kField1);
    put(kField2);
  } else if (mark.kind == EntryMark::Kind::kLabelled && mark.keyword >= 0) {
    // The check for a negative keyword must come first, as the cast would turn -1 into index 255.
    const Keyword& keyword = kKeywords[static_cast<unsigned char>(mark.keyword)];
    for (std::size_t s = 0; s < keyword.slice_count; ++s) put(keyword.slices[s]);
  }
}

}  // namespace

ReportLinesObject* ReportLinesObject::Create(std::unique_ptr<LineMarks> marks) {
  // When the allocation fails, no constructor runs and the parameter still frees the marks.
  return new (std::nothrow) ReportLinesObject(std::move(marks));
}

void* ReportLinesObject::FindInterface(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IReportLines) return static_cast<IReportLines*>(this);
  return nullptr;
}

HRESULT ReportLinesObject::GetLineCount(std::uint64_t* pLines) {
  if (pLines == nullptr) return E_POINTER;
  *pLines = marks_->lines();
  return S_OK;
}

HRESULT ReportLinesObject::ReadLines(std::uint64_t first, std::uint32_t cLines, std::uint32_t* pGot,
                                     ReportLineSpan* pSpans, BSTR* pWords) {
  if (pGot == nullptr || pWords == nullptr || (cLines > 0 && pSpans == nullptr)) return E_POINTER;
  *pGot = 0;
  *pWords = nullptr;
  // The outputs are set last, so a failure on the way leaves the count at 0 and the words null.
  return Guard([&] {
    std::u16string words;
    const std::vector<LineMark> lines = marks_->Lines(first, cLines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const LineMark& line = lines[i];
      const std::u16string said = DescribeLine(line);
      // Records are sent counted from 1, leaving 0 for a line without one. The offset is taken
      // before the words are appended: texts of 12 and 8 units start at 0 and 12.
      pSpans[i] = {line.line,
                   line.offset,
                   line.length,
                   line.record ? *line.record + 1 : 0,
                   static_cast<std::uint32_t>(words.size()),
                   static_cast<std::uint32_t>(said.size()),
                   0,
                   {}};
      PutCuts(line, pSpans[i]);
      words += said;
    }
    *pWords = SysAllocString(words);
    *pGot = static_cast<std::uint32_t>(lines.size());
  });
}

HRESULT ReportLinesObject::GetFirstLineOf(std::uint64_t record, std::uint64_t* pLine) {
  if (pLine == nullptr) return E_POINTER;
  if (record >= marks_->records()) return E_INVALIDARG;
  return Guard([&] { *pLine = marks_->FirstLineOf(record); });
}

}  // namespace brumo01::registration
