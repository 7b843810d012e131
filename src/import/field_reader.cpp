#include "import/field_reader.h"

#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/files/path.h"

namespace brumo01 {

FieldReader::FieldReader(files::InputFile& file)
    : file_(file), block_(std::make_unique_for_overwrite<char[]>(kBlockSize)) {
  // The mark may arrive split over reads (a pipe): look at the first three bytes whole.
  while (end_ < codepage::kUtf8Bom.size()) {
    const std::size_t n = file_.Read(block_.get() + end_, kBlockSize - end_);
    if (n == 0) {
      eof_ = true;
      break;
    }
    end_ += n;
  }
  if (std::string_view(block_.get(), end_).starts_with(codepage::kUtf8Bom)) {
    utf8_ = true;
    pos_ = codepage::kUtf8Bom.size();
  }
}

bool FieldReader::Fill() {
  if (pos_ < end_) return true;
  if (eof_) return false;
  consumed_before_ += end_;
  pos_ = end_ = 0;
  end_ = file_.Read(block_.get(), kBlockSize);
  if (end_ == 0) eof_ = true;
  return end_ > 0;
}

bool FieldReader::AtEnd() { return Peek() < 0; }

void FieldReader::TakeUntil(char a, char b, char c) {
  while (Fill()) {
    const char* from = block_.get() + pos_;
    const char* const last = block_.get() + end_;
    const char* at = from;
    while (at != last && *at != a && *at != b && *at != c) ++at;
    raw_.append(from, static_cast<std::size_t>(at - from));
    pos_ = static_cast<std::size_t>(at - block_.get());
    if (at != last) return;
  }
}

void FieldReader::ConsumeLineEnd() {
  if (Peek() == '\r') {
    ++pos_;
    if (Peek() == '\n') ++pos_;
  } else if (Peek() == '\n') {
    ++pos_;
  }
}

void FieldReader::Decode(std::u16string& field) const {
  field.clear();
  if (utf8_) {
    field = files::FromUtf8(raw_);
  } else {
    codepage::AppendDecoded(raw_, field);
  }
}

void FieldReader::NextField(std::u16string& field) {
  raw_.clear();
  while (Peek() == ' ') ++pos_;
  const int next = Peek();
  if (next == '\r' || next == '\n') {
    ConsumeLineEnd();
  } else if (next == ',') {
    ++pos_;
  } else if (next == '"') {
    ++pos_;
    TakeUntil('"', '"', '"');
    if (Peek() == '"') ++pos_;  // a file that ends inside the quotes ends the field there
    // What stands between the closing quote and the delimiter begins the next field;
    // spaces before the delimiter are not worth an empty field of their own.
    while (Peek() == ' ') ++pos_;
    if (Peek() == ',') {
      ++pos_;
    } else {
      ConsumeLineEnd();
    }
  } else if (next >= 0) {
    TakeUntil(',', '\r', '\n');
    if (Peek() == ',') {
      ++pos_;
    } else {
      ConsumeLineEnd();
    }
  }
  Decode(field);
}

}  // namespace brumo01
