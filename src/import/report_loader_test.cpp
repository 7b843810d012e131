/*
 * Fires the page's change event for a chosen report and checks what it leaves behind: the messages
 * shown, the file name field, the list of fields and the text area. `Import` runs one event on a
 * page seeded with old values, so that what was left alone can be told from what was emptied, and
 * returns an `Outcome`. Tests that need a second import, another file system, an observer or a
 * memory limit build the page themselves. In each case the host is bound and the upload value set
 * before the event, which has done all its work when it returns.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/memory_host.h"
#include "page/varzel01.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/file_system.h"
#include "testing/as_ordinary_user.h"
#include "testing/sanitizers.h"
#include "testing/temp_dir.h"

namespace brumo01 {
namespace {

using codepage::FromUtf8;
using codepage::ToUtf8;

// The iterator's own descriptor is counted too, equally in every call, so only the difference
// between two counts means anything.
int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++n;
  }
  return n;
}

// Three lines without a comma or a quote make three fields, and the three together make one
// record. The blanks before the title do not reach the list: its field is expected without them.
const std::string kReport =
    "      RELATORIO CADASTRO DE EMPRESAS\r\n"
    "0001           Alfa Ltda\r\n"
    "C.P.:  01000-000                        EMAIL:contato@alfa.com.br\r\n";
const std::u16string kRecord = u"0001,Alfa Ltda,01000-000,contato@alfa.com.br<br>";

// The state after one event, in UTF-8, so that a failed comparison prints readable text.
struct Outcome {
  std::vector<std::string> messages;
  std::string nomearq;
  std::vector<std::string> lines;
  std::string buffer;
};

// Brackets around each value make blanks visible: "nomearq: [   ]" is a field of three blanks,
// while "lines:" with nothing after it is an empty list.
std::string Dump(const Outcome& o) {
  std::string out = "messages:";
  for (const auto& m : o.messages) out += " [" + m + "]";
  out += "\nnomearq: [" + o.nomearq + "]\nlines:";
  for (const auto& l : o.lines) out += " [" + l + "]";
  return out + "\nbuffer: [" + o.buffer + "]";
}

// Imports `upload` on a page whose list and fields hold an earlier import's values.
Outcome Import(const std::u16string& upload, MemoryHost& host) {
  varzel01 page;
  page.Bind(&host);
  page.colLinhas().Add(u"velho 1");
  page.colLinhas().Add(u"velho 2");
  host.set_value(Element::kTxtNomearq, u"anterior.txt");
  host.set_value(Element::kTxtBuffer, u"r0<br>");
  host.set_value(Element::kFUpldVarzel, upload);
  // Counted once the page is set up and just before the event, so that a difference afterwards
  // comes from the import alone, whether it succeeded or failed.
  const int fds = OpenDescriptors();
  const std::optional<bool> result = page.OnEvent(EventSource::kFUpldVarzel, kDispidChange);
  EXPECT_EQ(result, std::optional<bool>(false));
  EXPECT_EQ(OpenDescriptors(), fds) << "a file was left open";
  Outcome o;
  for (const auto& m : host.messages) {
    EXPECT_EQ(m.style, 16);
    EXPECT_EQ(m.title, u"varzel");
    o.messages.push_back(ToUtf8(m.text));
  }
  o.nomearq = ToUtf8(host.value(Element::kTxtNomearq));
  // The list counts from 1, so the last item is at Count() itself.
  for (std::int32_t i = 1; i <= page.colLinhas().Count(); ++i) {
    o.lines.push_back(ToUtf8(page.colLinhas().Item(i)));
  }
  o.buffer = ToUtf8(host.value(Element::kTxtBuffer));
  return o;
}

TEST(ReportLoaderTest, FailureTable) {
  testing::ScopedTempDir dir;
  const std::string report = dir.WriteFile("rel.txt", kReport);
  // A report of no bytes is not a failure: no message is shown, the old fields are gone all the
  // same and the text area stays as it was.
  const std::string empty = dir.WriteFile("vazio.txt", "");
  ::setenv("BRUMO01_DRIVES", ("C=" + dir.path().string()).c_str(), 1);
  const std::string old_lines = "[velho 1] [velho 2]";
  const std::string record = ToUtf8(kRecord);
  // Only the empty upload keeps the old file name and fields. Every other case has passed the
  // point where the name is copied and the list emptied, so its old fields are gone even when the
  // open fails. /proc/self/mem does open and fails at the read, hence 57 and not an open's code.
  struct Case {
    std::string upload;
    std::string dump;
  } cases[] = {
      {"", "messages: [Caminho inválido!]\nnomearq: [anterior.txt]\nlines: " + old_lines +
               "\nbuffer: [r0<br>]"},
      {"   ",
       "messages: [Erro ao abrir o arquivo! Erro: 53]\nnomearq: [   ]\nlines:\nbuffer: [r0<br>]"},
      {dir.Join("nada/rel.txt"), "messages: [Arquivo inválido!]\nnomearq: [" +
                                     dir.Join("nada/rel.txt") + "]\nlines:\nbuffer: [r0<br>]"},
      {"Q:\\rel.txt",
       "messages: [Arquivo inválido!]\nnomearq: [Q:\\rel.txt]\nlines:\nbuffer: [r0<br>]"},
      {dir.Join("falta.txt"), "messages: [Erro ao abrir o arquivo! Erro: 53]\nnomearq: [" +
                                  dir.Join("falta.txt") + "]\nlines:\nbuffer: [r0<br>]"},
      {dir.path().string(), "messages: [Erro ao abrir o arquivo! Erro: 75]\nnomearq: [" +
                                dir.path().string() + "]\nlines:\nbuffer: [r0<br>]"},
      {"/proc/self/mem",
       "messages: [Erro ao abrir o arquivo! Erro: 57]\nnomearq: [/proc/self/mem]\nlines:\nbuffer: "
       "[r0<br>]"},
      {empty, "messages:\nnomearq: [" + empty + "]\nlines:\nbuffer: [r0<br>]"},
      {"C:\\rel.txt",
       "messages:\nnomearq: [C:\\rel.txt]\nlines: [RELATORIO CADASTRO DE EMPRESAS] [0001           "
       "Alfa Ltda] [C.P.:  01000-000                        EMAIL:contato@alfa.com.br]"
       "\nbuffer: [r0<br>" +
           record + "]"},
  };
  // A fresh host for each case, so that messages and text do not carry over from the one before.
  for (const Case& c : cases) {
    MemoryHost host;
    EXPECT_EQ(Dump(Import(FromUtf8(c.upload), host)), c.dump) << "upload: " << c.upload;
  }
  ::unsetenv("BRUMO01_DRIVES");
}

// Root opens every file, so the refusal is seen from a child that has given up root.
TEST(ReportLoaderTest, UnreadableFileShowsItsCode) {
  testing::ScopedTempDir dir;
  const std::string report = dir.WriteFile("rel.txt", kReport);
  testing::OpenToAll(dir.path());
  ::chmod(report.c_str(), 0200);
  // The child's verdict comes back as a status, 0 for the expected outcome, and the parent asserts
  // on that.
  const int status = testing::AsOrdinaryUser([&] {
    MemoryHost host;
    const Outcome o = Import(FromUtf8(report), host);
    return o.messages == std::vector<std::string>{"Erro ao abrir o arquivo! Erro: 70"} &&
                   o.lines.empty()
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0);
}

// A report larger than the memory left is a failure the loader reports with its
// code, not a crash. The sanitizer's allocator aborts instead of failing, so the
// case runs in the plain builds only.
TEST(ReportLoaderTest, RunningOutOfMemoryIsReported) {
#if defined(BRUMO01_UNDER_ASAN) || defined(BRUMO01_UNDER_TSAN)
  GTEST_SKIP() << "the sanitizer's allocator ends the process when memory runs out";
#else
  testing::ScopedTempDir dir;
  const std::string report = dir.WriteFile("grande.txt", std::string(std::size_t{96} << 20, 'x'));
  // The lowered limit would hold for the rest of the process, so it is set in a child, away from
  // the other tests.
  const int status = testing::InChild([&] {
    MemoryHost host;
    varzel01 page;
    page.Bind(&host);
    host.set_value(Element::kFUpldVarzel, FromUtf8(report));
    // Room for what the process holds now and a little more, not for the report.
    struct rlimit limit;
    ::getrlimit(RLIMIT_DATA, &limit);
    // Measured in the child just before the limit is set: a fixed limit could already be below
    // what the process holds.
    std::size_t in_use = 0;
    {
      std::ifstream statm("/proc/self/statm");
      std::size_t pages = 0;
      // Each read overwrites `pages`, so the sixth value is the one that stays.
      statm >> pages >> pages >> pages >> pages >> pages >> pages;  // the sixth: data + stack
      in_use = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    }
    // 32 MiB above the present use: enough for the page and its message, but not for the reader's
    // single block of 96 MiB and one byte. Only the soft limit is lowered.
    limit.rlim_cur = in_use + (std::size_t{32} << 20);
    // 2 tells a limit that could not be set from a wrong outcome, which is 1.
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) return 2;
    page.OnEvent(EventSource::kFUpldVarzel, kDispidChange);
    return host.messages.size() == 1 && host.messages[0].text == u"Erro ao abrir o arquivo! Erro: 7"
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0);
#endif
}

// The conversion runs inside the loader's own try, so its failure is shown like one of the open.
// Two copies of the report give six fields and two records: the first write succeeds, the second
// fails with 4242, and neither the fields nor the first record is taken back.
TEST(ReportLoaderTest, AConverterFailureKeepsTheFieldsAndWrittenRecords) {
  testing::ScopedTempDir dir;
  const std::string report = dir.WriteFile("rel.txt", kReport + kReport);
  MemoryHost host;
  host.FailWrite(Element::kTxtBuffer, 2, 4242);
  const Outcome o = Import(FromUtf8(report), host);
  EXPECT_EQ(o.messages, std::vector<std::string>{"Erro ao abrir o arquivo! Erro: 4242"});
  EXPECT_EQ(o.lines.size(), 6u);
  EXPECT_EQ(o.buffer, "r0<br>" + ToUtf8(kRecord));
}

TEST(ReportLoaderTest, TwoImportsAccumulateRecordsButNotFields) {
  testing::ScopedTempDir dir;
  const std::string first = dir.WriteFile("a.txt", kReport);
  // Four fields, since the comma inside the quotes does not split the last one. This record has no
  // e-mail, which leaves its last value empty: "0002,Beta,2,".
  const std::string second = dir.WriteFile(
      "b.txt", "RELATORIO CADASTRO DE EMPRESAS\n0002           Beta\nC.P.:  2\n\"x, y\"\n");
  MemoryHost host;
  varzel01 page;
  page.Bind(&host);
  host.set_value(Element::kFUpldVarzel, FromUtf8(first));
  page.OnEvent(EventSource::kFUpldVarzel, kDispidChange);
  host.set_value(Element::kFUpldVarzel, FromUtf8(second));
  page.OnEvent(EventSource::kFUpldVarzel, kDispidChange);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.value(Element::kTxtBuffer), kRecord + u"0002,Beta,2,<br>");
  ASSERT_EQ(page.colLinhas().Count(), 4);
  EXPECT_EQ(page.colLinhas().Item(4), u"x, y");
  EXPECT_EQ(host.value(Element::kTxtNomearq), FromUtf8(second));
}

// A read that fails half way, in memory: the fields read before it stay, the file
// is closed and the converter is not called.
TEST(ReportLoaderTest, AReadFailureKeepsTheFieldsReadBeforeIt) {
  files::MemoryFileSystem memory;
  // The chunk is one whole copy, so the first read ends exactly where a field ends and the second,
  // which fails, would have brought the other copy. That gives three fields, with no partial
  // fourth.
  memory.AddFile(u"C:\\rel.txt", kReport + kReport, /*chunk=*/kReport.size());
  files::FailingFileSystem failing(memory);
  failing.Fail(files::FailingFileSystem::Operation::kRead, 2, failure_code::kIoError);
  MemoryHost host;
  varzel01 page;
  page.Bind(&host);
  page.SetFileSystem(&failing);
  host.set_value(Element::kFUpldVarzel, u"C:\\rel.txt");
  EXPECT_EQ(page.OnEvent(EventSource::kFUpldVarzel, kDispidChange), std::optional<bool>(false));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, u"Erro ao abrir o arquivo! Erro: 57");
  EXPECT_EQ(page.colLinhas().Count(), 3);
  EXPECT_EQ(host.value(Element::kTxtBuffer), u"");
  EXPECT_EQ(failing.opened, std::vector<std::u16string>{u"C:\\rel.txt"});
}

// A report cut short by another program while it is imported did not deliver what
// it held: a read failure, shown with its code, not a shorter import.
TEST(ReportLoaderTest, AReportCutWhileImportedIsAReadFailure) {
  testing::ScopedTempDir dir;
  // Past the 1 MiB that one read asks for, so that there is still something to read after the
  // first word of progress.
  std::string text;
  while (text.size() < (std::size_t{3} << 20)) text += kReport;
  const std::string report = dir.WriteFile("rel.txt", text);
  struct Cutter : ProgressObserver {
    void OnReading(std::uint64_t bytes_read, std::uint64_t) noexcept override {
      // Cuts once only: truncating to a later, larger count would lengthen the file again. The
      // 1000 bytes leave several whole copies of the report to read even when the first word of
      // progress comes at 0 bytes, as it does when the file is read in stretches side by side.
      if (!cut) ::truncate(path.c_str(), static_cast<off_t>(bytes_read + 1000));
      cut = true;
    }
    void OnConverting(std::uint64_t, std::uint64_t, std::uint64_t) noexcept override {}
    std::string path;
    bool cut = false;
  } cutter;
  cutter.path = report;
  MemoryHost host;
  varzel01 page;
  page.Bind(&host);
  page.SetProgressObserver(&cutter);
  host.set_value(Element::kFUpldVarzel, FromUtf8(report));
  page.OnEvent(EventSource::kFUpldVarzel, kDispidChange);
  // Without the cut the checks below would say nothing about it.
  ASSERT_TRUE(cutter.cut);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, u"Erro ao abrir o arquivo! Erro: 57");
  EXPECT_GT(page.colLinhas().Count(), 0) << "the fields read before it stay";
  EXPECT_EQ(host.value(Element::kTxtBuffer), u"") << "the converter is not called";
}

// The observer hears the reading block by block and the conversion to its end.
TEST(ReportLoaderTest, ProgressIsObserved) {
  // Keeps the latest numbers heard, which after the event are the final ones.
  struct Recorder : ProgressObserver {
    void OnReading(std::uint64_t bytes_read, std::uint64_t fields) noexcept override {
      EXPECT_GE(bytes_read, bytes) << "progress never goes back";
      bytes = bytes_read;
      fields_read = fields;
    }
    void OnConverting(std::uint64_t walked_now, std::uint64_t count,
                      std::uint64_t records_now) noexcept override {
      // Holds because the reader's last word, sent once the list has its entries, carries the
      // number of fields, while the earlier ones carry 0.
      EXPECT_EQ(count, fields_read);
      walked = walked_now;
      records = records_now;
    }
    std::uint64_t bytes = 0, fields_read = 0, walked = 0, records = 0;
  } recorder;
  files::MemoryFileSystem memory;
  const std::string report = kReport + kReport + kReport;
  // Chunks smaller than one copy of the report, so the reading takes several reads and their ends
  // fall inside fields.
  memory.AddFile(u"rel.txt", report, /*chunk=*/100);
  MemoryHost host;
  varzel01 page;
  page.Bind(&host);
  page.SetFileSystem(&memory);
  page.SetProgressObserver(&recorder);
  host.set_value(Element::kFUpldVarzel, u"rel.txt");
  page.OnEvent(EventSource::kFUpldVarzel, kDispidChange);
  EXPECT_EQ(recorder.bytes, report.size());
  // Three copies of three fields each: 9 fields, all walked, and 3 records.
  EXPECT_EQ(recorder.fields_read, 9u);
  EXPECT_EQ(recorder.walked, 9u);
  EXPECT_EQ(recorder.records, 3u);
}

}  // namespace
}  // namespace brumo01
