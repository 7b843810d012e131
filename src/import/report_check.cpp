#include "import/report_check.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "import/chunked_walk.h"
#include "import/line_list.h"
#include "import/report_keywords.h"
#include "import/report_reader.h"
#include "import/report_rules.h"
#include "import/report_walk.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/parallel/parallel.h"

namespace brumo01 {

namespace {

constexpr std::size_t kExcerptLength = 60;

std::u16string Excerpt(std::u16string text) {
  const std::size_t first = text.find_first_not_of(u' ');
  text.erase(0, first == std::u16string::npos ? text.size() : first);
  while (!text.empty() && text.back() == u' ') text.pop_back();
  if (text.size() > kExcerptLength) {
    // Between whole characters: never between the halves of a surrogate pair.
    const bool splits_pair =
        text[kExcerptLength - 1] >= 0xD800 && text[kExcerptLength - 1] <= 0xDBFF;
    text.resize(kExcerptLength - (splits_pair ? 1 : 0));
    while (!text.empty() && text.back() == u' ') text.pop_back();
    text += u"…";
  }
  return text;
}

std::u16string Quoted(std::string_view word) { return u"\"" + codepage::FromUtf8(word) + u"\""; }

std::u16string Number(std::uint64_t n) { return codepage::FromUtf8(std::to_string(n)); }

// Follows the walk (or a chunk of it) and keeps what it loses, in `account`: its
// header lines, records and findings.
class Accountant final : public WalkEvents {
 public:
  Accountant(const LineList& lines, const EntryPlaces& places, ReportAccount& account,
             FindingTexts& texts)
      : lines_(lines), places_(places), account_(account), texts_(texts) {}

  void OnHeader(std::int32_t position, bool /*title*/) {
    ++account_.header_lines;
    seen_header_ = true;
    if (open_) {
      Drop(u"no \"C.P.\" line before the next header, on line " + Number(LineOf(position)));
    }
  }

  void OnRecordStart(std::int32_t position, bool holds_keyword) {
    Open(position, true);
    if (holds_keyword) {
      Find(kFindingLabelInFirstLine, position,
           u"the first line after a header holds a label, but gives the record's code and "
           u"name; the label is not read");
    }
  }

  void OnLabelledLine(std::int32_t position, int keyword, const Record&) {
    if (!seen_header_) {
      Find(kFindingBeforeFirstHeader, position,
           u"a " + Quoted(KeywordName(keyword)) +
               u" line before the first header: its fields go to a record without code or "
               u"name");
    }
    if (!open_) Open(position, false);
    block_.Saw(keyword);
    if (keyword == kKeywordCp) {
      ++account_.records;
      Finished();
      open_ = false;
    }
  }

  // The walk ends at the header line at `stop` (which the next chunk tells), or
  // at the end of the report when `stop` is past it.
  void EndAt(std::int32_t stop) {
    if (!open_) return;
    if (stop <= lines_.Count()) {
      Drop(u"no \"C.P.\" line before the next header, on line " + Number(LineOf(stop)));
    } else {
      Drop(u"no \"C.P.\" line before the end of the report");
    }
  }

  void Find(std::string_view kind, std::int32_t position, const std::u16string& detail,
            std::int32_t entries = 1) {
    // A line split into entries shows them as the line held them.
    std::u16string text = Excerpt(Start(position));
    for (std::int32_t i = 1; i < entries && text.size() <= kExcerptLength; ++i) {
      text += u"," + Excerpt(Start(position + i));
    }
    account_.findings.push_back(
        {kind, LineOf(position), texts_.Keep(Excerpt(std::move(text))), texts_.KeepShared(detail)});
  }

 private:
  // The entry's text from its first character that is not a space, as much as
  // an excerpt shows and one more: entries can be long.
  std::u16string Start(std::int32_t position) const {
    const LineList::Stored item = lines_.StoredItem(position);
    if (item.wide) {
      std::u16string_view text = item.utf16();
      text.remove_prefix(std::min(text.find_first_not_of(u' '), text.size()));
      return std::u16string(text.substr(0, kExcerptLength + 1));
    }
    std::string_view text = item.ansi();
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    return codepage::Decode(text.substr(0, kExcerptLength + 1));
  }

  std::uint64_t LineOf(std::int32_t position) const {
    return places_.line(static_cast<std::size_t>(position - 1));
  }

  void Open(std::int32_t position, bool with_first_line) {
    open_ = true;
    start_ = position;
    block_.Start(with_first_line);
  }

  void Drop(std::u16string why) {
    open_ = false;
    // Only the first line after a header, with nothing after it: nothing to lose.
    if (block_.labelled() == 0) return;
    if (!block_.with_first_line) {
      why += u"; it began without a header in front, so no line gave its code and name";
    }
    Find(kFindingBlockDropped, start_, u"block dropped: " + std::move(why));
  }

  // A record whose block had its lines other than once each.
  void Finished() {
    if (block_.Whole()) return;
    const int fields = block_.Fields();
    std::u16string missing;
    std::u16string repeated;
    const auto add = [](std::u16string& list, std::u16string item) {
      list += (list.empty() ? u"" : u", ") + std::move(item);
    };
    if (!block_.with_first_line) add(missing, u"the first line after a header (code and name)");
    for (int k = 0; k < kKeywordCount; ++k) {
      const int seen = block_.seen[static_cast<std::size_t>(k)];
      if (seen == 0) add(missing, Quoted(KeywordName(k)));
      if (seen > 1) add(repeated, Quoted(KeywordName(k)) + u" " + Number(seen) + u" times");
    }
    std::u16string detail = u"record of " + Number(static_cast<std::uint64_t>(fields)) +
                            u" fields, not " + Number(kWholeRecordFieldCount);
    if (!missing.empty()) detail += u"; missing: " + missing;
    if (!repeated.empty()) detail += u"; repeated: " + repeated;
    Find(fields < kWholeRecordFieldCount ? kFindingShortRecord : kFindingLongRecord, start_,
         detail);
  }

  const LineList& lines_;
  const EntryPlaces& places_;
  ReportAccount& account_;
  FindingTexts& texts_;
  bool seen_header_ = false;
  bool open_ = false;
  std::int32_t start_ = 0;
  BlockLines block_;
};

// Finds the lines split by commas outside quotes whose first entry is at a
// position in [from, to]: a line is the run of entries that began on it.
void FindSplits(const LineList& lines, const EntryPlaces& places, std::int32_t from,
                std::int32_t to, Accountant& accountant) {
  const auto count = static_cast<std::size_t>(lines.Count());
  auto first = static_cast<std::size_t>(from - 1);
  // An entry of a line begun before `from` is the chunk's before it.
  while (first > 0 && first < count && places.line(first) == places.line(first - 1)) ++first;
  while (first < count && first < static_cast<std::size_t>(to)) {
    const std::uint64_t line = places.line(first);
    bool split = false;
    std::size_t end = first;
    for (; end < count && places.line(end) == line; ++end) {
      split = split || places.ended_by_comma(end);
    }
    if (split) {
      const auto entries = static_cast<std::int32_t>(end - first);
      accountant.Find(kFindingSplitLine, static_cast<std::int32_t>(first + 1),
                      u"split by commas outside double quotes into " +
                          Number(static_cast<std::uint64_t>(entries)) +
                          u" entries, each read as a line of its own",
                      entries);
    }
    first = end;
  }
}

bool ByLine(const ReportFinding& a, const ReportFinding& b) { return a.line < b.line; }

// A chunk of the entries (chunked_walk.h). Its findings are the walk's in its
// stretch and those of the split lines whose first entry is in it, in the order
// of their lines (a split line's first on its line), as one walk over the whole
// report tells them.
struct Chunk {
  ReportAccount account;
  FindingTexts texts;
};

class ChunkedCheck final : public ChunkWork {
 public:
  ChunkedCheck(const LineList& lines, const EntryPlaces& places, std::vector<Chunk>& chunks)
      : lines_(lines), places_(places), chunks_(chunks) {}

  void Walk(const Span& span, const std::atomic<bool>&) override {
    // Without a header line of its own, a chunk's entries are walked by the chunk
    // before it.
    if (span.start > lines_.Count()) return;
    Chunk& chunk = chunks_[span.index];
    ReportAccount walked;
    Accountant accountant(lines_, places_, walked, chunk.texts);
    const std::int32_t stop = WalkEntries(lines_, span.start, span.next, accountant);
    accountant.EndAt(stop);
    // A block's findings come when it ends, after those of the lines inside it.
    std::stable_sort(walked.findings.begin(), walked.findings.end(), ByLine);
    ReportAccount splits;
    Accountant split_accountant(lines_, places_, splits, chunk.texts);
    FindSplits(lines_, places_, span.start, stop - 1, split_accountant);
    chunk.account.header_lines = walked.header_lines;
    chunk.account.records = walked.records;
    chunk.account.findings.reserve(splits.findings.size() + walked.findings.size());
    std::merge(std::make_move_iterator(splits.findings.begin()),
               std::make_move_iterator(splits.findings.end()),
               std::make_move_iterator(walked.findings.begin()),
               std::make_move_iterator(walked.findings.end()),
               std::back_inserter(chunk.account.findings), ByLine);
  }
  // The chunks are joined once all are walked.
  void Take(std::size_t, const WalkedChunks&) override {}

 private:
  const LineList& lines_;
  const EntryPlaces& places_;
  std::vector<Chunk>& chunks_;
};

}  // namespace

CheckOptions DefaultCheckOptions() { return {parallel::Cores(), 0, 0}; }

std::vector<ReportAccount> CheckReportInChunks(files::ByteSource& report,
                                               const CheckOptions& options) {
  const int threads = std::max(options.threads, 1);
  LineList lines;
  EntryPlaces places;
  ReadReport(report, lines, nullptr, {threads, options.piece_bytes, &places});
  const std::int32_t count = lines.Count();
  const ChunkCuts cuts = CutIntoChunks(count, threads, options.chunk_entries);
  std::vector<Chunk> chunks(cuts.chunks);
  ChunkedCheck check(lines, places, chunks);
  WalkInChunks(lines, {cuts, threads}, check);

  // The report's bytes and entries are done with, the findings keeping copies of
  // what they show: hundreds of megabytes, given back side by side rather than page
  // by page on this thread.
  const memory::Region entry_places[] = {
      {places.narrow.data(), places.narrow.capacity() * sizeof(places.narrow[0])},
      {places.wide.data(), places.wide.capacity() * sizeof(places.wide[0])}};
  lines.Discard(threads, entry_places);

  // The stretches follow each other, and a split line is the finding of the chunk
  // its first entry is in, before which no chunk finds anything on that line: the
  // chunks' findings, one after the other, are in order.
  std::vector<ReportAccount> accounts(chunks.size());
  accounts[0].lines = places.lines;
  accounts[0].items = static_cast<std::uint64_t>(count);
  for (std::size_t j = 0; j < chunks.size(); ++j) {
    ReportAccount& account = accounts[j];
    account.header_lines = chunks[j].account.header_lines;
    account.records = chunks[j].account.records;
    account.findings = std::move(chunks[j].account.findings);
    account.texts.push_back(std::move(chunks[j].texts));
  }
  return accounts;
}

ReportAccount CheckReport(files::ByteSource& report, const CheckOptions& options) {
  std::vector<ReportAccount> chunks = CheckReportInChunks(report, options);
  ReportAccount account;
  account.lines = chunks[0].lines;
  account.items = chunks[0].items;
  std::size_t findings = 0;
  for (const ReportAccount& chunk : chunks) findings += chunk.findings.size();
  account.findings.reserve(findings);
  for (ReportAccount& chunk : chunks) {
    account.header_lines += chunk.header_lines;
    account.records += chunk.records;
    account.findings.insert(account.findings.end(), chunk.findings.begin(), chunk.findings.end());
    std::move(chunk.texts.begin(), chunk.texts.end(), std::back_inserter(account.texts));
  }
  return account;
}

}  // namespace brumo01
