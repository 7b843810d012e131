/*
 * Turns the page object's marks into Lines that own their words, holding mutex_ around each call
 * on lines_; a call that fails comes back as 0 or nullopt.
 */
#include "hosting/report_lines.h"

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"

namespace brumo01::hosting {

using namespace brumo01::com;

std::uint64_t ReportLines::count() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint64_t lines = 0;
  if (Failed(lines_->GetLineCount(&lines))) return 0;
  return lines;
}

std::optional<std::vector<ReportLines::Line>> ReportLines::Read(std::uint64_t first,
                                                                std::uint32_t count) {
  std::vector<ReportLineSpan> spans(count);
  std::uint32_t got = 0;
  BSTR words = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Failed(lines_->ReadLines(first, count, &got, spans.data(), &words))) return std::nullopt;
  }
  const std::u16string_view text = BstrView(words);
  std::vector<Line> lines;
  lines.reserve(got);
  for (std::uint32_t i = 0; i < got && i < count; ++i) {
    const ReportLineSpan& span = spans[i];
    Line& line = lines.emplace_back();
    line.line = span.line;
    line.offset = span.offset;
    line.length = span.length;
    // Zero means no record, so 1 becomes record 0 and 0 leaves the optional empty.
    if (span.record_plus_one != 0) line.record = span.record_plus_one - 1;
    // substr throws on a start past the end, so such a span keeps empty words; an overlong cWords
    // is cut off at the end of the text.
    if (span.iWords <= text.size()) line.words = text.substr(span.iWords, span.cWords);
    for (std::uint32_t c = 0; c < span.cCuts && c < 3; ++c) {
      line.cuts.emplace_back(span.cuts[c][0], span.cuts[c][1]);
    }
  }
  // Freed only here, since `text` views this string until each Line has its copy.
  SysFreeString(words);
  return lines;
}

std::optional<std::uint64_t> ReportLines::FirstLineOf(std::uint64_t record) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint64_t line = 0;
  if (Failed(lines_->GetFirstLineOf(record, &line))) return std::nullopt;
  return line;
}

}  // namespace brumo01::hosting
