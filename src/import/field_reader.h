// FieldReader: splits a text file into fields at commas and line ends.
//
// The file is read once, front to back, in large blocks. One byte is one
// character of the ANSI code page, unless the file begins with the UTF-8
// byte-order mark, in which case it is read as UTF-8 (the mark is not part of
// the first field). A line end is CR LF, a lone CR or a lone LF.
//
// A field: spaces (U+0020 only) before it are skipped; a line end or a comma
// there gives an empty field and is consumed; a field that begins with a double
// quote runs to the next double quote, commas and line ends included, and loses
// both quotes; any other field runs to the next comma or line end, which is
// consumed. The end of the file ends a field as a line end does.
//
// The corners reports do not reach, decided here: tabs are not skipped; spaces at
// the end of an unquoted field stay in it; after a closing quote, spaces are
// skipped and a comma or line end there is consumed, anything else begins the next
// field; a quote inside an unquoted field is an ordinary character; a comma at the
// end of a line leaves an empty field before the line end; a file that ends inside
// quotes gives what was read as its last field; spaces after the last line end give
// one last, empty field. None of these fails.
//
// Reading raises Failure when the medium fails. The reader does not own the source.
//
// The same reader also reads a report already held whole in memory (the import
// reads its report in one go), from any position at which a field starts: the
// fields are then views into those bytes, never copies, and the byte-order mark is
// the caller's to skip. The reader holds no state at the start of a field, so
// pieces of a report can be read side by side, each from a field's start. A report
// in memory may have been cut short by a failing medium (`cut_short`): the reader
// then raises that failure where a reader of the medium would have met it, at the
// first look past the last byte, so that exactly the fields such a reader would
// have delivered come out first.
#ifndef BRUMO01_IMPORT_FIELD_READER_H_
#define BRUMO01_IMPORT_FIELD_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/failure/failure.h"
#include "platform/files/file_system.h"

namespace brumo01 {

class FieldReader {
 public:
  explicit FieldReader(files::ByteSource& source);
  // Reads `report` from `from`, a position at which a field starts. `cut_short`,
  // when given, is raised at a look past the end; it must outlive the reader.
  FieldReader(std::string_view report, std::size_t from, const Failure* cut_short = nullptr);
  FieldReader(const FieldReader&) = delete;
  FieldReader& operator=(const FieldReader&) = delete;

  // True when no byte is left to read.
  bool AtEnd();
  // The next field (possibly empty) as the file holds it: ANSI code page bytes, or
  // UTF-8 when utf8(). Valid until the next call.
  std::string_view NextFieldBytes();
  // The next field as text.
  void NextField(std::u16string& field);
  bool utf8() const { return utf8_; }
  // For a report in memory: where the next field starts (its first unread byte).
  std::size_t position() const { return pos_; }

  // Where the last field stood: the report's line it began on (1-based; line ends
  // counted as the reader takes them, CR LF as one), and whether a comma outside
  // double quotes ended it.
  std::uint64_t field_line() const { return field_line_; }
  bool ended_by_comma() const { return ended_by_comma_; }
  // The report's lines read so far: its line ends, and the last line when it has none.
  std::uint64_t lines() const { return line_ends_ + (open_line_ ? 1 : 0); }
  // The line ends read so far.
  std::uint64_t line_ends() const { return line_ends_; }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  // Makes at least one unread byte available; false at the end of the file.
  bool Fill();
  int Peek() { return pos_ < end_ || Fill() ? static_cast<unsigned char>(block_[pos_]) : -1; }
  // Takes bytes up to the next byte for which `stop(block, from, last)` points (or
  // the end of the file) as the field; the stop byte stays unread.
  template <typename FindStop>
  std::string_view Take(FindStop stop);
  // Consumes a line end when one comes next, and counts it.
  void ConsumeLineEnd();
  // Counts the line ends inside a quoted field.
  void CountLineEnds(std::string_view bytes);
  // After a quoted field: its closing quote, spaces, and the delimiter.
  void PassClosingQuote();

  files::ByteSource* file_ = nullptr;  // null for a report in memory
  std::unique_ptr<char[]> own_block_;
  const char* block_;
  const Failure* cut_short_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool utf8_ = false;
  std::string raw_;  // the current field's bytes, when they straddle blocks
  std::uint64_t line_ends_ = 0;
  bool open_line_ = false;  // something was read since the last line end
  std::uint64_t field_line_ = 0;
  bool ended_by_comma_ = false;
};

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_FIELD_READER_H_
