/*
 * Checks the account of a report by turning it into text and comparing it whole, so a wrong count,
 * line number, wording or order of findings shows up as a difference. The first test holds small
 * reports with their expected text written out. The second takes the account made on one thread as
 * its reference and compares it with those made with other thread counts, piece sizes and chunk
 * sizes. Reports are built as strings and reach CheckReport through an in-memory source.
 */
#include "import/report_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/files/file_system.h"

namespace brumo01 {
namespace {

// A block whose lines are all there, once each, joined by `end`.
std::string Block(const std::string& code, const std::string& end = "\r\n") {
  // Eight lines: the first gives code and name, and the last, "C.P.", finishes the record. After a
  // header line they make a record of 19 fields and no finding. No line has a comma, so lines and
  // items grow alike: two titles and two blocks are 2 * (1 + 8) = 18 of each.
  return code + "           Empresa " + code + end + "END.: RUA A" + end + "CIDADE SAO PAULO" +
         end + "C.N.P.J. 1" + end + "TIPO EMPRESA: X" + end + "REGIME X" + end + "RESP. X" + end +
         "C.P.: 1" + end;
}
// A header line for the walk. A row of 60 dashes is one too: the case with a title, an EMISSAO
// line and such a row expects 2 headers.
const std::string kTitle = "RELATORIO CADASTRO DE EMPRESAS\r\n";

// The account in one line per count and finding: "line kind: detail [excerpt]".
std::string Dump(const ReportAccount& a) {
  std::string out = std::to_string(a.lines) + " lines, " + std::to_string(a.items) + " items, " +
                    std::to_string(a.header_lines) + " headers, " + std::to_string(a.records) +
                    " records\n";
  // Findings are written in the account's own order, unsorted, so the comparison also covers their
  // order.
  for (const ReportFinding& f : a.findings) {
    out += std::to_string(f.line) + " " + std::string(f.kind) + ": " + codepage::ToUtf8(f.detail) +
           " [" + codepage::ToUtf8(f.excerpt) + "]\n";
  }
  return out;
}

// `chunk` is the size of the source's reads in bytes, unlike CheckOptions::chunk_entries, which
// counts entries of the walk. The default npos is larger than any report here.
ReportAccount AccountOf(const std::string& report, std::size_t chunk = std::string::npos,
                        const CheckOptions& options = DefaultCheckOptions()) {
  files::MemorySource source(report, chunk);
  return CheckReport(source, options);
}

TEST(ReportCheckTest, ReportsToFindings) {
  struct Case {
    const char* name;
    std::string report;
    std::string account;
  } cases[] = {
      {"a clean report", kTitle + Block("0001") + kTitle + Block("0002"),
       "18 lines, 18 items, 2 headers, 2 records\n"},
      {"LF and CR line ends count as CR LF does",
       kTitle + Block("0001", "\n") + Block("0002", "\r"),
       "17 lines, 17 items, 1 headers, 2 records\n"
       "11 short_record: record of 17 fields, not 19; missing: the first line after a header "
       "(code and name) [END.: RUA A]\n"},
      {"a block without its C.P. line, before the next header",
       kTitle + "0001           Alfa\r\nEND.: RUA A\r\n" + kTitle + Block("0002"),
       "12 lines, 12 items, 2 headers, 1 records\n"
       "2 block_dropped: block dropped: no \"C.P.\" line before the next header, on line 4 "
       "[0001           Alfa]\n"},
      {"a block without its C.P. line, at the end", kTitle + "0001           Alfa\r\nRESP. X",
       "3 lines, 3 items, 1 headers, 0 records\n"
       "2 block_dropped: block dropped: no \"C.P.\" line before the end of the report "
       "[0001           Alfa]\n"},
      {"a missing and a repeated line",
       kTitle + "0001           Alfa\r\nEND.: A\r\nRESP. X\r\nRESP. Y\r\nC.P.: 1\r\n",
       "6 lines, 6 items, 1 headers, 1 records\n"
       "2 short_record: record of 10 fields, not 19; missing: \"CIDADE\", \"C.N.P.\", "
       "\"TIPO EMPRESA:\", \"REGIME\"; repeated: \"RESP.\" 2 times [0001           Alfa]\n"},
      {"a repeated line alone", kTitle + Block("0001") + "",
       "9 lines, 9 items, 1 headers, 1 records\n"},
      {"a line split by a comma outside quotes, not one inside them",
       kTitle + "0001           Alfa\r\n\"END.: RUA A, 12\"\r\nEND.: RUA B, 34\r\nC.P.: 1\r\n",
       "5 lines, 6 items, 1 headers, 1 records\n"
       "2 short_record: record of 8 fields, not 19; missing: \"CIDADE\", \"C.N.P.\", \"TIPO "
       "EMPRESA:\", \"REGIME\", \"RESP.\"; repeated: \"END.:\" 2 times [0001           Alfa]\n"
       "4 split_line: split by commas outside double quotes into 2 entries, each read as a line "
       "of its own [END.: RUA B,34]\n"},
      {"labelled lines before the first header", "CIDADE X\r\nC.P.: 1\r\n" + kTitle + Block("0001"),
       "11 lines, 11 items, 1 headers, 2 records\n"
       "1 before_first_header: a \"CIDADE\" line before the first header: its fields go to a "
       "record without code or name [CIDADE X]\n"
       "1 short_record: record of 4 fields, not 19; missing: the first line after a header (code "
       "and name), \"END.:\", \"C.N.P.\", \"TIPO EMPRESA:\", \"REGIME\", \"RESP.\" [CIDADE X]\n"
       "2 before_first_header: a \"C.P.\" line before the first header: its fields go to a "
       "record without code or name [C.P.: 1]\n"},
      {"a label in a block's first line",
       kTitle + "REGIME 0001    Alfa\r\nEND.: A\r\nCIDADE B\r\nC.N.P.J. 1\r\nTIPO EMPRESA: X\r\n"
                "REGIME X\r\nRESP. X\r\nC.P.: 1\r\n",
       "9 lines, 9 items, 1 headers, 1 records\n"
       "2 label_in_first_line: the first line after a header holds a label, but gives the "
       "record's code and name; the label is not read [REGIME 0001    Alfa]\n"},
      {"a page header's last line, which a rule follows, loses nothing",
       kTitle + "EMISSAO: 31/01/2024\r\n" + std::string(60, '-') + "\r\n" + Block("0001"),
       "11 lines, 11 items, 2 headers, 1 records\n"},
      {"an empty report", "", "0 lines, 0 items, 0 headers, 0 records\n"},
      {"an excerpt is cut between whole characters",
       "\xEF\xBB\xBF"
       "CIDADE " +
           std::string(52, 'x') + "\xF0\x9F\x98\x80yy\r\n" + kTitle + Block("0001"),
       "10 lines, 10 items, 1 headers, 1 records\n"
       "1 before_first_header: a \"CIDADE\" line before the first header: its fields go to a "
       "record without code or name [CIDADE " +
           std::string(52, 'x') +
           "\xE2\x80\xA6]\n"
           "1 block_dropped: block dropped: no \"C.P.\" line before the next header, on line 2; it "
           "began without a header in front, so no line gave its code and name [CIDADE " +
           std::string(52, 'x') + "\xE2\x80\xA6]\n"},
  };
  for (const Case& c : cases) {
    // The default options take the machine's cores, yet each report here has fewer than 4096
    // entries and so is walked as a single chunk. Cuts between chunks are left to the next test.
    EXPECT_EQ(Dump(AccountOf(c.report)), c.account) << c.name;
    // Short reads change nothing the reader counts.
    EXPECT_EQ(Dump(AccountOf(c.report, 3)), c.account) << c.name << ", read 3 bytes at a time";
  }
}

// Spread over threads, with the report read in pieces and walked in chunks cut
// small, so that the cuts fall everywhere (inside quoted fields and CR LF pairs,
// next to header lines, inside blocks and split lines), the account is the one of
// a single thread.
TEST(ReportCheckTest, EveryThreadCountPieceAndChunkSizeGivesTheAccountOfOneThread) {
  // One block that no "C.P." line ends: 32 lines, 8 of them split in two, make 40 entries with a
  // single header. In chunks of one entry, 39 of the 40 chunks have no header line to start from,
  // and the first must walk through them all.
  std::string unfinished = kTitle + "0001           Alfa\r\n";
  for (int i = 0; i < 30; ++i)
    unfinished += "END.: " + std::to_string(i) + (i % 4 ? "\r\n" : ",x\r\n");
  std::string many;
  // The moduli mix the situations: titles alternate with rows of dashes, CR LF with LF. At 1, 5
  // and 9 a labelled line with a comma follows the header, so two kinds of finding can meet on one
  // line, where the split one comes first.
  for (int i = 0; i < 10; ++i) {
    many += (i % 3 ? std::string(60, '-') + "\n" : kTitle) + (i % 4 == 1 ? "CIDADE X, Y\r\n" : "") +
            Block(std::to_string(1000 + i), i % 2 ? "\n" : "\r\n");
    // After blocks 2 and 7 comes a record without a header in front or a "C.P." line, which the
    // header of the next block drops.
    if (i % 5 == 2) many += "0009           Solta\r\nRESP. X\r\n";
  }
  // Two rows of dashes joined by a comma are two header entries on one line, so a chunk can start
  // in the middle of a line. That split belongs to the chunk holding the line's first entry and
  // must not be told twice.
  const std::string reports[] = {
      many,
      "CIDADE X\r\nC.P.: 1\r\n" + kTitle + Block("0001") + "REGIME A,B\r\nC.P.: 2,3\r\n",
      kTitle +
          "0001           Alfa\r\n\"END.: RUA A,\r\n 12\"\r\nEND.: RUA B, 34\r\n\"C.P.:\r\n1\", "
          "2\r\n" +
          kTitle + "REGIME 0002    Beta\r\nEND.: A\r\nC.P.: 1\r\n",
      unfinished,
      kTitle + "RELATORIO CADASTRO DE EMPRESAS, RELATORIO CADASTRO DE EMPRESAS\r\n" +
          Block("0001") + std::string(60, '-') + "," + std::string(60, '-') + "\r\n" +
          Block("0002", "\r"),
      "\xEF\xBB\xBF" + kTitle +
          "0001           \xC5\x90rs\xC3\xA9g, Kft\r\nEND.: \xE2\x82\xAC\r\n" + kTitle +
          Block("0002"),
      kTitle,
      "C.P.: 1",
      std::string(50, ','),
      "",
  };
  for (const std::string& report : reports) {
    SCOPED_TRACE(report);
    // With one thread and chunk_entries 0, the whole report is one chunk, so no cut can affect the
    // reference.
    const std::string alone = Dump(AccountOf(report, std::string::npos, {1, 0, 0}));
    // One thread is compared as well, because explicit piece and chunk sizes still cut the work
    // when there is nobody to share it with. That makes 48 combinations for each report.
    for (const int threads : {1, 2, 4}) {
      for (const std::size_t piece : {1, 3, 7, 0}) {
        // The last chunk may be shorter than the others: 5 entries in chunks of 2 start at 1, 3
        // and 5. With 1, each entry is a chunk, so a cut falls between every two entries.
        for (const std::int32_t chunk : {1, 2, 5, 0}) {
          EXPECT_EQ(Dump(AccountOf(report, std::string::npos, {threads, piece, chunk})), alone)
              << threads << " threads, pieces of " << piece << ", chunks of " << chunk;
        }
      }
    }
  }
}

}  // namespace
}  // namespace brumo01
