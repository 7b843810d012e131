// Test helpers of the table writers: a sink that keeps its bytes, and a batch of
// rows that owns the text its view points into.
#ifndef BRUMO01_HOSTING_TEST_TABLE_ROWS_H_
#define BRUMO01_HOSTING_TEST_TABLE_ROWS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/record_table.h"
#include "platform/files/byte_stream.h"

namespace brumo01::hosting {

class StringSink final : public files::ByteSink {
 public:
  void Write(std::string_view bytes) override { text += bytes; }
  void Commit() override { ++commits; }
  std::string text;
  int commits = 0;
};

struct Batch {
  std::vector<std::uint8_t> wide;
  std::vector<std::uint64_t> ends;
  std::string bytes;
  std::u16string units;
  TableRows View() const {
    TableRows rows;
    rows.count = wide.size();
    rows.wide = wide.data();
    rows.ends = ends.data();
    rows.bytes = bytes;
    rows.units = units;
    return rows;
  }
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_TEST_TABLE_ROWS_H_
