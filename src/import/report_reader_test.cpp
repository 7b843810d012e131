// The import spread over threads must be the import on one thread: the same
// entries of colLinhas, and the same host calls in the same order, whatever the
// number of threads and wherever the pieces and chunks are cut. Pieces and chunks
// are forced small here, so that on small reports the cuts fall everywhere and the
// paths that read a piece again run.
#include "import/report_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/memory_host.h"
#include "import/field_reader.h"
#include "import/line_list.h"
#include "import/report_converter.h"
#include "platform/failure/failure.h"
#include "platform/files/file_system.h"
#include "platform/files/path.h"

namespace brumo01 {
namespace {

constexpr int kThreads[] = {2, 3, 8};
constexpr std::size_t kPieceBytes[] = {1, 2, 3, 7, 64, 0};
constexpr std::int32_t kChunkEntries[] = {1, 2, 5, 0};

// A report line with each text starting at its 1-based column.
std::string Cols(std::initializer_list<std::pair<std::size_t, std::string_view>> parts) {
  std::string line;
  for (const auto& [column, text] : parts) {
    if (line.size() < column - 1) line.resize(column - 1, ' ');
    line.replace(column - 1, text.size(), text);
  }
  return line;
}

const std::string kTitle = "      RELATORIO CADASTRO DE EMPRESAS          PAG. 1";
const std::string kRule(70, '-');

// A company block: its first line and its labelled lines, `eol` after each.
std::string Block(std::string_view code, std::string_view name, std::string_view eol,
                  bool finished = true) {
  std::string block = Cols({{1, code}, {16, name}});
  block += eol;
  block += Cols({{1, "END.:"}, {6, "RUA DAS FLORES 12"}, {82, "BAIR.:"}, {88, "CENTRO"}});
  block += eol;
  block += Cols({{1, "CIDADE"}, {16, "S\xC3O PAULO"}, {82, "UF:"}, {88, "SP"}});
  block += eol;
  block += Cols({{1, "RESP.:"}, {7, "MARIA"}, {90, "123.456.789-00"}});
  block += eol;
  if (finished) {
    block += Cols({{1, "C.P.:"}, {8, "01234-000"}, {47, "contato@x.com.br"}});
    block += eol;
  }
  return block;
}

// Reports whose pieces and chunks, cut small, fall where the split must take care.
std::vector<std::pair<std::string, std::string>> Reports() {
  std::string many;
  for (int i = 0; i < 12; ++i) {
    many += (i % 3 == 0 ? kTitle : kRule) + "\r\n";
    many += Block(std::to_string(1000 + i), i % 2 ? "ALFA LTDA" : "BETA, FILHOS", "\r\n", i != 7);
  }
  std::string unfinished = kTitle + "\n" + Block("0001", "ALFA", "\n", false);
  for (int i = 0; i < 40; ++i) unfinished += Cols({{1, "END.:"}, {6, std::to_string(i)}}) + "\n";
  unfinished += kRule + "\n" + Block("0002", "BETA", "\n");
  return {
      {"quoted fields holding line ends and commas",
       kTitle + "\n\"0001           ALFA\nLTDA, ME\"\n" + Block("0002", "B", "\n") +
           "\"a\r\nb\r\n\r\nc, d\"  ,\"e\nf\"\n" + kRule + "\n\"\n\n\n\"x\n" +
           Block("0003", "C", "\n")},
      {"CR LF pairs, lone CRs and LFs", many + "x\rC.P.: 1\r\r\n\n\r"},
      {"header lines next to each other and to the blocks",
       kTitle + "\n" + kRule + "\n" + kTitle + "\n" + Block("0001", "A", "\n") + kRule + "\n" +
           kRule + "\n" + Block("0002", "B", "\n") + kTitle},
      {"a block that never finishes across many cuts", unfinished},
      {"one line", kTitle},
      {"one line of commas", std::string(300, ',')},
      {"one line of commas in and out of quotes",
       "a,\"b,c,d,e\",f,,\"g,,h\"  ,i,\"j,k,l,m,n,o,p\",q,\"r\"s,t\"u,v\",w" +
           std::string(20, ',')},
      {"one quoted line that never closes", "\"" + kTitle + "\n" + Block("0001", "A", "\n")},
      {"line ends only", std::string(200, '\n')},
      {"spaces after the last line end", kTitle + "\n" + Block("1", "A", "\n") + "   "},
      {"labelled lines before any header",
       Block("0001", "A", "\n") + kTitle + "\n" + Block("0002", "B", "\n")},
      {"UTF-8 with characters outside the code page",
       "\xEF\xBB\xBF" + kTitle +
           "\n0001           \xC5\x90rs\xC3\xA9g Kft\nC.P.: 1  \xE2\x82\xAC\n" + kRule +
           "\n0002           Gy\xC5\x91r\n\"C.P.: \xC5\x90,\n2\"\n"},
      {"empty", ""},
  };
}

// The list as text: every entry, and which are kept as UTF-16.
std::string Dump(const LineList& lines) {
  std::string out;
  for (std::int32_t i = 1; i <= lines.Count(); ++i) {
    out += (lines.StoredItem(i).wide ? "{" : "[") + files::ToUtf8(lines.Item(i)) + "]";
  }
  return out;
}

// The fields as the field reader reads them from the medium, field by field.
std::string ReadFieldByField(const std::string& report) {
  files::MemorySource source(report, 5);
  FieldReader reader(source);
  std::string out;
  std::u16string field;
  while (!reader.AtEnd()) {
    reader.NextField(field);
    out += "[" + files::ToUtf8(field) + "]";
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
        EXPECT_EQ(Read(report, {threads, piece}), alone)
            << threads << " threads, pieces of " << piece;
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
  EXPECT_EQ(places.entries.size(), static_cast<std::size_t>(lines.Count()));
  std::string out;
  for (std::size_t i = 0; i < places.entries.size(); ++i) {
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

// A medium that fails half way: the list keeps exactly what reading field by field
// keeps, wherever the failure falls, and the failure's code comes out.
TEST(ReportReaderTest, AFailureHalfWayKeepsWhatReadingFieldByFieldKeeps) {
  const std::string report = Reports()[0].second;
  for (std::size_t read = 1; read <= report.size() + 1; ++read) {
    files::MemoryFileSystem memory;
    memory.AddFile(u"rel.txt", report, /*chunk=*/1);
    std::string by_field;
    int by_field_code = 0;
    {
      files::FailingFileSystem failing(memory);
      failing.Fail(files::FailingFileSystem::Operation::kRead, static_cast<int>(read), 4321);
      const auto source = failing.OpenForReading(u"rel.txt");
      try {
        FieldReader reader(*source);
        std::u16string field;
        while (!reader.AtEnd()) {
          reader.NextField(field);
          by_field += "[" + files::ToUtf8(field) + "]";
        }
      } catch (const Failure& failure) {
        by_field_code = failure.code();
      }
    }
    for (const ReadOptions& options : {ReadOptions{1, 0}, ReadOptions{4, 1}, ReadOptions{3, 7}}) {
      files::FailingFileSystem failing(memory);
      failing.Fail(files::FailingFileSystem::Operation::kRead, static_cast<int>(read), 4321);
      const auto source = failing.OpenForReading(u"rel.txt");
      LineList lines;
      int code = 0;
      try {
        ReadReport(*source, lines, nullptr, options);
      } catch (const Failure& failure) {
        code = failure.code();
      }
      EXPECT_EQ(Dump(lines), by_field) << "read " << read << " fails, " << options.threads
                                       << " threads, pieces of " << options.piece_bytes;
      EXPECT_EQ(code, by_field_code) << "read " << read;
    }
  }
}

// What the host sees of a conversion: each call on the text area and each word of
// progress, in order, and the text area at the end.
class Recorder final : public MemoryHost, public ProgressObserver {
 public:
  Text ReadValue(Element element) override {
    if (element == Element::kTxtBuffer) log += "R ";
    return MemoryHost::ReadValue(element);
  }
  void WriteValue(Element element, Text value) override {
    if (element == Element::kTxtBuffer) log += "W" + std::to_string(value.size()) + " ";
    MemoryHost::WriteValue(element, std::move(value));
  }
  void OnReading(std::uint64_t, std::uint64_t) noexcept override {}
  void OnConverting(std::uint64_t walked, std::uint64_t count,
                    std::uint64_t records) noexcept override {
    log += "P" + std::to_string(walked) + "/" + std::to_string(count) + "/" +
           std::to_string(records) + " ";
  }
  std::string log;
};

// The host calls of converting `lines` into a text area holding "antes<br>", the
// `fail`th write failing (0: none).
std::string Convert(const LineList& lines, const ConvertOptions& options, int fail) {
  Recorder host;
  host.set_value(Element::kTxtBuffer, u"antes<br>");
  if (fail > 0) host.FailWrite(Element::kTxtBuffer, fail, 99);
  std::string outcome;
  try {
    ConvertReport(lines, host, &host, options);
  } catch (const Failure& failure) {
    outcome = "failed " + std::to_string(failure.code()) + " ";
  }
  return outcome + host.log + "\n" + files::ToUtf8(host.value(Element::kTxtBuffer));
}

TEST(ReportReaderTest, EveryThreadCountAndChunkSizeMakesTheHostCallsOfOneThread) {
  for (const auto& [name, report] : Reports()) {
    SCOPED_TRACE(name);
    files::MemorySource source(report);
    LineList lines;
    ReadReport(source, lines, nullptr, {1, 0});
    for (const int fail : {0, 1, 2, 5}) {
      const std::string alone = Convert(lines, {1, 0}, fail);
      for (const int threads : kThreads) {
        for (const std::int32_t chunk : kChunkEntries) {
          EXPECT_EQ(Convert(lines, {threads, chunk}, fail), alone)
              << threads << " threads, chunks of " << chunk << ", write " << fail << " fails";
        }
      }
    }
  }
}

// Past 65536 entries the walk tells its progress on the way: the words of progress
// fall between the same host calls however the walk is spread.
TEST(ReportReaderTest, ProgressFallsBetweenTheSameHostCalls) {
  std::string report;
  for (int i = 0; i < 200000; ++i) {
    report += i % 5 == 0 ? "RELATORIO CADASTRO DE EMPRESAS\n0001 A\nEND.: x\n"
                         : "C.P.: " + std::to_string(i) + "\n";
  }
  files::MemorySource source(report);
  LineList lines;
  ReadReport(source, lines, nullptr, {4, 0});
  ASSERT_GT(lines.Count(), 3 * 65536);
  const std::string alone = Convert(lines, {1, 0}, 0);
  EXPECT_EQ(Convert(lines, {4, 0}, 0), alone);
  EXPECT_EQ(Convert(lines, {8, 1000}, 0), alone);
  EXPECT_EQ(Convert(lines, {3, 65536}, 1000), Convert(lines, {1, 0}, 1000));
}

}  // namespace
}  // namespace brumo01
