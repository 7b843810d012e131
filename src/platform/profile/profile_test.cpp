/*
 * Drives GetPrivateProfileStringA and WritePrivateProfileStringA against real files in a temporary
 * folder, one folder for each test. A case usually puts down exact bytes, makes one call and then
 * checks the text returned, the file's bytes, or both, since a write must change one entry and
 * leave the rest as it was. Reads go through one helper that also watches the end of the buffer.
 * The tests on file modes make their calls as an ordinary user, and the last ones fork processes
 * that write one file at once or are killed while writing. Two tests set environment variables,
 * which the whole process shares, and must unset them before they end.
 */
#include "platform/profile/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/as_ordinary_user.h"
#include "testing/temp_dir.h"

namespace brumo01::profile {
namespace {

using testing::ReadFile;
using testing::ScopedTempDir;

struct Read {
  std::uint32_t n;
  std::string text;  // the buffer up to its NUL
};

// The buffer is one byte longer than the size passed on, and that last byte holds a blank. If it
// is anything else afterwards, the call wrote past its limit. The string's own terminator also
// bounds `c_str()` should the call leave no NUL.
Read Get(const char* section, const char* key, const char* default_value, const std::string& file,
         std::uint32_t size = 255) {
  std::string buffer(size + 1, ' ');
  const std::uint32_t n =
      GetPrivateProfileStringA(section, key, default_value, buffer.data(), size, file.c_str());
  EXPECT_EQ(buffer[size], ' ') << "wrote past the buffer";
  return {n, std::string(buffer.c_str())};
}

// The rules on repeats show in the last rows. With PathExport=1 and PathExport=2 in one section
// the first wins, and only the first section of a name counts: an empty [Tarsico] followed by
// another one that holds the key reads as missing. Names match without regard to case, also beyond
// ASCII, where byte C7 pairs with E7.
TEST(GetPrivateProfileStringTest, FindsTheValueAsStored) {
  ScopedTempDir dir;
  static const struct {
    const char* content;
    const char* section;
    const char* key;
    const char* expected;  // nullptr: no such key, so the default comes back
  } kCases[] = {
      {"[Tarsico]\r\nPathExport=D:\\Exportacao\\\r\n", "Tarsico", "PathExport", "D:\\Exportacao\\"},
      {"[tarsico]\npathexport=x", "TARSICO", "PathExport", "x"},
      {"[A\xC7\xC3O]\r\nCh\xC1ve=v\r\n", "a\xE7\xE3o", "ch\xE1VE",
       "v"},  // letters of the code page
      {"[Tarsico]\r\nOutra=1\r\n", "Tarsico", "PathExport", nullptr},
      {"[Tarsico]\r\nPathExport=\r\n", "Tarsico", "PathExport", ""},  // empty, not missing
      {"[Outra]\r\nPathExport=x\r\n", "Tarsico", "PathExport", nullptr},
      {"PathExport=x\r\n[Tarsico]\r\n", "Tarsico", "PathExport", nullptr},
      {"[Tarsico]\r\n;PathExport=x\r\n", "Tarsico", "PathExport", nullptr},
      {"[Tarsico]\r\n\t PathExport \t=  v w  \r\n", "Tarsico", "PathExport", "v w"},
      {"[Tarsico]\r\nPathExport=\"  v  \"\r\n", "Tarsico", "PathExport", "  v  "},
      {"[Tarsico]\r\nPathExport=\"v\r\n", "Tarsico", "PathExport", "\"v"},
      {"[Tarsico]\r\nPathExport=a=b\r\n", "Tarsico", "PathExport", "a=b"},
      {"[Tarsico]\r\nPathExport=1\r\nPathExport=2\r\n[Tarsico]\r\nPathExport=3\r\n", "Tarsico",
       "PathExport", "1"},
      {"[Tarsico]\r\n[Tarsico]\r\nPathExport=3\r\n", "Tarsico", "PathExport", nullptr},
      {"[ Tarsico ]\r\nPathExport=x\r\n", "Tarsico", "PathExport", "x"},
  };
  for (const auto& c : kCases) {
    const std::string file = dir.WriteFile("VarzelInfo.ini", c.content);
    const Read read = Get(c.section, c.key, nullptr, file);
    // A missing key is expected as an empty text here because this first read passes a null
    // default.
    const std::string expected = c.expected != nullptr ? c.expected : "";
    EXPECT_EQ(read.text, expected) << c.content;
    EXPECT_EQ(read.n, expected.size()) << c.content;
    // A second read with a real default shows that the default comes back when the key is missing.
    if (c.expected == nullptr) {
      EXPECT_EQ(Get(c.section, c.key, "dflt", file).text, "dflt") << c.content;
    }
  }
}

// The count returned leaves out the NUL, for a default as for a stored value: "C:\Pelvar" gives 9.
TEST(GetPrivateProfileStringTest, MissingFileAndLimits) {
  ScopedTempDir dir;
  const std::string missing = dir.Join("VarzelInfo.ini");
  EXPECT_EQ(Get("Tarsico", "PathExport", nullptr, missing).n, 0u);
  const Read with_default = Get("Tarsico", "PathExport", "C:\\Pelvar", missing);
  EXPECT_EQ(with_default.n, 9u);
  EXPECT_EQ(with_default.text, "C:\\Pelvar");
  EXPECT_EQ(Get("Tarsico", "PathExport", nullptr, dir.Join("no/such/folder.ini")).n, 0u);

  const std::string file = dir.WriteFile("long.ini", "[T]\r\nK=" + std::string(300, 'a') + "\r\n");
  // The 300 letters meet a buffer of 255, so 254 are copied and the last place goes to the NUL.
  // The count is that of the letters copied, not of the whole value.
  const Read cut = Get("T", "K", nullptr, file);
  EXPECT_EQ(cut.n, 254u);
  EXPECT_EQ(cut.text, std::string(254, 'a'));
  // Room for one byte is room for the NUL alone, which makes an empty text.
  const Read tiny = Get("T", "K", nullptr, file, 1);
  EXPECT_EQ(tiny.n, 0u);
  EXPECT_EQ(tiny.text, "");
  // With a size of 0 not even a NUL may be written, so the byte must keep its 'u'.
  char untouched = 'u';
  EXPECT_EQ(GetPrivateProfileStringA("T", "K", nullptr, &untouched, 0, file.c_str()), 0u);
  EXPECT_EQ(untouched, 'u');
}

// A file as a Windows editor saves it as "Unicode": the byte-order mark, then UTF-16LE.
std::string Utf16File(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  // The low byte goes first: U+4E2D becomes 2D 4E. A character beyond U+FFFF is already two units
  // in the view and is written as such, so U+1F600 (D83D DE00) becomes 3D D8 00 DE.
  for (const char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// Files made elsewhere (on Windows, by hand): each is read as the platform reads
// it, and a write into it keeps its form. `write` is written to `section` k first
// (nullptr: nothing is); `section` k then reads `read`, and the file holds `after`.
TEST(ProfileTest, FilesFromElsewhere) {
  ScopedTempDir dir;
  const std::string file = dir.Join("VarzelInfo.ini");
  const struct {
    const char* what;
    // A std::string, since UTF-16 text holds NUL bytes at which a plain C string would end.
    std::string before;
    const char* write;
    const char* read;
    std::string after;
    // Rows that leave this out use S; the row on UTF-16 names gives its section in code-page
    // bytes, in lower case, while the file has it in capitals.
    const char* section = "S";
  } kCases[] = {
      {"a single-quoted value", "[S]\r\nk='quoted value'\r\n", nullptr, "quoted value",
       "[S]\r\nk='quoted value'\r\n"},
      {"single quotes keep inner blanks", "[S]\r\nk='  padded  '\r\n", nullptr, "  padded  ",
       "[S]\r\nk='  padded  '\r\n"},
      {"one pair only", "[S]\r\nk=''x''\r\n", nullptr, "'x'", "[S]\r\nk=''x''\r\n"},
      {"quotes that do not match", "[S]\r\nk='x\"\r\n", nullptr, "'x\"", "[S]\r\nk='x\"\r\n"},
      {"a lone quote", "[S]\r\nk='\r\n", nullptr, "'", "[S]\r\nk='\r\n"},
      {"a single-quoted value written", "[S]\r\n", "'quoted'", "'quoted'",
       "[S]\r\nk=\"'quoted'\"\r\n"},
      {"a UTF-16LE file", Utf16File(u"[S]\r\nk=v\r\n"), nullptr, "v", Utf16File(u"[S]\r\nk=v\r\n")},
      {"UTF-16 names and values in the code page",
       Utf16File(u"[A\u00C7\u00C3O]\r\nK='a\u00E7\u00E3o \u4E2D \U0001F600'\r\n"), nullptr,
       "a\xE7\xE3o ? ?", Utf16File(u"[A\u00C7\u00C3O]\r\nK='a\u00E7\u00E3o \u4E2D \U0001F600'\r\n"),
       "a\xE7\xE3o"},
      {"a value replaced in a UTF-16 file", Utf16File(u"[S]\r\nk=old\r\n"), "new", "new",
       Utf16File(u"[S]\r\nk=new\r\n")},
      {"the other lines of a UTF-16 file stay as they were",
       Utf16File(u"; \u4E2D\r\n[S]\r\nz=\U0001F600\r\n\r\n[X]\r\n"), "n\xE7w", "n\xE7w",
       Utf16File(u"; \u4E2D\r\n[S]\r\nz=\U0001F600\r\nk=n\u00E7w\r\n\r\n[X]\r\n")},
      {"a section added to a UTF-16 file of LF lines", Utf16File(u"[X]\ny=1"), "'q'", "'q'",
       Utf16File(u"[X]\ny=1\n[S]\nk=\"'q'\"\n")},
      {"an empty UTF-16 file", Utf16File(u""), "new", "new", Utf16File(u"[S]\r\nk=new\r\n")},
      {"a lone last byte of a UTF-16 file", Utf16File(u"[S]\r\nk=old\r\n") + "x", "new", "new",
       Utf16File(u"[S]\r\nk=new\r\n") + "x"},
      {"CR-only line ends", "[S]\ra=1\rk=v\r", nullptr, "v", "[S]\ra=1\rk=v\r"},
      {"a value replaced in a CR-only file", "[S]\rk=old\r", "new", "new", "[S]\rk=new\r"},
      {"a key added to a CR-only file", "[S]\ra=1", "new", "new", "[S]\ra=1\rk=new\r"},
      {"a section added to a CR-only file", "[X]\ry=1\r", "new", "new", "[X]\ry=1\r[S]\rk=new\r"},
      {"a CR-ended last line in a CR LF file", "[S]\r\na=1\r", "new", "new",
       "[S]\r\na=1\rk=new\r\n"},
  };
  // In the rows that write, new lines take the line end of the file's first line. For
  // "[S]\r\na=1\r" that is CR LF, though the last line ends in CR: that CR stays, no second end is
  // added, and the result is "[S]\r\na=1\rk=new\r\n". The written value 'quoted' is stored inside
  // double quotes, because a read takes off one matching pair and would otherwise lose the single
  // ones.
  for (const auto& c : kCases) {
    dir.WriteFile("VarzelInfo.ini", c.before);
    if (c.write != nullptr) {
      EXPECT_TRUE(WritePrivateProfileStringA(c.section, "k", c.write, file.c_str())) << c.what;
    }
    EXPECT_EQ(Get(c.section, "k", "dflt", file).text, c.read) << c.what;
    // Compared for rows without a write as well, which shows that a read leaves the file alone.
    EXPECT_EQ(ReadFile(file), c.after) << c.what;
  }
}

// The entry is replaced as a whole line up to its line end. "  pathexport = C:\old\" therefore
// loses its indent and its old spelling of the key, while the LF after it stays.
TEST(WritePrivateProfileStringTest, ChangesOneLineAndKeepsTheRest) {
  ScopedTempDir dir;
  const std::string file = dir.Join("VarzelInfo.ini");
  static const struct {
    const char* before;  // nullptr: no file
    const char* after;
  } kCases[] = {
      {nullptr, "[Tarsico]\r\nPathExport=D:\\Exportacao\\\r\n"},
      {"", "[Tarsico]\r\nPathExport=D:\\Exportacao\\\r\n"},
      // Replaced where it stands; every other line stays byte for byte.
      {"; settings\n[Outra]\nPathExport=keep\n\n[TARSICO]\n  pathexport = "
       "C:\\old\\\nZ=1\n\n[X]\nY=2",
       "; "
       "settings\n[Outra]\nPathExport=keep\n\n[TARSICO]\nPathExport=D:\\Exportacao\\\nZ=1\n\n[X]\n"
       "Y=2"},
      // Added after the section's last entry, before the blank line that ends it.
      {"[Tarsico]\r\nZ=1\r\n\r\n[X]\r\nY=2\r\n",
       "[Tarsico]\r\nZ=1\r\nPathExport=D:\\Exportacao\\\r\n\r\n[X]\r\nY=2\r\n"},
      {"[Tarsico]\r\nZ=1", "[Tarsico]\r\nZ=1\r\nPathExport=D:\\Exportacao\\\r\n"},
      // A new section at the end; the last line gets its end first.
      {"[X]\nY=2", "[X]\nY=2\n[Tarsico]\nPathExport=D:\\Exportacao\\\n"},
  };
  for (const auto& c : kCases) {
    // The file of the row before must go first, or a row that stands for "no file" would find one.
    std::filesystem::remove(file);
    if (c.before != nullptr) dir.WriteFile("VarzelInfo.ini", c.before);
    EXPECT_TRUE(
        WritePrivateProfileStringA("Tarsico", "PathExport", "D:\\Exportacao\\", file.c_str()));
    EXPECT_EQ(ReadFile(file), c.after) << (c.before != nullptr ? c.before : "(no file)");
  }
}

// A value that starts or ends with a blank, or that stands between matching quotes, is stored
// inside added double quotes. A lone quote, or a pair that does not match such as "x', needs none,
// because a read leaves those alone.
TEST(WritePrivateProfileStringTest, WhatIsWrittenReadsBackAsItWas) {
  ScopedTempDir dir;
  const std::string file = dir.WriteFile("VarzelInfo.ini", "[Tarsico]\r\nZ=1\r\n");
  // The values go into the same file one after another, so each write replaces the line of the one
  // before, whatever form that had.
  for (const char* value : {"D:\\Exportacao\\", "  D:\\x\\  ", "\"quoted\"", "'quoted'", "\"", "'",
                            "'  x  '", "\"x'", "", "a=b", "\tx", "C:\\Pelvar \\", "\xE7\xE3"}) {
    // Stops the test on failure, since the read below would then compare the value left by the
    // previous round.
    ASSERT_TRUE(WritePrivateProfileStringA("Tarsico", "PathExport", value, file.c_str())) << value;
    // Section and key are asked for in another case than they were written in, so the match is
    // checked along with the value.
    EXPECT_EQ(Get("tarsico", "PATHEXPORT", nullptr, file).text, value);
  }
  EXPECT_EQ(Get("Tarsico", "Z", nullptr, file).text, "1");
}

// Each text would change meaning once in the file. A line end in a value starts a new line, which
// could open a section; "Tar]sico" would read as section "Tar", because a header's name ends at
// the first "]"; "Path=Export" would read as key "Path"; and a line starting with ";" is no entry.
// A null section or value is refused too.
TEST(WritePrivateProfileStringTest, RefusesWhatWouldNotReadBack) {
  ScopedTempDir dir;
  const std::string before = "[Tarsico]\r\nPathExport=C:\\old\\\r\n";
  const std::string file = dir.WriteFile("VarzelInfo.ini", before);
  static const struct {
    const char* section;
    const char* key;
    const char* value;
  } kCases[] = {
      {"Tarsico", "PathExport", "C:\\x\r\n[Outra]\r\nK=v"},
      {"Tarsico", "PathExport", "a\rb"},
      {"Tarsico", "PathExport", "a\nb"},
      {"Tar\nsico", "PathExport", "v"},
      {"Tarsico", "Path\rExport", "v"},
      {"Tar]sico", "PathExport", "v"},
      {"Tarsico", "Path=Export", "v"},
      {"Tarsico", "[PathExport", "v"},
      {"Tarsico", ";PathExport", "v"},
      {"Tarsico", "PathExport", nullptr},
      {nullptr, "PathExport", "v"},
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, file.c_str()))
        << (c.value != nullptr ? c.value : "(null)");
  }
  // One check after the loop is enough: had any of the calls written something, the file would
  // differ now.
  EXPECT_EQ(ReadFile(file), before);
}

// An installed component's folder is not this user's to write: the settings go to
// a per-user copy, which starts from the file it stands for, and reads take it.
TEST(WritePrivateProfileStringTest, AFolderThisUserCannotWriteGetsAPerUserCopy) {
  ScopedTempDir dir;
  testing::OpenToAll(dir.path());
  const std::filesystem::path component = dir.path() / "lib";
  const std::filesystem::path state = dir.path() / "state";
  std::filesystem::create_directories(component);
  std::filesystem::create_directories(state);
  testing::OpenToAll(state);
  // The [Outra] entry is there to show that the copy takes over the whole file and not just the
  // key being written.
  const std::string before = "[Outra]\r\nk=v\r\n[Tarsico]\r\nPathExport=C:\\velho\\\r\n";
  const std::string file = (component / "VarzelInfo.ini").string();
  const std::string empty_file = (component / "Vazio.ini").string();
  dir.WriteFile("lib/VarzelInfo.ini", before);
  ::chmod(component.c_str(), 0555);
  // Joined as strings because `file` is an absolute path: the path operator "/" would drop the
  // state folder and give `file` itself. The copy thus repeats the full path of its original below
  // the store.
  const std::string copy = state.string() + "/brumo01" + file;
  // Each step that goes wrong returns its own number, so the status compared with 0 below tells
  // which one failed.
  const int status = testing::AsOrdinaryUser([&] {
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    // No copy exists yet, so this must still find the component's own value.
    if (Get("Tarsico", "PathExport", nullptr, file).text != "C:\\velho\\") return 1;
    if (!WritePrivateProfileStringA("Tarsico", "PathExport", "D:\\novo\\", file.c_str())) return 2;
    // The same name now has two files behind it, and the copy must win.
    if (Get("Tarsico", "PathExport", nullptr, file).text != "D:\\novo\\") return 3;
    if (Get("Outra", "k", nullptr, file).text != "v") return 4;
    // No file yet: the copy is made on its own.
    if (!WritePrivateProfileStringA("S", "k", "1", empty_file.c_str())) return 5;
    if (Get("S", "k", nullptr, empty_file).text != "1") return 6;
    return 0;
  });
  ::chmod(component.c_str(), 0755);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(file), before) << "the component's own file stays as it was";
  EXPECT_EQ(ReadFile(copy), "[Outra]\r\nk=v\r\n[Tarsico]\r\nPathExport=D:\\novo\\\r\n");
  // The settings for a file that never existed must land in the store alone.
  EXPECT_FALSE(std::filesystem::exists(empty_file));
  // A folder this user can write keeps its own file, and the store stays empty.
  ScopedTempDir writable;
  const std::string own = writable.Join("VarzelInfo.ini");
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  EXPECT_TRUE(WritePrivateProfileStringA("Tarsico", "PathExport", "E:\\", own.c_str()));
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(ReadFile(own), "[Tarsico]\r\nPathExport=E:\\\r\n");
  // With the store set, a write that its own folder accepts must still leave no copy, as a copy
  // would hide the real file from later reads.
  EXPECT_FALSE(std::filesystem::exists(state.string() + "/brumo01" + own));
}

TEST(WritePrivateProfileStringTest, FailsWhenTheFileCannotBeWritten) {
  ScopedTempDir dir;
  testing::OpenToAll(dir.path());
  const std::string before = "[Tarsico]\r\nPathExport=C:\\old\\\r\n";
  const std::string file = dir.WriteFile("VarzelInfo.ini", before);
  ::chmod(file.c_str(), 0444);
  // Mode bits do not stop root, so the refusal can be seen only as an ordinary user. The lambda
  // gives 1 if the write went through, and 0 is the pass.
  EXPECT_EQ(
      testing::AsOrdinaryUser([&] {
        return WritePrivateProfileStringA("Tarsico", "PathExport", "D:\\x\\", file.c_str()) ? 1 : 0;
      }),
      0);
  EXPECT_EQ(ReadFile(file), before);
  // A file this user may write but not read: its other lines cannot be kept.
  ::chmod(file.c_str(), 0222);
  EXPECT_EQ(testing::AsOrdinaryUser([&] {
              const bool wrote =
                  WritePrivateProfileStringA("Tarsico", "PathExport", "D:\\x\\", file.c_str());
              // The two outcomes add up without mixing: 1 means the write went through, 2 that the
              // read got something other than the default, 3 both.
              return (wrote ? 1 : 0) +
                     (Get("Tarsico", "PathExport", "dflt", file).text == "dflt" ? 0 : 2);
            }),
            0);
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(ReadFile(file), before);
  // A missing folder makes the write fail; it is not created on the way.
  EXPECT_FALSE(
      WritePrivateProfileStringA("Tarsico", "PathExport", "v", dir.Join("missing/x.ini").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

// An installed component's folder takes no new file; a settings file there that
// this user may write is written in place, under the same lock.
TEST(WritePrivateProfileStringTest, AFolderWithoutRoomForATemporaryFileIsWrittenInPlace) {
  ScopedTempDir dir;
  testing::OpenToAll(dir.path());
  std::filesystem::create_directory(dir.path() / "installed");
  const std::string file = dir.WriteFile("installed/VarzelInfo.ini",
                                         "[Outra]\r\nZ=1\r\n[Tarsico]\r\nPathExport=old\r\n");
  ::chmod(file.c_str(), 0666);
  ::chmod(dir.Join("installed").c_str(), 0555);
  const testing::ScopedStateFolder state(dir.path() / "state");
  // The file's mode allows writing but the folder's allows no new name, so a new file cannot be
  // put in the old one's place.
  EXPECT_EQ(
      testing::AsOrdinaryUser([&] {
        return WritePrivateProfileStringA("Tarsico", "PathExport", "D:\\x\\", file.c_str()) ? 0 : 1;
      }),
      0);
  EXPECT_EQ(ReadFile(file), "[Outra]\r\nZ=1\r\n[Tarsico]\r\nPathExport=D:\\x\\\r\n");
  // Counts the folder's entries: 1 is the settings file alone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "installed"),
                          std::filesystem::directory_iterator()),
            1);
  ::chmod(dir.Join("installed").c_str(), 0755);
}

// A pipe (with a writer that never writes, so a read would wait for ever), a
// device without end, a folder and an oversized file: none is read, none is written.
TEST(ProfileTest, OnlyARegularFileOfBoundedSizeIsUsed) {
  ScopedTempDir dir;
  const std::string file = dir.Join("VarzelInfo.ini");
  // 11 bytes of entries, 1048576 of filler and a CR LF make 13 bytes more than 1 MiB. The entry
  // K=v stands at the very start, so reading just a first part would find "v"; getting the default
  // shows that nothing was used.
  const std::string oversized = "[T]\r\nK=v\r\n;" + std::string(1 << 20, 'x') + "\r\n";
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    std::function<bool(const std::string&)> unchanged;
  } kCases[] = {
      {"a named pipe", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       [](const std::string& f) { return std::filesystem::is_fifo(f); }},
      {"a link to /dev/zero",
       [](const std::string& f) { std::filesystem::create_symlink("/dev/zero", f); },
       [](const std::string& f) { return std::filesystem::read_symlink(f) == "/dev/zero"; }},
      {"a folder", [](const std::string& f) { std::filesystem::create_directory(f); },
       [](const std::string& f) { return std::filesystem::is_empty(f); }},
  };
  for (const auto& c : kCases) {
    // The next kind cannot be made while the name is taken. This removes a link and not what it
    // points to, and it removes a folder only when it is empty.
    std::filesystem::remove(file);
    c.make(file);
    // Keeps a writer on a pipe, so that reading it would wait.
    const int writer = ::open(file.c_str(), O_RDWR | O_NONBLOCK);
    EXPECT_EQ(Get("T", "K", "dflt", file).text, "dflt") << c.what;
    EXPECT_FALSE(WritePrivateProfileStringA("T", "K", "new", file.c_str())) << c.what;
    // The object must still be of its kind: a write that swapped a new file into its place would
    // pass for success otherwise.
    EXPECT_TRUE(c.unchanged(file)) << c.what;
    // A folder cannot be opened for writing, so in that case there is no descriptor to close.
    if (writer >= 0) ::close(writer);
  }
  std::filesystem::remove(file);
  dir.WriteFile("VarzelInfo.ini", oversized);
  EXPECT_EQ(Get("T", "K", "dflt", file).text, "dflt");
  EXPECT_FALSE(WritePrivateProfileStringA("T", "K", "new", file.c_str()));
  EXPECT_EQ(ReadFile(file), oversized);
}

TEST(ProfileTest, AFileUpToOneMebibyteIsRead) {
  ScopedTempDir dir;
  const std::string head = "[T]\r\nK=v\r\n;";
  // Filled to exactly the limit: 11 bytes of head, 1048563 of filler and 2 of line end make
  // 1048576. One byte more and the file is refused.
  const std::string full = head + std::string((1 << 20) - head.size() - 2, 'x') + "\r\n";
  ASSERT_EQ(full.size(), 1u << 20);
  const std::string file = dir.WriteFile("VarzelInfo.ini", full);
  EXPECT_EQ(Get("T", "K", nullptr, file).text, "v");
  // Growing past the limit would make every value unreadable: refused, and nothing changes.
  EXPECT_FALSE(WritePrivateProfileStringA("T", "K", "vw", file.c_str()));
  EXPECT_EQ(ReadFile(file), full);
  // "w" is as long as "v", so the file stays at the limit and the write is taken.
  EXPECT_TRUE(WritePrivateProfileStringA("T", "K", "w", file.c_str()));
  EXPECT_EQ(Get("T", "K", nullptr, file).text, "w");
  // Nor is a file made for a value too long for it.
  const std::string missing = dir.Join("new.ini");
  EXPECT_FALSE(
      WritePrivateProfileStringA("T", "K", std::string(1 << 20, 'v').c_str(), missing.c_str()));
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// Page objects in several processes, each with several threads, rewrite one file
// at once. Each writer owns its keys; the last value of every key must survive.
TEST(WritePrivateProfileStringTest, ConcurrentWritersLoseNoUpdate) {
  ScopedTempDir dir;
  const std::string file = dir.WriteFile("VarzelInfo.ini", "[Outra]\r\nZ=1\r\n");
  constexpr int kProcesses = 4;  // this one and three children
  constexpr int kThreads = 3;
  constexpr int kKeys = 6;
  constexpr int kRounds = 2;
  // Twelve writers, 0 to 11, with six keys each give 72 names that no two writers share, from W0K0
  // to W11K5. A lost key therefore points to an update overwritten by another writer.
  const auto key_of = [](int writer, int k) {
    return "W" + std::to_string(writer) + "K" + std::to_string(k);
  };
  const auto run_writers = [&](int process) {
    // Counted rather than asserted, because a failed assertion in a child process would not reach
    // the parent's test result.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // `writer` is worked out and copied when the thread is made. Reading `t` by reference would
      // see it change as the loop goes on.
      threads.emplace_back([&, writer = process * kThreads + t] {
        for (int round = 0; round < kRounds; ++round) {
          for (int k = 0; k < kKeys; ++k) {
            const std::string value = "r" + std::to_string(round);
            if (!WritePrivateProfileStringA("Tarsico", key_of(writer, k).c_str(), value.c_str(),
                                            file.c_str())) {
              ++failures;
            }
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    return failures.load();
  };
  // Forked before this process starts a thread.
  std::vector<pid_t> children;
  for (int process = 1; process < kProcesses; ++process) {
    const pid_t pid = ::fork();
    // The child ends here and never returns into the test, whose folder and results belong to the
    // parent. Its exit code is all it reports.
    if (pid == 0) ::_exit(run_writers(process) == 0 ? 0 : 1);
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  // The parent writes as process 0 while its children do, and only then waits for them.
  EXPECT_EQ(run_writers(0), 0);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child that was killed by a signal counts as failed, as does one with a refused write.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // Whole lines only: the two sections, and each key once with its last value.
  std::vector<std::string> expected = {"[Outra]", "Z=1", "[Tarsico]"};
  std::vector<std::string> entries;
  for (int writer = 0; writer < kProcesses * kThreads; ++writer) {
    for (int k = 0; k < kKeys; ++k) {
      entries.push_back(key_of(writer, k) + "=r" + std::to_string(kRounds - 1));
    }
  }
  // Which key is added first depends on how the threads run, so both lists are sorted before they
  // are compared.
  std::sort(entries.begin(), entries.end());
  expected.insert(expected.end(), entries.begin(), entries.end());
  const std::string content = ReadFile(file);
  // The split below relies on this: without a final CR LF, `find` would give npos, and `end + 2`
  // would wrap round to 1 and start over.
  ASSERT_TRUE(content.size() >= 2 && content.substr(content.size() - 2) == "\r\n");
  std::vector<std::string> lines;
  for (std::string::size_type pos = 0; pos < content.size();) {
    const std::string::size_type end = content.find("\r\n", pos);
    lines.push_back(content.substr(pos, end - pos));
    pos = end + 2;
  }
  // The first three lines keep their places and only the entries are sorted. The `min` keeps the
  // start within a shorter list, which the comparison then reports.
  std::sort(lines.begin() + std::min<std::size_t>(3, lines.size()), lines.end());
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(
      Get("Tarsico", key_of(kProcesses * kThreads - 1, kKeys - 1).c_str(), nullptr, file).text,
      "r" + std::to_string(kRounds - 1));
  // No temporary file of a writer stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// A process writing the settings file again and again, killed at moments spread
// over a write: every time the file reads, holds one whole value (the old one or
// a newer one) and every other line as it was, and no temporary file stays after
// the next write.
TEST(WritePrivateProfileStringTest, AWriterKilledAtAnyMomentLeavesAWholeFile) {
  ScopedTempDir dir;
  // The long line makes each write take longer, which gives the kills more of it to land in, and
  // stays well below the 1 MiB limit.
  const std::string head = "[Outra]\r\n;" + std::string(300000, 'x') + "\r\nZ=1\r\n[Tarsico]\r\n";
  const std::string tail = "[Depois]\r\nY=2\r\n";
  const std::string file = dir.WriteFile("VarzelInfo.ini", head + "PathExport=v0\r\n" + tail);
  // The child never leaves its loop; only the kill ends it. The parent gets the child's pid, or -1
  // if the fork failed.
  const auto writer = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (int k = 1;; ++k) {
        WritePrivateProfileStringA("Tarsico", "PathExport", ("v" + std::to_string(k)).c_str(),
                                   file.c_str());
      }
    }
    return pid;
  };
  // How long a hundred writes take spreads the kills over one.
  const auto started = std::chrono::steady_clock::now();
  for (int k = 0; k < 100; ++k) {
    // Writes v0 over v0, so the file is the same after the timing as before.
    ASSERT_TRUE(WritePrivateProfileStringA("Tarsico", "PathExport", "v0", file.c_str()));
  }
  const auto one_write = (std::chrono::steady_clock::now() - started) / 100;

  constexpr int kRounds = 30;
  int last = 0;
  for (int round = 0; round < kRounds; ++round) {
    const pid_t pid = writer();
    ASSERT_GT(pid, 0);
    // Sleeps from one write (round 0) to four (round 9) in steps of a third, then starts over, so
    // the 30 rounds go through the range three times.
    std::this_thread::sleep_for(one_write * (3 + round % 10) / 3);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string value = Get("Tarsico", "PathExport", "missing", file).text;
    // The value just read is put into the expected text, so any whole value passes, but a cut or
    // mixed file does not match head and tail.
    ASSERT_EQ(ReadFile(file), head + "PathExport=" + value + "\r\n" + tail) << "round " << round;
    ASSERT_EQ(value[0], 'v') << value;
    // Each child counts from 1 again. One killed before its first write is done leaves the value
    // of an earlier round, so the number need not grow.
    last = std::stoi(value.substr(1));
  }
  // This write also has to clear away what killed writers left, as the count of entries below
  // shows.
  ASSERT_TRUE(WritePrivateProfileStringA("Tarsico", "PathExport", "fim", file.c_str()));
  EXPECT_EQ(ReadFile(file), head + "PathExport=fim\r\n" + tail);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
  std::cout << kRounds << " writers killed; the last had written " << last << " values\n";
}

TEST(ProfileTest, TheFileNameIsAWindowsPathInTheCodePage) {
  ScopedTempDir dir;
  std::filesystem::create_directory(dir.path() / "pasta a\xC3\xA7\xC3\xA3o");  // UTF-8 on disk
  ::setenv("BRUMO01_DRIVES", ("C=" + dir.path().string()).c_str(), 1);
  // The same folder name in code-page bytes: E7 here is C3 A7 on disk. The drive letter stands for
  // the temporary folder through the variable set above.
  const char* ansi_name = "C:\\pasta a\xE7\xE3o\\VarzelInfo.ini";
  EXPECT_TRUE(WritePrivateProfileStringA("Tarsico", "PathExport", "D:\\x\\", ansi_name));
  EXPECT_EQ(Get("Tarsico", "PathExport", nullptr, ansi_name).text, "D:\\x\\");
  ::unsetenv("BRUMO01_DRIVES");
  // Read through the name on disk, which shows where the file really went; writing and reading
  // through one wrongly converted name could still agree with each other.
  EXPECT_EQ(ReadFile(dir.Join("pasta a\xC3\xA7\xC3\xA3o/VarzelInfo.ini")),
            "[Tarsico]\r\nPathExport=D:\\x\\\r\n");
}

}  // namespace
}  // namespace brumo01::profile
