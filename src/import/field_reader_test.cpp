#include "import/field_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/files/file_system.h"
#include "platform/files/input_file.h"
#include "testing/temp_dir.h"

namespace brumo01 {
namespace {

// The fields of `bytes`, handed to the reader at most `chunk` bytes per read.
std::vector<std::u16string> Fields(std::string_view bytes, std::size_t chunk = std::string::npos) {
  files::MemorySource source{std::string(bytes), chunk};
  FieldReader reader(source);
  std::vector<std::u16string> fields;
  std::u16string field;
  while (!reader.AtEnd()) {
    reader.NextField(field);
    fields.push_back(field);
  }
  return fields;
}

std::string Dump(const std::vector<std::u16string>& fields) {
  std::string out;
  for (const std::u16string& f : fields) out += "[" + codepage::ToUtf8(f) + "]";
  return out;
}

TEST(FieldReaderTest, BytesToFields) {
  struct Case {
    std::string_view bytes;
    std::string_view fields;
  } cases[] = {
      {"", ""},
      {"one line", "[one line]"},
      {"one line\r\n", "[one line]"},
      {"a\r\n\r\nb\r\n", "[a][][b]"},
      {"a\n\nb", "[a][][b]"},
      {"a\r\rb\r", "[a][][b]"},
      {"a\r\n\nb", "[a][][b]"},  // CR LF is one line end, the LF after it another
      {"   \r\n", "[]"},
      {"  lead and trail  \n", "[lead and trail  ]"},
      {"\tTab\n", "[\tTab]"},
      {"Rua A, 12\n", "[Rua A][12]"},
      {"\"Rua A, 12\"\n", "[Rua A, 12]"},
      {"a,,b\n", "[a][][b]"},
      {",\n", "[][]"},
      {"a,\n", "[a][]"},
      {"a,", "[a]"},
      {"\"x\",y\n", "[x][y]"},
      {"\"x\"\r\ny", "[x][y]"},
      {"\"x\"  , y", "[x][y]"},
      {"\"x\"tail,y", "[x][tail][y]"},
      {"\"line\r\nbreak\"", "[line\r\nbreak]"},
      {"\"never closed, at all", "[never closed, at all]"},
      {"say \"hi\" now,x", "[say \"hi\" now][x]"},
      {"\"\"", "[]"},
      {"a\r\n  ", "[a][]"},
      {std::string_view("a\0b,c", 5), std::string_view("[a\0b][c]", 8)},
      {"\x0C\n", "[\x0C]"},
      {"\xC7\xE3o, \x80\n", "[\xC3\x87\xC3\xA3o][\xE2\x82\xAC]"},  // Windows-1252
      {"\xEF\xBB\xBF\xC3\x87\xC3\xA3o\n", "[\xC3\x87\xC3\xA3o]"},  // UTF-8 with its mark
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB", "[\xC3\xAF\xC2\xBB]"},  // not the mark: two Windows-1252 characters
  };
  // Short reads put every delimiter, line end and mark across a seam of the blocks.
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::string::npos, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      EXPECT_EQ(Dump(Fields(c.bytes, chunk)), c.fields)
          << "input: " << c.bytes << ", chunk " << chunk;
    }
  }
}

// Where each field stood: its line (line ends as the reader takes them, inside
// quotes too) and whether a comma outside quotes ended it.
TEST(FieldReaderTest, LinesAndCommasOfEachField) {
  struct Case {
    std::string_view bytes;
    std::string_view where;  // per field: line, then "," when a comma ended it
    std::uint64_t lines;
  } cases[] = {
      {"", "", 0},
      {"a", "1", 1},
      {"a\r\n", "1", 1},
      {"a,b\nc\rd\r\n\r\ne", "1, 1 2 3 4 5", 5},
      {"\"x\r\ny\",z\n w", "1, 2 3", 3},
      {"a,\n", "1, 1", 1},
      {"\"q\" ,\r\n", "1, 1", 1},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::string::npos, std::size_t{1}}) {
      files::MemorySource source{std::string(c.bytes), chunk};
      FieldReader reader(source);
      std::string where;
      while (!reader.AtEnd()) {
        reader.NextFieldBytes();
        if (!where.empty()) where += ' ';
        where += std::to_string(reader.field_line()) + (reader.ended_by_comma() ? "," : "");
      }
      EXPECT_EQ(where, c.where) << c.bytes;
      EXPECT_EQ(reader.lines(), c.lines) << c.bytes;
    }
  }
}

// The reader on a real file, as the loader opens it.
TEST(FieldReaderTest, ReadsARealFile) {
  testing::ScopedTempDir dir;
  files::InputFile file =
      files::InputFile::Open(codepage::FromUtf8(dir.WriteFile("r.txt", "a,b\r\nc")));
  FieldReader reader(file);
  std::u16string field;
  std::vector<std::u16string> fields;
  while (!reader.AtEnd()) {
    reader.NextField(field);
    fields.push_back(field);
  }
  EXPECT_EQ(Dump(fields), "[a][b][c]");
}

// Fields and line ends that straddle the reader's blocks come out whole.
TEST(FieldReaderTest, LongLinesAndBlockEdges) {
  std::string bytes(std::size_t{3} << 20, 'x');
  bytes += "\r\n";
  std::string tail((std::size_t{1} << 20) - 1 - bytes.size() % (std::size_t{1} << 20), 'y');
  bytes += tail + "\r\nz";  // the CR ends a block, its LF begins the next
  const std::vector<std::u16string> fields = Fields(bytes);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], std::u16string(std::size_t{3} << 20, u'x'));
  EXPECT_EQ(fields[1].size(), tail.size());
  EXPECT_EQ(fields[2], u"z");
}

// A line of very many fields is read in one pass, and quoted fields may straddle blocks.
TEST(FieldReaderTest, ManyFieldsOnOneLineAndQuotesAcrossBlocks) {
  std::string bytes;
  for (int i = 0; i < 1500000; ++i) bytes += "a,";
  bytes += "\"";
  const std::size_t quoted_at = bytes.size();
  bytes += std::string((std::size_t{4} << 20) - quoted_at + 10, 'q') + ", still\"\r\nend";
  const std::vector<std::u16string> fields = Fields(bytes);
  ASSERT_EQ(fields.size(), 1500002u);
  EXPECT_EQ(fields[0], u"a");
  EXPECT_EQ(fields[1499999], u"a");
  EXPECT_EQ(fields[1500000].size(), (std::size_t{4} << 20) - quoted_at + 10 + 7);
  EXPECT_EQ(fields[1500000].substr(fields[1500000].size() - 7), u", still");
  EXPECT_EQ(fields[1500001], u"end");
}

}  // namespace
}  // namespace brumo01
