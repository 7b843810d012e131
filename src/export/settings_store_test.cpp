/*
 * Checks the reading and writing of one profile value against a real file in a scratch folder,
 * looking at the raw bytes as well as at the value read back. Read and Write fix the section, key
 * and path, so a test varies only the file's content or the value. Several tests change the file
 * directly between calls, which works because the store keeps nothing in memory.
 */
#include "export/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "host/memory_host.h"
#include "platform/codepage/utf8.h"
#include "testing/as_ordinary_user.h"
#include "testing/temp_dir.h"

namespace brumo01 {
namespace {

using testing::ReadFile;
using testing::ScopedTempDir;

class SettingsStoreTest : public ::testing::Test {
 protected:
  SettingsStoreTest() : settings_(dir_.Join("VarzelInfo.ini")) {}

  std::u16string Read() {
    return ReadSetting(u"Tarsico", u"PathExport", codepage::FromUtf8(settings_));
  }
  bool Write(std::u16string_view value) {
    return WriteSetting(u"Tarsico", u"PathExport", value, codepage::FromUtf8(settings_));
  }

  // Must stay ahead of settings_, whose initializer uses it: members are built in the order of
  // declaration.
  ScopedTempDir dir_;
  std::string settings_;
};

TEST_F(SettingsStoreTest, ReadsWhatIsStoredUntrimmedAndCut) {
  static const struct {
    const char* content;  // nullptr: no settings file
    std::u16string expected;
  } kCases[] = {
      {nullptr, u""},
      {"[Tarsico]\r\n", u""},
      {"[Tarsico]\r\nPathExport=\r\n", u""},
      {"[Tarsico]\r\nPathExport=D:\\Exportacao\\\r\n", u"D:\\Exportacao\\"},
      {"[Tarsico]\r\nPathExport=\"  D:\\x\\  \"\r\n", u"  D:\\x\\  "},
      {"[Tarsico]\r\nPathExport=C:\\A\xE7\xE3o\\\r\n", u"C:\\Ação\\"},  // the ANSI code page
  };
  for (const auto& c : kCases) {
    // Clears the previous row's file, so that a nullptr row really runs without one.
    std::filesystem::remove(settings_);
    if (c.content != nullptr) dir_.WriteFile("VarzelInfo.ini", c.content);
    // Compared as UTF-8, so that a mismatch prints as readable text.
    EXPECT_EQ(codepage::ToUtf8(Read()), codepage::ToUtf8(c.expected))
        << (c.content != nullptr ? c.content : "(no file)");
  }
  // The receive area of 255 holds 254 characters and the NUL, so 46 of these 300 are dropped.
  dir_.WriteFile("VarzelInfo.ini", "[Tarsico]\r\nPathExport=" + std::string(300, 'p') + "\r\n");
  EXPECT_EQ(Read(), std::u16string(254, u'p'));
}

TEST_F(SettingsStoreTest, WritesThroughToTheFileEveryTime) {
  EXPECT_TRUE(Write(u"D:\\Exportacao\\"));
  EXPECT_EQ(ReadFile(settings_), "[Tarsico]\r\nPathExport=D:\\Exportacao\\\r\n");
  EXPECT_EQ(Read(), u"D:\\Exportacao\\");
  // Nothing is cached: a change made behind the page's back is what the next read sees.
  dir_.WriteFile("VarzelInfo.ini", "[Tarsico]\r\nPathExport=E:\\\r\n");
  EXPECT_EQ(Read(), u"E:\\");
  // The outer spaces and the cedilla, a single byte in the ANSI code page, must both survive the
  // round trip.
  Write(u"  F:\\com espaços\\  ");
  EXPECT_EQ(Read(), u"  F:\\com espaços\\  ");
}

// Silent: nothing is raised; only the result tells the caller that it failed.
TEST_F(SettingsStoreTest, AFailedWriteIsSilentAndChangesNothing) {
  testing::OpenToAll(dir_.path());
  // The extra section lets the comparison show that the rest of the file is untouched too.
  const std::string before = "[Outra]\r\nK=v\r\n[Tarsico]\r\nPathExport=C:\\old\\\r\n";
  dir_.WriteFile("VarzelInfo.ini", before);
  ::chmod(settings_.c_str(), 0444);
  EXPECT_EQ(testing::AsOrdinaryUser([&] {
              // Only a number comes back, so each outcome has its own: 0 for a quiet refusal, 1
              // for an exception, 2 for a write reported as done.
              try {
                return Write(u"D:\\new\\") ? 2 : 0;
              } catch (...) {
                return 1;
              }
            }),
            0);
  EXPECT_EQ(ReadFile(settings_), before);
  // A value that would add a line to the file is refused, silently too.
  ::chmod(settings_.c_str(), 0644);
  // The file is writable again, so the value alone causes the refusal: its CR LF would start a
  // second [Tarsico] section.
  EXPECT_FALSE(Write(u"D:\\x\r\n[Tarsico]\r\nPathExport=C:\\elsewhere\\"));
  EXPECT_EQ(ReadFile(settings_), before);
}

}  // namespace
}  // namespace brumo01
