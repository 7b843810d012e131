/*
 * Runs the registry against real files and the process environment. Each test gets a fresh fixture
 * whose SetUp empties the test folder and whose path_ names a file that does not exist yet. Round
 * trips are checked both as values read by a second Registry and as the raw bytes of the file.
 */
#include "platform/com/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brumo01::com {
namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brumo01_registry_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);  // a crashed run may have left it behind
    fs::create_directories(dir_);
    path_ = (dir_ / "registry").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps CRLF as written, and the temporary stream is closed at the end of the
  // statement, so the text is in the file before Load opens it.
  void WriteFile(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string ReadFile() {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(RegistryTest, MissingFileIsEmptyRegistry) {
  Registry r;
  EXPECT_EQ(r.Load(path_), S_OK);
  EXPECT_FALSE(r.GetValue("CLSID\\{X}", "@").has_value());
}

// The old text mixes CRLF, a blank line and a comment inside a key, which must all come back from
// the preamble and raw_lines. The new key is appended and written from its values in the order
// they were set, so the expected file is the old text plus three lines; removing the key gives the
// old text again.
TEST_F(RegistryTest, ChangingOurKeysKeepsEveryOtherLineByteForByte) {
  const std::string before =
      "; hand-written notes\r\n"
      "\n"
      "[Other\\Key]\n"
      "@=  spaced value  \n"
      "# a comment inside a key\n"
      "Name=a=b\n";
  WriteFile(before);
  Registry r;
  ASSERT_EQ(r.Load(path_), S_OK);
  EXPECT_EQ(r.GetValue("other\\key", ""), "  spaced value  ");
  EXPECT_EQ(r.GetValue("OTHER\\KEY", "name"), "a=b");
  ASSERT_EQ(r.SetValue("CLSID\\{A}\\InprocServer32", "@", "/lib/x.so"), S_OK);
  ASSERT_EQ(r.SetValue("CLSID\\{A}\\InprocServer32", "ThreadingModel", "Apartment"), S_OK);
  ASSERT_EQ(r.Save(path_), S_OK);
  EXPECT_EQ(ReadFile(),
            before + "[CLSID\\{A}\\InprocServer32]\n@=/lib/x.so\nThreadingModel=Apartment\n");

  Registry again;
  ASSERT_EQ(again.Load(path_), S_OK);
  EXPECT_EQ(again.GetValue("clsid\\{a}\\inprocserver32", "threadingmodel"), "Apartment");
  EXPECT_TRUE(again.RemoveKey("CLSID\\{A}\\InprocServer32"));
  EXPECT_FALSE(again.RemoveKey("CLSID\\{A}\\InprocServer32"));
  ASSERT_EQ(again.Save(path_), S_OK);
  EXPECT_EQ(ReadFile(), before);
}

// With no preamble, removing the one key leaves nothing to write, so Save deletes the file. The
// empty folder also shows that the first Save left no temporary file beside it.
TEST_F(RegistryTest, RegistryLeftEmptyRemovesTheFile) {
  Registry r;
  ASSERT_EQ(r.SetValue("K", "@", "v"), S_OK);
  ASSERT_EQ(r.Save(path_), S_OK);
  ASSERT_TRUE(fs::exists(path_));
  ASSERT_EQ(r.Load(path_), S_OK);
  r.RemoveKey("K");
  ASSERT_EQ(r.Save(path_), S_OK);
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_TRUE(fs::is_empty(dir_)) << "no temporary file left behind";
}

TEST_F(RegistryTest, SaveCreatesTheFolder) {
  Registry r;
  ASSERT_EQ(r.SetValue("K", "@", "v"), S_OK);
  const std::string nested = (dir_ / "a" / "b" / "registry").string();
  ASSERT_EQ(r.Save(nested), S_OK);
  EXPECT_TRUE(fs::is_regular_file(nested));
}

TEST_F(RegistryTest, HandEditedMistakesAreRefusedWithTheirLine) {
  struct {
    const char* text;
    const char* error;
  } const cases[] = {
      {"@=value before any key\n", "line 1: neither a key, a name=value line nor a comment"},
      {"[K]\njust words\n", "line 2: neither a key, a name=value line nor a comment"},
      {"[K]\n=no name\n", "line 2: neither"},
      {"[]\n", "line 1: bad key"},
      {"[K\n", "line 1: bad key"},
      {"; ok\n[K]\n@=v\n[a]b]\n", "line 4: bad key"},
  };
  for (const auto& c : cases) {
    WriteFile(c.text);
    Registry r;
    std::string error;
    EXPECT_EQ(r.Load(path_, &error), REGDB_E_READREGDB) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(ReadFile(), c.text) << "a refused file is left alone";
  }
  // A folder at the path does exist, so it must give an error and not an empty registry as a
  // missing file does.
  fs::create_directories(path_ + ".d");
  Registry r;
  EXPECT_EQ(r.Load(path_ + ".d"), REGDB_E_READREGDB);
}

// What the registry would write as something else (a line break, a key header, a
// comment, a name that ends early) is refused; everything it accepts reads back.
TEST_F(RegistryTest, WhatIsSetReadsBackOrIsRefused) {
  const struct {
    std::string key, name, value;
    HRESULT hr;
  } kCases[] = {
      {"K", "@", "a\nb", E_INVALIDARG},
      {"K", "a=b", "v", E_INVALIDARG},
      {"K]\n[L", "@", "v", E_INVALIDARG},
      {"", "@", "v", E_INVALIDARG},
      {"K", "[L]", "v", E_INVALIDARG},  // would read back as a key
      {"K", "[", "v", E_INVALIDARG},
      {"K", ";name", "v", E_INVALIDARG},  // would read back as comments
      {"K", "#name", "v", E_INVALIDARG},
      {"K", " name", "v", E_INVALIDARG},
      {"K", "", "default", S_OK},
      {"K", "na;me#[x]", "v", S_OK},
      {"K", "spaces", "  both ends  ", S_OK},
      {"K", "empty", "", S_OK},
      {"K", "eq", "a=b=c", S_OK},
      {"K;#", "n", "[not a key]", S_OK},
      {"CLSID\\{x}\\InprocServer32", "ThreadingModel", "Apartment", S_OK},
  };
  // One registry takes all cases in turn, so the refused ones must leave no trace in what is
  // saved. The default value of K is first refused as "@" with a line break, then set through the
  // empty name.
  Registry r;
  for (const auto& c : kCases) {
    EXPECT_EQ(r.SetValue(c.key, c.name, c.value), c.hr) << c.key << " " << c.name;
  }
  ASSERT_EQ(r.Save(path_), S_OK);
  Registry back;
  ASSERT_EQ(back.Load(path_), S_OK) << ReadFile();
  for (const auto& c : kCases) {
    if (c.hr == S_OK) {
      EXPECT_EQ(back.GetValue(c.key, c.name), c.value) << c.key << " " << c.name;
    }
  }
  EXPECT_FALSE(back.HasKey("L"));
  EXPECT_EQ(back.GetValue("K", "[L]"), std::nullopt);
}

TEST_F(RegistryTest, PathFollowsTheEnvironment) {
  const char* saved = std::getenv("BRUMO01_REGISTRY");
  // A copy, because setenv and unsetenv may invalidate the text getenv returned. The pointer
  // itself is still compared with null later, to tell an unset variable from an empty one.
  const std::string keep = saved != nullptr ? saved : "";
  setenv("BRUMO01_REGISTRY", path_.c_str(), 1);
  EXPECT_EQ(RegistryPath(), path_);
  // This variable takes precedence, so it has to go before XDG_CONFIG_HOME can be tried. If it was
  // unset at the start, nothing needs restoring at the end.
  unsetenv("BRUMO01_REGISTRY");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string keep_xdg = xdg != nullptr ? xdg : "";
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(RegistryPath(), "/cfg/brumo01/registry");
  if (xdg != nullptr) {
    setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  if (saved != nullptr) setenv("BRUMO01_REGISTRY", keep.c_str(), 1);
}

}  // namespace
}  // namespace brumo01::com
