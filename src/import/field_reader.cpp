#include "import/field_reader.h"

#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/scan/scan.h"

namespace brumo01 {

namespace {

const char* Find(const char* from, const char* last, char c) {
  const void* at = std::memchr(from, c, static_cast<std::size_t>(last - from));
  return at != nullptr ? static_cast<const char*>(at) : last;
}

}  // namespace

FieldReader::FieldReader(files::ByteSource& source)
    : file_(&source),
      own_block_(std::make_unique_for_overwrite<char[]>(kBlockSize)),
      block_(own_block_.get()) {
  // The mark may arrive split over reads (a pipe): look at the first three bytes whole.
  while (end_ < codepage::kUtf8Bom.size()) {
    const std::size_t n = file_->Read(own_block_.get() + end_, kBlockSize - end_);
    if (n == 0) {
      eof_ = true;
      break;
    }
    end_ += n;
  }
  if (std::string_view(block_, end_).starts_with(codepage::kUtf8Bom)) {
    utf8_ = true;
    pos_ = codepage::kUtf8Bom.size();
  }
}

FieldReader::FieldReader(std::string_view report, std::size_t from, const Failure* cut_short)
    : block_(report.data()), cut_short_(cut_short) {
  pos_ = from;
  end_ = report.size();
  eof_ = true;
}

bool FieldReader::Fill() {
  if (pos_ < end_) return true;
  if (cut_short_ != nullptr) throw *cut_short_;
  if (eof_) return false;
  pos_ = end_ = 0;
  end_ = file_->Read(own_block_.get(), kBlockSize);
  if (end_ == 0) eof_ = true;
  return end_ > 0;
}

bool FieldReader::AtEnd() { return Peek() < 0; }

template <typename FindStop>
std::string_view FieldReader::Take(FindStop stop) {
  raw_.clear();
  while (Fill()) {
    const char* from = block_ + pos_;
    const char* last = block_ + end_;
    const char* at = stop(from, last);
    pos_ = static_cast<std::size_t>(at - block_);
    if (at != last || file_ == nullptr) {
      // Most fields lie inside one block (and a report in memory is one block):
      // hand out a view of it, without a copy.
      if (raw_.empty()) {
        if (at == last) Fill();  // the end: a report cut short fails here
        return {from, static_cast<std::size_t>(at - from)};
      }
      raw_.append(from, static_cast<std::size_t>(at - from));
      return raw_;
    }
    raw_.append(from, static_cast<std::size_t>(at - from));
  }
  return raw_;
}

void FieldReader::ConsumeLineEnd() {
  if (Peek() == '\r') {
    ++pos_;
    if (Peek() == '\n') ++pos_;
  } else if (Peek() == '\n') {
    ++pos_;
  } else {
    return;
  }
  ++line_ends_;
  open_line_ = false;
}

void FieldReader::CountLineEnds(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))) {
      ++line_ends_;
    }
  }
}

void FieldReader::PassClosingQuote() {
  if (Peek() == '"') ++pos_;  // a file that ends inside the quotes ends the field there
  // What stands between the closing quote and the delimiter begins the next field;
  // spaces before the delimiter are not worth an empty field of their own.
  while (Peek() == ' ') ++pos_;
  if (Peek() == ',') {
    ++pos_;
    ended_by_comma_ = true;
  } else {
    ConsumeLineEnd();
  }
}

std::string_view FieldReader::NextFieldBytes() {
  while (Peek() == ' ') ++pos_;
  const int next = Peek();
  field_line_ = line_ends_ + 1;
  ended_by_comma_ = false;
  if (next == '\r' || next == '\n') {
    ConsumeLineEnd();
    return {};
  }
  open_line_ = true;
  if (next == ',') {
    ++pos_;
    ended_by_comma_ = true;
    return {};
  }
  if (next < 0) return {};
  if (next == '"') {
    ++pos_;
    const std::string_view field =
        Take([](const char* from, const char* last) { return Find(from, last, '"'); });
    // Looking past the closing quote may refill the block the view points into
    // (never a report in memory).
    if (file_ == nullptr) {
      CountLineEnds(field);
      PassClosingQuote();
      return field;
    }
    if (field.data() != raw_.data()) raw_.assign(field);
    CountLineEnds(raw_);
    PassClosingQuote();
    return raw_;
  }
  // One pass for the three delimiters: most fields are a whole line, and only the
  // field's own bytes are looked at.
  const std::string_view field = Take([](const char* from, const char* last) {
    return scan::FindAnyOf(from, last, ',', '\r', '\n');
  });
  if (pos_ == end_) return field;  // the end of the file ended it
  // The delimiter stands in the block the view points into: consuming it moves no
  // byte, unless a CR ends the block and its LF may begin the next one.
  const char delimiter = block_[pos_];
  if (delimiter == ',') {
    ++pos_;
    ended_by_comma_ = true;
    return field;
  }
  if (delimiter == '\n') {
    ++pos_;
    ++line_ends_;
    open_line_ = false;
    return field;
  }
  if (pos_ + 1 < end_) {
    pos_ += block_[pos_ + 1] == '\n' ? 2 : 1;
    ++line_ends_;
    open_line_ = false;
    return field;
  }
  if (file_ == nullptr) {
    ConsumeLineEnd();
    return field;
  }
  if (field.data() != raw_.data()) raw_.assign(field);
  ConsumeLineEnd();
  return raw_;
}

void FieldReader::NextField(std::u16string& field) {
  const std::string_view bytes = NextFieldBytes();
  field.clear();
  if (utf8_) {
    field = codepage::FromUtf8Text(bytes);
  } else {
    codepage::AppendDecoded(bytes, field);
  }
}

}  // namespace brumo01
