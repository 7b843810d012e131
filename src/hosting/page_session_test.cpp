// The hosting unit against the built library: sessions on their own threads, the
// library they share, and what a host is told.
#include "hosting/page_session.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/memory_host.h"
#include "host/notices.h"
#include "import/test_reports.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/staged_names.h"
#include "testing/temp_dir.h"

namespace brumo01::hosting {
namespace {

class PageSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty registry: the class is not registered, the fallback serves.
    ::setenv("BRUMO01_REGISTRY", dir_.Join("registry").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("BRUMO01_REGISTRY"); }

  testing::ScopedTempDir dir_;
};

// What the library tells a host, one line a notice, in the order told.
struct ToldNotices : HostNotices {
  void OnSettingsNotWritten(std::u16string_view file) noexcept override {
    told.push_back("settings not written " + codepage::ToUtf8(file));
  }
  void OnRecordsAdded(std::u16string_view file, std::uint64_t records) noexcept override {
    told.push_back(std::to_string(records) + " added from " + codepage::ToUtf8(file));
  }
  void OnSaving(std::u16string_view file) noexcept override {
    told.push_back("saving " + codepage::ToUtf8(file));
  }
  void OnSaved(std::u16string_view file, std::uint64_t bytes) noexcept override {
    told.push_back("saved " + codepage::ToUtf8(file) + " " + std::to_string(bytes));
  }
  std::vector<std::string> told;
};

TEST_F(PageSessionTest, TheFallbackLibraryServesAndIsNamed) {
  MemoryHost host;
  std::unique_ptr<PageSession> session = PageSession::Open(host, BRUMO01_LIBRARY_PATH);
  EXPECT_EQ(session->library(), BRUMO01_LIBRARY_PATH);
  host.set_value(Element::kFUpldVarzel, u"");
  EXPECT_EQ(session->Fire(EventSource::kFUpldVarzel, kDispidChange), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, u"Caminho inválido!");
  // Events without a handler reach nothing.
  EXPECT_EQ(session->Fire(EventSource::kTxtBuffer, kDispidChange), 0);
  EXPECT_EQ(host.messages.size(), 1u);
}

TEST_F(PageSessionTest, AMissingLibraryIsOneErrorWithItsReason) {
  MemoryHost host;
  try {
    PageSession::Open(host, dir_.Join("nowhere/brumo01.so"));
    FAIL() << "opened";
  } catch (const SessionError& error) {
    EXPECT_EQ(error.hr(), com::E_MOD_NOT_FOUND);
    EXPECT_NE(std::string(error.what()).find("nowhere/brumo01.so"), std::string::npos)
        << error.what();
  }
}

// Pages on their own threads have their own page objects; the import progress
// reaches the host that asked for it; the library goes with the last page.
TEST_F(PageSessionTest, SessionsOnTheirOwnThreadsStayApart) {
  const std::string report =
      dir_.WriteFile("rel.txt", "RELATORIO CADASTRO DE EMPRESAS\n0001           Alfa\nC.P.:  1\n");
  struct Counter : ProgressObserver {
    void OnReading(std::uint64_t, std::uint64_t) noexcept override {}
    void OnConverting(std::uint64_t, std::uint64_t, std::uint64_t records_now) noexcept override {
      records = records_now;
    }
    std::uint64_t records = 0;
  };
  constexpr int kPages = 4;
  std::vector<MemoryHost> hosts(kPages);
  std::vector<Counter> counters(kPages);
  std::vector<std::thread> threads;
  for (int i = 0; i < kPages; ++i) {
    threads.emplace_back([&, i] {
      std::unique_ptr<PageSession> session =
          PageSession::Open(hosts[i], BRUMO01_LIBRARY_PATH, &counters[i]);
      for (int round = 0; round <= i; ++round) {
        hosts[i].set_value(Element::kFUpldVarzel, codepage::FromUtf8(report));
        EXPECT_EQ(session->Fire(EventSource::kFUpldVarzel, kDispidChange), 0);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // No page left: the library is unloaded.
  EXPECT_EQ(::dlopen(BRUMO01_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
  for (int i = 0; i < kPages; ++i) {
    std::u16string expected;
    for (int round = 0; round <= i; ++round) expected += u"0001,Alfa,1,<br>";
    EXPECT_EQ(hosts[i].value(Element::kTxtBuffer), expected) << i;
    EXPECT_EQ(counters[i].records, 1u) << i;
  }
}

// Records made on several threads reach the text area as pieces of the library's
// memory, not copied: they stay whole, and the library stays loaded, while the host
// holds its value, after the page object and its session have gone. Chunks of few
// records are copied instead, so that many small imports pile up no mappings.
TEST_F(PageSessionTest, RecordsHeldAsPiecesOutliveTheirSession) {
  struct Case {
    int blocks;
    bool pieces;
  } cases[] = {{100000, true}, {20000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    std::string text;
    for (int block = 0; block < c.blocks; ++block) {
      text += test_reports::kRule + "\n" + test_reports::Block(std::to_string(block), "ALFA", "\n");
    }
    const std::string report = dir_.WriteFile("rel.txt", text);
    ::setenv("BRUMO01_THREADS", "4", 1);
    Text records;
    std::u16string expected;
    ToldNotices notices;
    {
      MemoryHost host;
      std::unique_ptr<PageSession> session =
          PageSession::Open(host, BRUMO01_LIBRARY_PATH, nullptr, nullptr, &notices);
      host.set_value(Element::kFUpldVarzel, codepage::FromUtf8(report));
      EXPECT_EQ(session->Fire(EventSource::kFUpldVarzel, kDispidChange), 0);
      records = host.ReadValue(Element::kTxtBuffer);
      expected = records.str();
    }
    ::unsetenv("BRUMO01_THREADS");
    std::size_t marks = 0;
    for (std::size_t at = expected.find(u"<br>"); at != expected.npos;
         at = expected.find(u"<br>", at + 1)) {
      ++marks;
    }
    EXPECT_EQ(marks, static_cast<std::size_t>(c.blocks));
    // Counted as the threads' records are written, not as they are walked.
    EXPECT_EQ(notices.told,
              std::vector<std::string>{std::to_string(c.blocks) + " added from " + report});
    EXPECT_EQ(records.AnsiPieces().size() > 1, c.pieces);
    void* const loaded = ::dlopen(BRUMO01_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(loaded != nullptr, c.pieces);
    if (loaded != nullptr) ::dlclose(loaded);
    EXPECT_TRUE(records == expected);
    records = Text();
    {
      MemoryHost host;
      PageSession::Open(host, BRUMO01_LIBRARY_PATH);
    }
    EXPECT_EQ(::dlopen(BRUMO01_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
}

// The library opens a name the host staged for the session as the staged copy,
// though it has a files layer of its own.
TEST_F(PageSessionTest, TheLoaderOpensTheStagedCopy) {
  const std::string copy =
      dir_.WriteFile("upload-1", "RELATORIO CADASTRO DE EMPRESAS\n0001           Alfa\nC.P.:  1\n");
  MemoryHost host;
  files::StagedNames staged;
  staged.Set(u"C:\\fakepath\\rel.txt", copy);
  std::unique_ptr<PageSession> session =
      PageSession::Open(host, BRUMO01_LIBRARY_PATH, nullptr, &staged);
  host.set_value(Element::kFUpldVarzel, u"C:\\fakepath\\rel.txt");
  EXPECT_EQ(session->Fire(EventSource::kFUpldVarzel, kDispidChange), 0);
  EXPECT_EQ(host.value(Element::kTxtBuffer), u"0001,Alfa,1,<br>");
  EXPECT_EQ(host.value(Element::kTxtNomearq), u"C:\\fakepath\\rel.txt");
  // Without the table the same name is a path of drive C:.
  staged.Clear();
  ::setenv("BRUMO01_DRIVES", ("C=" + dir_.Join("c")).c_str(), 1);
  EXPECT_EQ(session->Fire(EventSource::kFUpldVarzel, kDispidChange), 0);
  ::unsetenv("BRUMO01_DRIVES");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, u"Arquivo inválido!");
}

// The host is told what each import added, from which file, and where each save
// wrote and how much, as the component knows them: the host works none of it out.
TEST_F(PageSessionTest, TheHostIsToldWhatAnImportAddedAndWhereASaveWrote) {
  const std::string two =
      dir_.WriteFile("two.txt", "RELATORIO CADASTRO DE EMPRESAS\n0001           Alfa\nC.P.:  1\n" +
                                    test_reports::kRule + "\n0002           Beta\nC.P.:  2\n");
  const std::string none = dir_.WriteFile("none.csv", "codigo,nome\r\n1,Alfa\r\n");
  const std::string out = dir_.Join("out");
  std::filesystem::create_directories(out);
  std::filesystem::create_directories(dir_.Join("out/taken.csv"));
  MemoryHost host;
  host.component_folder = codepage::FromUtf8(dir_.path().string());
  ToldNotices notices;
  std::unique_ptr<PageSession> session =
      PageSession::Open(host, BRUMO01_LIBRARY_PATH, nullptr, nullptr, &notices);

  const struct {
    std::string report;  // the upload field's value
    std::vector<std::string> told;
  } imports[] = {
      {two, {"2 added from " + two}},
      {none, {"0 added from " + none}},
      {dir_.Join("missing.txt"), {"0 added from " + dir_.Join("missing.txt")}},
      {"", {}},  // "Caminho inválido!": no import began
  };
  for (const auto& c : imports) {
    SCOPED_TRACE(c.report);
    notices.told.clear();
    host.set_value(Element::kFUpldVarzel, codepage::FromUtf8(c.report));
    EXPECT_EQ(session->Fire(EventSource::kFUpldVarzel, kDispidChange), 0);
    EXPECT_EQ(notices.told, c.told);
  }
  ASSERT_EQ(host.value(Element::kTxtBuffer), u"0001,Alfa,1,<br>0002,Beta,2,<br>");
  const std::string bytes = std::to_string(2 * std::string_view("0001,Alfa,1,<br>").size() + 2);

  const struct {
    std::string name;
    std::string folder;  // the folder box's answer
    int code;
    std::vector<std::string> told;
  } saves[] = {
      {"e.csv", out, 0, {"saving " + out + "\\e.csv", "saved " + out + "\\e.csv " + bytes}},
      {"f.csv", out + "\\", 0, {"saving " + out + "\\f.csv", "saved " + out + "\\f.csv " + bytes}},
      // A folder in the file's place: where it tried, and no more.
      {"taken.csv", out, failure_code::kNotAFile, {"saving " + out + "\\taken.csv"}},
      {"g.csv", "", 0, {}},  // cancelled: "Operação Cancelada!"
  };
  for (const auto& c : saves) {
    SCOPED_TRACE(c.name + " in " + c.folder);
    notices.told.clear();
    host.set_value(Element::kTxtNomearq, codepage::FromUtf8(c.name));
    host.answers.assign({codepage::FromUtf8(c.folder)});
    EXPECT_EQ(session->Fire(EventSource::kBtnSalvar, kDispidClick), c.code);
    EXPECT_EQ(notices.told, c.told);
  }
  EXPECT_EQ(std::filesystem::file_size(dir_.Join("out/e.csv")), std::stoull(bytes));
  EXPECT_EQ(std::filesystem::file_size(dir_.Join("out/f.csv")), std::stoull(bytes));
  EXPECT_EQ(host.messages.back().text, u"Operação Cancelada!");
}

}  // namespace
}  // namespace brumo01::hosting

namespace brumo01::hosting {
namespace {

// The marks of an import's lines cross the library's boundary whole: each line
// where it lies, its record, the page's words; the next import marks its own.
TEST_F(PageSessionTest, AnImportsLineMarksAreHandedToTheHost) {
  const std::string report =
      "RELATORIO CADASTRO DE EMPRESAS\r\n0001           Alfa\r\nC.P.:  1\r\n\r\n"
      "-------------------------------------------------------\r\n0002           Beta\r\n"
      "C.P.:  2\n";
  const std::string copy = dir_.WriteFile("upload-1", report);
  MemoryHost host;
  files::StagedNames staged;
  staged.Set(u"C:\\fakepath\\rel.txt", copy);
  std::unique_ptr<PageSession> session =
      PageSession::Open(host, BRUMO01_LIBRARY_PATH, nullptr, &staged);
  EXPECT_EQ(session->SetLineMarking(true), 0);
  host.set_value(Element::kFUpldVarzel, u"C:\\fakepath\\rel.txt");
  EXPECT_EQ(session->Fire(EventSource::kFUpldVarzel, kDispidChange), 0);

  const std::shared_ptr<ReportLines> lines = session->TakeReportLines();
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->count(), 7u);
  const std::optional<std::vector<ReportLines::Line>> read = lines->Read(2, 10);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 6u);
  const ReportLines::Line& first = (*read)[0];
  EXPECT_EQ(first.line, 2u);
  EXPECT_EQ(report.substr(first.offset, first.length), "0001           Alfa");
  EXPECT_EQ(first.record, 0u);
  EXPECT_NE(first.words.find(u"primeira linha do bloco"), std::u16string::npos);
  using Cuts = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  EXPECT_EQ(first.cuts, (Cuts{{1, 15}, {16, 0}}));
  EXPECT_EQ((*read)[1].cuts, (Cuts{{8, 33}, {47, 0}}));  // "C.P."
  EXPECT_EQ((*read)[2].cuts, Cuts{});
  EXPECT_EQ((*read)[2].record, std::nullopt);  // the blank line between blocks
  EXPECT_EQ((*read)[5].record, 1u);
  EXPECT_EQ(lines->FirstLineOf(1), 6u);
  EXPECT_EQ(lines->FirstLineOf(2), std::nullopt);

  // Taken, the marks stay the host's; the page marks the next import anew.
  session.reset();
  EXPECT_EQ(lines->Read(7, 1)->at(0).record, 1u);
}

}  // namespace
}  // namespace brumo01::hosting
