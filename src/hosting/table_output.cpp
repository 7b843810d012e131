#include "hosting/table_output.h"

#include <utility>

#include "platform/failure/failure.h"

namespace brumo01::hosting {

void TableOutput::Fail(TableError error) {
  if (!error_) error_ = std::move(error);
}

void TableOutput::Flush() {
  if (failed()) return;
  try {
    sink_.Write(buffer_);
  } catch (const Failure& failure) {
    Fail({failure.code(), ""});
  }
  buffer_.clear();
}

void TableOutput::Write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() < kFlushBytes) {
    buffer_ += bytes;
    return;
  }
  Flush();
  if (failed()) return;
  try {
    sink_.Write(bytes);
  } catch (const Failure& failure) {
    Fail({failure.code(), ""});
  }
}

std::optional<TableError> TableOutput::Commit() {
  Flush();
  if (!failed()) {
    try {
      sink_.Commit();
    } catch (const Failure& failure) {
      Fail({failure.code(), ""});
    }
  }
  return error_;
}

}  // namespace brumo01::hosting
