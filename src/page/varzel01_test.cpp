/*
 * Drives the page through OnEvent and Grava_Arquivo against a MemoryHost, which counts reads and
 * writes, keeps the messages shown and supplies the folder answers. The tests that need real files
 * put them in a temporary folder of their own. Between them they cover which events are routed,
 * who hears of a failed settings write, what marks an import leaves and how an unbound page fails.
 */
#include "page/varzel01.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/memory_host.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "testing/temp_dir.h"

namespace brumo01 {
namespace {

TEST(Varzel01Test, CreatingTouchesNothing) {
  MemoryHost host;
  varzel01 page;
  page.Bind(&host);
  EXPECT_EQ(host.reads, 0);
  EXPECT_EQ(host.writes, 0);
  EXPECT_TRUE(host.messages.empty());
  // This check must come before the next one, since calling colLinhas() creates the list.
  EXPECT_FALSE(page.has_colLinhas());
  EXPECT_EQ(page.colLinhas().Count(), 0);  // created empty on first use
}

// Every event of every source but the two bound pairs reaches nothing.
TEST(Varzel01Test, OnlyTwoEventsReachAHandler) {
  const EventSource sources[] = {
      EventSource::kVarzel01,   EventSource::kDocument,    EventSource::kBaseWindow,
      EventSource::kTest,       EventSource::kBtnSalvar,   EventSource::kTxtBuffer,
      EventSource::kTxtNomearq, EventSource::kFUpldVarzel,
  };
  const std::int32_t dispids[] = {kDispidClick, kDispidChange, -601, -602, -603, -604, -605,
                                  -606,         -607,          1002, 1003, 0,    1};
  // The 8 sources and 13 ids make 104 rounds, each with a fresh host and page so that the counts
  // belong to one event alone.
  for (EventSource source : sources) {
    for (std::int32_t dispid : dispids) {
      MemoryHost host;
      varzel01 page;
      page.Bind(&host);
      const std::optional<bool> result = page.OnEvent(source, dispid);
      const bool bound = (source == EventSource::kBtnSalvar && dispid == kDispidClick) ||
                         (source == EventSource::kFUpldVarzel && dispid == kDispidChange);
      SCOPED_TRACE(::testing::Message() << static_cast<int>(source) << " " << dispid);
      if (bound) {
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(*result);
        // A false result alone would not show that the handler got to work; a read of the host
        // does.
        EXPECT_GT(host.reads, 0);
      } else {
        EXPECT_FALSE(result.has_value());
        EXPECT_EQ(host.reads + host.writes, 0);
        EXPECT_TRUE(host.messages.empty());
      }
    }
  }
}

// The notices the host is given, by the settings file each names.
struct RecordedNotices : HostNotices {
  void OnSettingsNotWritten(std::u16string_view file) noexcept override {
    // The view is copied into a string, so the record does not depend on the caller's buffer after
    // the call.
    files.emplace_back(file);
  }
  void OnWrittenInPlace(std::u16string_view file, std::u16string_view copy) noexcept override {
    in_place.emplace_back(std::u16string(file) + u" -> " + std::u16string(copy));
  }
  std::vector<std::u16string> files;
  std::vector<std::u16string> in_place;
};

// A settings file that cannot be written is told to the host's notices, and only
// there: the page's boxes and its export are the same with notices or without.
TEST(Varzel01Test, ASettingsFileNotWrittenIsToldOnlyToTheNotices) {
  for (const bool writable : {true, false}) {
    for (const bool with_notices : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "writable " << writable << ", notices " << with_notices);
      testing::ScopedTempDir dir;
      std::filesystem::create_directories(dir.path() / "out");
      // A folder in the settings file's place: no write can replace it.
      if (!writable) std::filesystem::create_directories(dir.path() / "VarzelInfo.ini");
      MemoryHost host;
      host.component_folder = codepage::FromUtf8(dir.path().string());
      // The answer to the request for an export folder, queued before the call that asks for it.
      host.answers.push_back(codepage::FromUtf8(dir.Join("out")));
      RecordedNotices notices;
      varzel01 page;
      page.Bind(&host);
      if (with_notices) page.SetNotices(&notices);
      // The explicit view type picks the overload for plain text rather than the one for a Text.
      page.Grava_Arquivo(u"e.csv", std::u16string_view(u"x"));
      EXPECT_TRUE(host.messages.empty());
      // The export is complete even when the settings write failed; the text goes in without a
      // line end and the file ends with CR LF.
      EXPECT_EQ(testing::ReadFile(dir.Join("out/e.csv")), "x\r\n");
      // Of the four combinations only the one with notices and an unwritable file expects a name.
      const std::vector<std::u16string> expected =
          with_notices && !writable
              ? std::vector<std::u16string>{host.component_folder + u"\\VarzelInfo.ini"}
              : std::vector<std::u16string>{};
      EXPECT_EQ(notices.files, expected);
    }
  }
}

// Each import leaves the marks of its own report's lines, made by its own walk.
TEST(Varzel01Test, AnImportMarksItsReportsLines) {
  testing::ScopedTempDir dir;
  const std::string rule(60, '-');
  const std::string first =
      dir.WriteFile("a.txt", rule + "\r\n0001           ALFA\r\nEND.: RUA A, 12\r\nC.P.:  1\r\n");
  const std::string second = dir.WriteFile("b.txt", "END.: B\r\n" + rule + "\r\n");
  MemoryHost host;
  varzel01 page;
  page.Bind(&host);
  LineMarks marks;
  page.SetLineMarks(&marks);
  host.set_value(Element::kFUpldVarzel, codepage::FromUtf8(first));
  page.OnEvent(EventSource::kFUpldVarzel, kDispidChange);
  EXPECT_EQ(codepage::ToUtf8(host.value(Element::kTxtBuffer)), "0001,ALFA,RUA A,,1,<br>");
  ASSERT_EQ(marks.lines(), 4u);
  const std::vector<LineMark> lines = marks.Lines(1, 4);
  EXPECT_FALSE(lines[0].record.has_value());
  EXPECT_EQ(lines[1].record, 0u);
  EXPECT_TRUE(lines[2].split);
  // The comma cuts "END.: RUA A, 12" into two entries. The record above holds RUA A from the first
  // and nothing of the 12.
  EXPECT_EQ(lines[2].entries.size(), 2u);
  EXPECT_EQ(lines[3].entries[0].keyword, kKeywordCp);

  host.set_value(Element::kFUpldVarzel, codepage::FromUtf8(second));
  page.OnEvent(EventSource::kFUpldVarzel, kDispidChange);
  // The second report has two lines; a count of 6 would mean that the first import's marks had
  // stayed.
  ASSERT_EQ(marks.lines(), 2u);
  EXPECT_EQ(marks.records(), 0u);
  // The labelled line stands before any header, so there is no record for it to join.
  EXPECT_TRUE(marks.Lines(1, 1)[0].entries[0].dropped);
}

TEST(Varzel01Test, AnUnboundPageFailsItsCalls) {
  varzel01 page;
  try {
    page.OnEvent(EventSource::kFUpldVarzel, kDispidChange);
    // FAIL() returns from the test rather than throwing, so the handler below cannot swallow it.
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), failure_code::kNotBound);
  }
}

}  // namespace
}  // namespace brumo01
