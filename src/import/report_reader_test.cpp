// The report read on many threads must be the report read on one: the same
// entries of colLinhas, whatever the number of threads and wherever the pieces are
// cut. Pieces are forced small here, so that on small reports the cuts fall
// everywhere and the paths that read a piece again run.
#include "import/report_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "import/field_reader.h"
#include "import/line_list.h"
#include "import/test_reports.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/file_system.h"
#include "testing/temp_dir.h"

namespace brumo01 {
namespace {

constexpr int kThreads[] = {2, 3, 8};
constexpr std::size_t kPieceBytes[] = {1, 2, 3, 7, 64, 0};
// How much each thread reads of the medium at a time, when it reads at offsets.
constexpr std::size_t kStretchBytes[] = {1, 5, 64, 0};

using test_reports::Dump;
using test_reports::Reports;

// The fields as the field reader reads them from the medium, field by field.
std::string ReadFieldByField(const std::string& report) {
  files::MemorySource source(report, 5);
  FieldReader reader(source);
  std::string out;
  std::u16string field;
  while (!reader.AtEnd()) {
    reader.NextField(field);
    out += "[" + codepage::ToUtf8(field) + "]";
  }
  return out;
}

std::string Read(const std::string& report, const ReadOptions& options) {
  files::MemorySource source(report);
  LineList lines;
  ReadReport(source, lines, nullptr, options);
  return Dump(lines);
}

TEST(ReportReaderTest, EveryThreadCountAndPieceSizeReadsWhatOneThreadReads) {
  for (const auto& [name, report] : Reports()) {
    SCOPED_TRACE(name);
    const std::string alone = Read(report, {1, 0});
    std::string plain = alone;
    for (char& c : plain) c = c == '{' ? '[' : c;
    EXPECT_EQ(plain, ReadFieldByField(report));
    for (const int threads : kThreads) {
      for (const std::size_t piece : kPieceBytes) {
        for (const std::size_t stretch : kStretchBytes) {
          EXPECT_EQ(Read(report, {threads, piece, nullptr, stretch}), alone)
              << threads << " threads, pieces of " << piece << ", read " << stretch << " at a time";
        }
      }
    }
  }
}

// Where each entry stood (its line, whether a comma ended it) and the report's
// lines, as the field reader tells them reading from the medium.
std::string PlacesFieldByField(const std::string& report) {
  files::MemorySource source(report, 5);
  FieldReader reader(source);
  std::string out;
  while (!reader.AtEnd()) {
    reader.NextFieldBytes();
    out += std::to_string(reader.field_line()) + (reader.ended_by_comma() ? ", " : " ");
  }
  return out + "| " + std::to_string(reader.lines());
}

std::string ReadPlaces(const std::string& report, int threads, std::size_t piece_bytes) {
  files::MemorySource source(report);
  LineList lines;
  EntryPlaces places;
  ReadReport(source, lines, nullptr, {threads, piece_bytes, &places});
  EXPECT_EQ(places.size(), static_cast<std::size_t>(lines.Count()));
  std::string out;
  for (std::size_t i = 0; i < places.size(); ++i) {
    out += std::to_string(places.line(i)) + (places.ended_by_comma(i) ? ", " : " ");
  }
  return out + "| " + std::to_string(places.lines);
}

// The lines a piece counts from its cut, moved on by the pieces before it, are the
// lines of one reader from the start: across CR LF pairs, lone CRs, quoted fields
// holding line ends, a byte-order mark, and pieces read again.
TEST(ReportReaderTest, EveryPieceSizeNotesThePlacesOfReadingFieldByField) {
  std::vector<std::pair<std::string, std::string>> reports = Reports();
  for (const char* corner : {"a\r\n\r\nb\r\n", "a\r\rb\r", "\"x\"  , y", "a,\n", "a,", "\r",
                             "\"\r\n\"\r", "a\r\n  ", "\xEF\xBB\xBF\"\n\",\n"}) {
    reports.emplace_back(corner, corner);
  }
  for (const auto& [name, report] : reports) {
    SCOPED_TRACE(name);
    const std::string expected = PlacesFieldByField(report);
    EXPECT_EQ(ReadPlaces(report, 1, 0), expected);
    for (const int threads : kThreads) {
      for (const std::size_t piece : kPieceBytes) {
        EXPECT_EQ(ReadPlaces(report, threads, piece), expected)
            << threads << " threads, pieces of " << piece;
      }
    }
  }
}

// The reader's own table of corners, read in pieces of every small size.
TEST(ReportReaderTest, TheReadersCornersInPieces) {
  const std::string corners[] = {
      "a\r\n\r\nb\r\n", "a\r\rb\r", "a\r\n\nb",          "   \r\n",          "\"x\"\r\ny",
      "\"x\"  , y",     "a,\n",     "\"line\r\nbreak\"", "a\r\n  ",          "\xEF\xBB\xBF",
      "\xEF\xBB",       "\"\"",     "\"x\"tail,y\n",     "say \"hi\" now,x", "\r",
  };
  for (const std::string& report : corners) {
    const std::string alone = Read(report, {1, 0});
    EXPECT_EQ(alone, ReadFieldByField(report)) << report;
    for (const std::size_t piece : {1, 2, 3}) {
      EXPECT_EQ(Read(report, {4, piece}), alone) << report << ", pieces of " << piece;
    }
  }
}

// The fields that reading `source` field by field delivers, and the code of the
// failure that ends it (0 for none).
std::pair<std::string, int> FieldByFieldUntilFailure(files::ByteSource& source) {
  std::string out;
  try {
    FieldReader reader(source);
    std::u16string field;
    while (!reader.AtEnd()) {
      reader.NextField(field);
      out += "[" + codepage::ToUtf8(field) + "]";
    }
  } catch (const Failure& failure) {
    return {out, failure.code()};
  }
  return {out, 0};
}

// The entries ReadReport keeps of `source`, and the code of the failure it raises.
std::pair<std::string, int> ReadUntilFailure(files::ByteSource& source,
                                             const ReadOptions& options) {
  LineList lines;
  try {
    ReadReport(source, lines, nullptr, options);
  } catch (const Failure& failure) {
    return {Dump(lines), failure.code()};
  }
  return {Dump(lines), 0};
}

// A medium that fails half way: the list keeps exactly what reading field by field
// keeps, wherever the failure falls, and the failure's code comes out.
TEST(ReportReaderTest, AFailureHalfWayKeepsWhatReadingFieldByFieldKeeps) {
  const std::string report = Reports()[0].second;
  for (std::size_t read = 1; read <= report.size() + 1; ++read) {
    files::MemoryFileSystem memory;
    memory.AddFile(u"rel.txt", report, /*chunk=*/1);
    std::pair<std::string, int> by_field;
    {
      files::FailingFileSystem failing(memory);
      failing.Fail(files::FailingFileSystem::Operation::kRead, static_cast<int>(read), 4321);
      by_field = FieldByFieldUntilFailure(*failing.OpenForReading(u"rel.txt"));
    }
    for (const ReadOptions& options : {ReadOptions{1, 0}, ReadOptions{4, 1}, ReadOptions{3, 7}}) {
      files::FailingFileSystem failing(memory);
      failing.Fail(files::FailingFileSystem::Operation::kRead, static_cast<int>(read), 4321);
      EXPECT_EQ(ReadUntilFailure(*failing.OpenForReading(u"rel.txt"), options), by_field)
          << "read " << read << " fails, " << options.threads << " threads, pieces of "
          << options.piece_bytes;
    }
  }
}

// The same for reads side by side at offsets: a read failing at any byte keeps
// what reading field by field keeps up to that byte, and its code comes out,
// whichever stretch of the medium it falls in and whatever the threads.
TEST(ReportReaderTest, AReadFailingAtEveryByteKeepsWhatReadingFieldByFieldKeeps) {
  const std::string report = Reports()[0].second;
  files::MemoryFileSystem memory;
  memory.AddFile(u"rel.txt", report);
  for (std::size_t byte = 0; byte <= report.size(); ++byte) {
    std::pair<std::string, int> by_field;
    {
      files::FailingFileSystem failing(memory);
      failing.FailReadAtByte(byte, 4321);
      by_field = FieldByFieldUntilFailure(*failing.OpenForReading(u"rel.txt"));
    }
    for (const ReadOptions& options :
         {ReadOptions{1, 0}, ReadOptions{2, 0, nullptr, 1}, ReadOptions{4, 1, nullptr, 7},
          ReadOptions{3, 64, nullptr, 64}, ReadOptions{8, 0, nullptr, 0}}) {
      files::FailingFileSystem failing(memory);
      failing.FailReadAtByte(byte, 4321);
      const auto source = failing.OpenForReading(u"rel.txt");
      ASSERT_TRUE(source->ReadsAt());
      EXPECT_EQ(ReadUntilFailure(*source, options), by_field)
          << "byte " << byte << " fails, " << options.threads << " threads, read "
          << options.stretch_bytes << " at a time";
    }
  }
}

// A report file cut short after it was opened did not deliver the report it held:
// error 57 at every thread count, with what reading it in turn would have kept.
TEST(ReportReaderTest, AReportFileCutShortIsAReadFailureAtEveryThreadCount) {
  std::string report;
  while (report.size() < (std::size_t{3} << 20)) report += Reports()[1].second;
  testing::ScopedTempDir dir;
  std::string expected;
  for (const ReadOptions& options :
       {ReadOptions{1, 0}, ReadOptions{2, 0}, ReadOptions{3, 0, nullptr, 4096}, ReadOptions{8, 0},
        ReadOptions{15, 0, nullptr, 100000}}) {
    const std::string path = dir.WriteFile("r.txt", report);
    const std::unique_ptr<files::ByteSource> source =
        files::RealFileSystem().OpenForReading(codepage::FromUtf8(path));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(report.size() / 2)), 0);
    const auto [entries, code] = ReadUntilFailure(*source, options);
    EXPECT_EQ(code, failure_code::kIoError) << options.threads << " threads";
    if (options.threads == 1) expected = entries;
    EXPECT_EQ(entries, expected) << options.threads << " threads";
    EXPECT_NE(entries, "");
  }
}

}  // namespace
}  // namespace brumo01
