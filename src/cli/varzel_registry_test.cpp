// varzel register, unregister and typelib, and the hosts' page object coming from
// the registered library: the built binaries, a temporary registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "testing/run_command.h"
#include "testing/temp_dir.h"

namespace brumo01::testing {
namespace {

namespace fs = std::filesystem;

const std::string kVarzel = BRUMO01_VARZEL_PATH;
const std::string kExamples = BRUMO01_SOURCE_DIR "/examples/";

class VarzelRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A library of its own, away from the one beside varzel, so a test can tell
    // which one the command took.
    fs::create_directories(dir_.path() / "lib");
    library_ = dir_.Join("lib/brumo01.so");
    fs::copy_file(fs::path(kVarzel).parent_path() / "brumo01.so", library_);
    env_ = {{"BRUMO01_REGISTRY", dir_.Join("registry")}};
  }

  CommandResult Varzel(std::vector<std::string> args) {
    args.insert(args.begin(), kVarzel);
    return RunCommand(args, env_);
  }

  ScopedTempDir dir_;
  std::string library_;
  std::map<std::string, std::string> env_;
};

TEST_F(VarzelRegistryTest, ImportGoesThroughTheRegisteredLibrary) {
  const std::string before = "; kept as it is\n";
  dir_.WriteFile("registry", before);
  CommandResult r = Varzel({"register", library_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "registered " + library_ + " in " + dir_.Join("registry") + "\n");
  EXPECT_NE(ReadFile(dir_.Join("registry")).find("@=" + library_ + "\n"), std::string::npos);

  const std::string expected = ReadFile(kExamples + "relatorio_empresas.expected");
  r = Varzel({"import", kExamples + "relatorio_empresas.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);

  // The registered library is the one used: without it there is no page object,
  // and the command says so in one line.
  fs::rename(library_, library_ + ".away");
  r = Varzel({"import", kExamples + "relatorio_empresas.txt"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "varzel: the page object cannot be created: " + library_ + ": no such library file\n");
  fs::rename(library_ + ".away", library_);

  r = Varzel({"unregister", library_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_.Join("registry")), before);
  // Not registered: the library beside varzel serves.
  r = Varzel({"import", kExamples + "relatorio_empresas.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

TEST_F(VarzelRegistryTest, SaveCallsThePublishedMethodThroughTheRegistry) {
  ASSERT_EQ(Varzel({"register", library_}).status, 0);
  const std::string out = dir_.Join("out");
  fs::create_directories(out);
  const std::string content = dir_.WriteFile("content.txt", "a,b<br>");
  const CommandResult r = Varzel({"save", "--name", "x.csv", "--folder", out, content});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(out + "/x.csv"), "a,b<br>\r\n");
  // The settings file stands beside the library that served, not beside varzel.
  EXPECT_EQ(ReadFile(dir_.Join("lib/VarzelInfo.ini")), "[Tarsico]\r\nPathExport=" + out + "\\\r\n");
}

TEST_F(VarzelRegistryTest, TypelibShowsTheInterfaceTheMethodAndTheVersion) {
  const CommandResult r = Varzel({"typelib", library_});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line :
       {"interface _varzel01 1.0 {573808A1-DB5B-48F6-9C26-FAFC29F88BD3}\n",
        "  method Grava_Arquivo: member id 0x60030001, table entry 8",
        "    HRESULT Grava_Arquivo([in, out] BSTR* MyFile, [in, out] VARIANT* MyBuffer)\n",
        "_IID_VARZEL01 1: 10 00 00 00 A1 08 38 57 5B DB F6 48 9C 26 FA FC 29 F8 8B D3\n",
        "  FileVersion \"2.00.0003\"\n", "  ProductVersion \"2.00.0003\"\n",
        "  OriginalFilename \"brumo01.so\"\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  // Without LIBRARY, the one beside varzel: the same declarations under another path.
  const std::string beside = Varzel({"typelib"}).out;
  EXPECT_EQ(beside.substr(beside.find('\n')), r.out.substr(r.out.find('\n')));
}

TEST_F(VarzelRegistryTest, BadInputIsOneLine) {
  const std::string text = dir_.WriteFile("notes.so", "not a library\n");
  struct {
    std::vector<std::string> args;
    std::string registry;
    std::string err;
  } const cases[] = {
      {{"typelib", text}, "", "varzel: " + text + ": not a 64-bit little-endian ELF file\n"},
      {{"typelib", dir_.Join("gone.so")},
       "",
       "varzel: " + dir_.Join("gone.so") + ": no such library file\n"},
      {{"register", dir_.Join("gone.so")},
       "",
       "varzel: " + dir_.Join("gone.so") + ": no such library file\n"},
      {{"register", library_},
       "[CLSID\nbroken\n",
       "varzel: registry " + dir_.Join("registry") + " line 1: bad key\n"},
      {{"import", kExamples + "relatorio_empresas.txt"},
       "oops\n",
       "varzel: the page object cannot be created: registry " + dir_.Join("registry") +
           " line 1: neither a key, a name=value line nor a comment\n"},
  };
  for (const auto& c : cases) {
    fs::remove(dir_.Join("registry"));
    if (!c.registry.empty()) dir_.WriteFile("registry", c.registry);
    const CommandResult r = Varzel(c.args);
    EXPECT_EQ(r.status, 3) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    if (!c.registry.empty()) {
      EXPECT_EQ(ReadFile(dir_.Join("registry")), c.registry);
    }
  }
}

}  // namespace
}  // namespace brumo01::testing
