#include "import/report_check.h"

#include <algorithm>
#include <array>
#include <string>

#include "import/field_reader.h"
#include "import/line_list.h"
#include "import/report_walk.h"
#include "platform/codepage/codepage.h"
#include "platform/files/path.h"

namespace brumo01 {

namespace {

constexpr std::size_t kExcerptLength = 60;

std::u16string Excerpt(std::u16string text) {
  const std::size_t first = text.find_first_not_of(u' ');
  text.erase(0, first == std::u16string::npos ? text.size() : first);
  while (!text.empty() && text.back() == u' ') text.pop_back();
  if (text.size() > kExcerptLength) {
    text.resize(kExcerptLength);
    while (!text.empty() && text.back() == u' ') text.pop_back();
    text += u"…";
  }
  return text;
}

std::u16string Quoted(std::string_view word) { return u"\"" + files::FromUtf8(word) + u"\""; }

std::u16string Number(std::uint64_t n) { return files::FromUtf8(std::to_string(n)); }

// Follows the walk and keeps what it loses.
class Accountant final : public WalkListener {
 public:
  Accountant(const LineList& lines, const std::vector<std::uint64_t>& line_of,
             ReportAccount& account)
      : lines_(lines), line_of_(line_of), account_(account) {}

  void OnHeader(std::int32_t position) override {
    ++account_.header_lines;
    seen_header_ = true;
    if (open_) {
      Drop(u"no \"C.P.\" line before the next header, on line " + Number(LineOf(position)));
    }
  }

  void OnRecordStart(std::int32_t position, bool holds_keyword) override {
    Open(position, true);
    if (holds_keyword) {
      Find(kFindingLabelInFirstLine, position,
           u"the first line after a header holds a label, but gives the record's code and "
           u"name; the label is not read");
    }
  }

  void OnLabelledLine(std::int32_t position, int keyword, std::u16string_view) override {
    if (!seen_header_) {
      Find(kFindingBeforeFirstHeader, position,
           u"a " + Quoted(KeywordName(keyword)) +
               u" line before the first header: its fields go to a record without code or "
               u"name");
    }
    if (!open_) Open(position, false);
    ++seen_[static_cast<std::size_t>(keyword)];
    if (keyword == kKeywordCp) {
      ++account_.records;
      Finished();
      open_ = false;
    }
  }

  void OnOtherLine(std::int32_t) override {}

  void Finish() {
    if (open_) Drop(u"no \"C.P.\" line before the end of the report");
  }

  std::int32_t labelled() const {
    std::int32_t n = 0;
    for (int seen : seen_) n += seen;
    return n;
  }

  void Find(std::string_view kind, std::int32_t position, std::u16string detail,
            std::int32_t entries = 1) {
    // A line split into entries shows them as the line held them.
    std::u16string text = Excerpt(Start(position));
    for (std::int32_t i = 1; i < entries && text.size() <= kExcerptLength; ++i) {
      text += u"," + Excerpt(Start(position + i));
    }
    account_.findings.push_back(
        {std::string(kind), LineOf(position), Excerpt(std::move(text)), std::move(detail)});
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
    return line_of_[static_cast<std::size_t>(position - 1)];
  }

  void Open(std::int32_t position, bool with_first_line) {
    open_ = true;
    start_ = position;
    with_first_line_ = with_first_line;
    seen_.fill(0);
  }

  void Drop(std::u16string why) {
    open_ = false;
    // Only the first line after a header, with nothing after it: nothing to lose.
    if (labelled() == 0) return;
    if (!with_first_line_) {
      why += u"; it began without a header in front, so no line gave its code and name";
    }
    Find(kFindingBlockDropped, start_, u"block dropped: " + std::move(why));
  }

  // A record whose block had its lines other than once each.
  void Finished() {
    int fields = with_first_line_ ? kFirstLineFieldCount : 0;
    std::u16string missing;
    std::u16string repeated;
    const auto add = [](std::u16string& list, std::u16string item) {
      list += (list.empty() ? u"" : u", ") + std::move(item);
    };
    if (!with_first_line_) add(missing, u"the first line after a header (code and name)");
    for (int k = 0; k < kKeywordCount; ++k) {
      const int seen = seen_[static_cast<std::size_t>(k)];
      fields += seen * KeywordFieldCount(k);
      if (seen == 0) add(missing, Quoted(KeywordName(k)));
      if (seen > 1) add(repeated, Quoted(KeywordName(k)) + u" " + Number(seen) + u" times");
    }
    if (fields == kWholeRecordFieldCount && missing.empty() && repeated.empty()) return;
    std::u16string detail = u"record of " + Number(static_cast<std::uint64_t>(fields)) +
                            u" fields, not " + Number(kWholeRecordFieldCount);
    if (!missing.empty()) detail += u"; missing: " + missing;
    if (!repeated.empty()) detail += u"; repeated: " + repeated;
    Find(fields < kWholeRecordFieldCount ? kFindingShortRecord : kFindingLongRecord, start_,
         std::move(detail));
  }

  const LineList& lines_;
  const std::vector<std::uint64_t>& line_of_;
  ReportAccount& account_;
  bool seen_header_ = false;
  bool open_ = false;
  std::int32_t start_ = 0;
  bool with_first_line_ = false;
  std::array<int, kKeywordCount> seen_{};
};

}  // namespace

ReportAccount CheckReport(files::ByteSource& report) {
  ReportAccount account;
  LineList lines;
  std::vector<std::uint64_t> line_of;
  // The lines split by commas outside quotes: their line, first entry and entries.
  struct Split {
    std::uint64_t line;
    std::int32_t first;
    std::int32_t count;
  };
  std::vector<Split> splits;
  FieldReader reader(report);
  std::uint64_t line = 0;
  std::int32_t first = 0;
  bool split = false;
  const auto close_line = [&] {
    if (split) splits.push_back({line, first, lines.Count() - first + 1});
  };
  while (!reader.AtEnd()) {
    // Entries exactly as the loader makes them.
    const std::string_view field = reader.NextFieldBytes();
    if (reader.field_line() != line) {
      close_line();
      line = reader.field_line();
      first = lines.Count() + 1;
      split = false;
    }
    split = split || reader.ended_by_comma();
    if (reader.utf8()) {
      lines.Add(files::FromUtf8Text(field));
    } else {
      lines.AddAnsi(field);
    }
    line_of.push_back(reader.field_line());
  }
  close_line();
  account.lines = reader.lines();
  account.items = static_cast<std::uint64_t>(lines.Count());

  Accountant accountant(lines, line_of, account);
  for (const Split& s : splits) {
    accountant.Find(kFindingSplitLine, s.first,
                    u"split by commas outside double quotes into " +
                        Number(static_cast<std::uint64_t>(s.count)) +
                        u" entries, each read as a line of its own",
                    s.count);
  }
  WalkReport(lines, accountant);
  accountant.Finish();
  std::stable_sort(account.findings.begin(), account.findings.end(),
                   [](const ReportFinding& a, const ReportFinding& b) { return a.line < b.line; });
  return account;
}

}  // namespace brumo01
