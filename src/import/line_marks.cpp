/*
 * Keeps what the walk made of each entry, packed in 16 bits, and turns it back into marks per line
 * and Portuguese text. Begin sizes the marks, the markers write them through a raw pointer, Join
 * collects the finished blocks and Finish finds the line ends; reading by line relies on all of
 * these. A line is tied to its entries by the line numbers in `places_`, and to its record by
 * where those entries fall among `blocks_`.
 */
#include "import/line_marks.h"

#include <algorithm>
#include <exception>
#include <string>

#include "host/record_table.h"
#include "platform/codepage/utf8.h"
#include "platform/parallel/parallel.h"
#include "platform/scan/scan.h"

namespace brumo01 {

namespace {

// kind: bits 0-2; keyword + 1: bits 3-5; then the flags.
constexpr std::uint16_t kRepeated = 1u << 6;
constexpr std::uint16_t kHoldsKeyword = 1u << 7;
constexpr std::uint16_t kDropped = 1u << 8;

// The bytes searched for line ends at a time, on each thread.
constexpr std::size_t kFinishPiece = std::size_t{4} << 20;

std::u16string Number(std::uint64_t n) { return codepage::FromUtf8(std::to_string(n)); }

std::u16string Fields(const EntryMark& mark) {
  std::u16string text;
  for (int f = mark.FirstFieldFilled(); f < mark.FirstFieldFilled() + mark.FieldsFilled(); ++f) {
    if (!text.empty()) text += u", ";
    text += codepage::FromUtf8(kTableColumns[static_cast<std::size_t>(f)]);
  }
  return text;
}

std::u16string Describe(const EntryMark& mark) {
  using Kind = EntryMark::Kind;
  std::u16string text;
  switch (mark.kind) {
    case Kind::kSkipped:
      text = u"em branco ou de \"=\": ignorada";
      break;
    case Kind::kTitleLine:
      text = u"título: cabeçalho de página";
      break;
    case Kind::kRule:
      text = u"linha de \"-\": cabeçalho de página";
      break;
    case Kind::kBlockStart:
      text = u"primeira linha do bloco: " + Fields(mark);
      if (mark.holds_keyword) text += u" (o rótulo nela não é lido)";
      break;
    case Kind::kLabelled:
      text = u"\"" + codepage::FromUtf8(KeywordName(mark.keyword)) + u"\": ";
      text +=
          mark.repeated ? u"repetida, vai ao registro; a tabela fica com a primeira" : Fields(mark);
      break;
    case Kind::kOther:
      text = u"nada é tirado dela";
      break;
  }
  if (mark.dropped) text += u"; bloco perdido";
  return text;
}

}  // namespace

// Means something only while FieldsFilled is above 0: the 0 given for other kinds is also the
// index of a column, and a repeated line still gets its keyword's first field.
int EntryMark::FirstFieldFilled() const {
  if (kind == Kind::kBlockStart) return FirstField(kFirstLine);
  if (kind == Kind::kLabelled) return FirstField(keyword);
  return 0;
}

int EntryMark::FieldsFilled() const {
  if (kind == Kind::kBlockStart) return kFirstLineFieldCount;
  if (kind == Kind::kLabelled && !repeated) return KeywordFieldCount(keyword);
  return 0;
}

// The keyword is stored one up, so that -1 becomes 0, and its three bits hold keywords up to 6. A
// repeated labelled line of keyword 2 packs to 4 + (3 << 3) + 64 = 92. A default mark packs to 0,
// the value Begin fills in.
std::uint16_t EntryMark::Pack() const {
  std::uint16_t bits = static_cast<std::uint16_t>(kind);
  bits |= static_cast<std::uint16_t>((keyword + 1) << 3);
  if (repeated) bits |= kRepeated;
  if (holds_keyword) bits |= kHoldsKeyword;
  if (dropped) bits |= kDropped;
  return bits;
}

EntryMark EntryMark::Unpack(std::uint16_t bits) {
  EntryMark mark;
  mark.kind = static_cast<Kind>(bits & 7);
  mark.keyword = static_cast<std::int8_t>(((bits >> 3) & 7) - 1);
  mark.repeated = (bits & kRepeated) != 0;
  mark.holds_keyword = (bits & kHoldsKeyword) != 0;
  mark.dropped = (bits & kDropped) != 0;
  return mark;
}

void LineMarker::Close(std::int32_t p) {
  if (!open_) return;
  open_ = false;
  if (block_.labelled() == 0) return;
  // The entries are marked already, so the bit is added to what they hold. A block begun at 10 and
  // cut by a header at 14 changes positions 10 to 13, which are marks_[9] to marks_[12].
  for (std::int32_t q = start_; q < p; ++q) marks_[q - 1] |= kDropped;
}

void LineMarks::Begin(const LineList& lines, EntryPlaces places) {
  places_ = std::move(places);
  marks_.assign(static_cast<std::size_t>(lines.Count()), 0);
  blocks_.clear();
}

// Stretches must be joined in report order: an index in blocks_ is the record's number, and Lines
// does a binary search on the blocks' ends.
void LineMarks::Join(const std::vector<std::pair<std::int32_t, std::int32_t>>& blocks) {
  blocks_.insert(blocks_.end(), blocks.begin(), blocks.end());
}

void LineMarks::Finish(const LineList& lines, int threads) {
  // The line ends as the reader counts them: CR LF, CR, LF, in quotes too. Pieces
  // of the bytes are searched side by side, each for the line ends that begin in
  // it (a CR LF pair is the piece's that holds its CR), each end as its offset
  // and, in the low two bits, its length.
  const std::string_view bytes = lines.bytes();
  const char* data = bytes.data();
  const char* last = data + bytes.size();
  const std::size_t pieces = bytes.size() / kFinishPiece + 1;
  std::vector<std::vector<std::uint64_t>> found(pieces);
  std::vector<std::exception_ptr> failures(pieces);
  parallel::ForEachIndex(pieces, threads, [&](std::size_t k) {
    try {
      const char* at = data + k * kFinishPiece;
      const char* stop = data + std::min(bytes.size(), (k + 1) * kFinishPiece);
      if (k > 0 && at < stop && *at == '\n' && at[-1] == '\r') ++at;
      while (at < stop) {
        const char* end = scan::FindAnyOf(at, stop, '\r', '\n', '\n');
        if (end == stop) break;
        // Looks ahead up to `last`, not `stop`, so a CR that ends one piece still sees the LF that
        // opens the next; `at` may then land one past `stop`.
        const int length = *end == '\r' && end + 1 < last && end[1] == '\n' ? 2 : 1;
        // A CR LF at offset 100 is kept as 100 << 2 | 2 = 402, from which the next line's start is
        // read back as 100 + 2 = 102.
        found[k].push_back(static_cast<std::uint64_t>(end - data) << 2 | length);
        at = end + length;
      }
    } catch (...) {
      failures[k] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  starts_.assign(1, 0);
  line_ends_.clear();
  starts_.reserve(places_.lines + 1);
  line_ends_.reserve(places_.lines);
  for (const std::vector<std::uint64_t>& ends : found) {
    for (const std::uint64_t end : ends) {
      if (line_ends_.size() == places_.lines) break;
      line_ends_.push_back(static_cast<std::uint8_t>(end & 3));
      starts_.push_back((end >> 2) + (end & 3));
    }
  }
  // The last line, without a line end.
  if (line_ends_.size() < places_.lines) {
    // For the bytes "a", LF, "b" and two lines, starts_ becomes 0, 2, 3 and line_ends_ 1, 0, so
    // Lines measures the second line as 3 - 2 - 0 = 1 byte.
    line_ends_.push_back(0);
    starts_.push_back(bytes.size());
  }
}

std::vector<LineMark> LineMarks::Lines(std::uint64_t first, std::uint64_t count) const {
  std::vector<LineMark> marks;
  if (first == 0) first = 1;
  const std::uint64_t end = std::min(places_.lines + 1, first + count);
  if (first >= end) return marks;
  marks.reserve(end - first);
  const std::size_t entries = places_.size();
  // The first entry that began on `first` or after.
  std::size_t e = places_.FirstFrom(first);
  // The first block that ends at the first line's entries or after.
  auto block = std::partition_point(blocks_.begin(), blocks_.end(), [&](const auto& b) {
    return static_cast<std::size_t>(b.second) <= e;
  });
  for (std::uint64_t line = first; line < end; ++line) {
    LineMark mark;
    mark.line = line;
    if (line - 1 < line_ends_.size()) {
      mark.offset = starts_[line - 1];
      mark.length = starts_[line] - starts_[line - 1] - line_ends_[line - 1];
    }
    // `e` is 0-based, so the next entry's position is e + 1 and `e` itself is the position of the
    // entry before. If entry 7 runs on into a line where nothing begins, `e` is 7 there, and the
    // record is looked up by entry 7.
    mark.first_entry = static_cast<std::int32_t>(e + 1);
    for (; e < entries && places_.line(e) == line; ++e) {
      mark.entries.push_back(EntryMark::Unpack(marks_[e]));
      mark.split = mark.split || places_.ended_by_comma(e);
    }
    // A line inside a quoted field is its entry's, begun on a line before.
    const auto position = static_cast<std::int32_t>(mark.entries.empty() ? e : mark.first_entry);
    while (block != blocks_.end() && block->second < position) ++block;
    // Entries between blocks, such as page headers or a dropped block, fail this test and leave
    // the line without a record.
    if (block != blocks_.end() && block->first <= position) {
      mark.record = static_cast<std::uint64_t>(block - blocks_.begin());
    }
    marks.push_back(std::move(mark));
  }
  return marks;
}

// `record` must be below records(), as nothing checks it here. A block opened by a labelled line
// gives that line.
std::uint64_t LineMarks::FirstLineOf(std::uint64_t record) const {
  return places_.line(static_cast<std::size_t>(blocks_[record].first - 1));
}

std::u16string DescribeLine(const LineMark& line) {
  std::u16string text;
  if (line.entries.empty()) text = u"continua um campo entre aspas de uma linha anterior";
  for (const EntryMark& mark : line.entries) {
    if (!text.empty()) text += u" | ";
    text += Describe(mark);
  }
  if (line.split) {
    text += u"; dividida por vírgula fora de aspas em " + Number(line.entries.size()) +
            u" partes, cada uma lida como linha";
  }
  // Tests whether there is a record, not its number, so record 0 is shown, as 1.
  if (line.record) text += u"; registro " + Number(*line.record + 1);
  return text;
}

}  // namespace brumo01
