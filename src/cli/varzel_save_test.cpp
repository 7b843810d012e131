// varzel convert and varzel save as a person runs them: the built binary, copied
// into a scratch folder so that the settings file lands beside it there.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/as_ordinary_user.h"
#include "testing/run_command.h"
#include "testing/sanitizers.h"
#include "testing/temp_dir.h"

namespace brumo01::testing {
namespace {

// Runs a copied varzel binary as a child process and judges it from outside: exit status, standard
// error and the bytes left on disk. Each test gets a fresh fixture with its own scratch folder,
// drive mapping and registry path, so no settings or exports pass from one test to another.
// Table-driven tests share one path: build argv from the row, run it with the fixture's
// environment, then compare the status, the message and the saved file. Conditions a plain run
// cannot give, such as a terminal, a refused folder or a resource limit, come from forkpty,
// AsOrdinaryUser or a shell's ulimit around the same binary.
const std::string kExamples = BRUMO01_SOURCE_DIR "/examples/";

class VarzelSaveTest : public ::testing::Test {
 protected:
  // Both folders exist before varzel first runs: out is the usual export target, and c is what
  // drive C stands for in BRUMO01_DRIVES.
  VarzelSaveTest() {
    std::filesystem::create_directories(dir_.path() / "out");
    std::filesystem::create_directories(dir_.path() / "c");
    varzel_ = CopyBuiltCommand(BRUMO01_VARZEL_PATH, dir_.path() / "bin");
    out_ = dir_.Join("out");
    // The registry path lies in the scratch folder and no file is created there, so tests start
    // with nothing registered at that path.
    env_ = {{"BRUMO01_DRIVES", "C=" + dir_.Join("c")}, {"BRUMO01_REGISTRY", dir_.Join("registry")}};
  }

  // Must name the same bin folder the constructor copies the binary into. It only builds the path,
  // so a test can also use it to check that no settings file was written.
  std::string Settings() const { return dir_.Join("bin/VarzelInfo.ini"); }

  ScopedTempDir dir_;
  std::string varzel_;
  std::string out_;
  std::map<std::string, std::string> env_;
};

TEST_F(VarzelSaveTest, ConvertWritesTheRecordsAndRemembersTheFolder) {
  const CommandResult r = RunCommand({varzel_, "convert", kExamples + "relatorio_empresas.txt",
                                      "--name", "empresas.csv", "--folder", out_},
                                     env_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  // The .expected file holds the records alone; a save ends its file with one more CRLF, so the
  // expectation adds it.
  EXPECT_EQ(ReadFile(out_ + "/empresas.csv"),
            ReadFile(kExamples + "relatorio_empresas.expected") + "\r\n");
  EXPECT_EQ(ReadFile(Settings()), "[Tarsico]\r\nPathExport=" + out_ + "\\\r\n");
}

// Records held by the text area as the pieces they were built in are saved whole,
// in order, decoded into the save's string piece by piece.
TEST_F(VarzelSaveTest, ConvertSavesRecordsHeldAsPieces) {
  std::string report, expected;
  const std::string sample = ReadFile(kExamples + "relatorio_empresas.txt");
  const std::string records = ReadFile(kExamples + "relatorio_empresas.expected");
  // Records carry no separator of their own beyond what .expected holds, so 2000 reports in a row
  // must give 2000 copies of the records in a row.
  for (int i = 0; i < 2000; ++i) {
    report += sample;
    expected += records;
  }
  const std::string path = dir_.WriteFile("many.txt", report);
  std::map<std::string, std::string> env = env_;
  // Set on a copy of the environment, so the two threads apply to this run alone. The report is
  // then passed twice, and the result must be the expected text twice over with a single closing
  // CRLF.
  env["BRUMO01_THREADS"] = "2";
  const CommandResult r =
      RunCommand({varzel_, "convert", path, path, "--name", "many.csv", "--folder", out_}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  // Compared inside EXPECT_TRUE so that a mismatch does not print both strings, each thousands of
  // records long.
  EXPECT_TRUE(ReadFile(out_ + "/many.csv") == expected + expected + "\r\n");
}

// A second run on a terminal offers the remembered folder; an empty line takes it.
TEST_F(VarzelSaveTest, TheTerminalIsOfferedTheRememberedFolder) {
  // Stands for the first run: the same text a save leaves, trailing backslash included, since the
  // prompt must show the folder in that form.
  dir_.WriteFile("bin/VarzelInfo.ini", "[Tarsico]\r\nPathExport=" + out_ + "\\\r\n");
  int terminal = -1;
  // The child gets the pseudo-terminal as its standard input, output and error, and everything it
  // shows is read from the one descriptor here. No --folder is passed below, so the folder can
  // only come from the question.
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Runs in the child only. If execl fails, the child leaves with 127, which the exit status
    // check at the end turns into a failure.
    for (const auto& [name, value] : env_) ::setenv(name.c_str(), value.c_str(), 1);
    ::execl(varzel_.c_str(), varzel_.c_str(), "convert",
            (kExamples + "relatorio_empresas.txt").c_str(), "--name", "empresas.csv",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string shown;
  bool answered = false;
  for (;;) {
    pollfd p{terminal, POLLIN, 0};
    // Only a guard against a command that never ends; nothing here is timed.
    if (::poll(&p, 1, 30000) <= 0) {
      ::kill(child, SIGKILL);
      // Not fatal, so after the kill the loop is left normally and the terminal is still closed
      // and the child reaped.
      ADD_FAILURE() << "no end in sight; the terminal showed:\n" << shown;
      break;
    }
    char buffer[4096];
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    // On Linux, reading the master side after the last holder of the other side is gone fails with
    // EIO instead of returning 0, so both results count as the end.
    if (n <= 0) break;  // the command has ended and closed the terminal
    shown.append(buffer, static_cast<std::size_t>(n));
    // The whole text so far is searched, because the prompt may arrive split over several reads.
    // It also stays in that text once found; without the flag, each later read would send another
    // newline.
    if (!answered && shown.find("[" + out_ + "\\] ") != std::string::npos) {
      ASSERT_EQ(::write(terminal, "\n", 1), 1);
      answered = true;
    }
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(answered) << shown;
  EXPECT_NE(shown.find("Nome do Arquivo: empresas.csv"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Informe o local onde o arquivo será salvo:"), std::string::npos) << shown;
  // A child killed by the guard above did not exit by itself, so WIFEXITED is false and this fails
  // too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_EQ(ReadFile(out_ + "/empresas.csv"),
            ReadFile(kExamples + "relatorio_empresas.expected") + "\r\n");
}

// The rows fix the meaning of each status: 0 for a save without incident, 1 when a message was
// shown on the way, 2 for bad usage, 3 for a failure with an error code. Status 1 does not mean
// that nothing was saved: with two --folder options the first is reported as not found, the second
// is used, and s.txt is written.
TEST_F(VarzelSaveTest, BoxesFailuresAndUsageSetTheStatus) {
  // The byte E7 alone is not valid UTF-8, so the saved bytes show that content passes through
  // without being re-encoded.
  const std::string content = dir_.WriteFile("content.txt", "a\xE7\r\nb");
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;
    // An empty name skips the file check. For a file that must not exist, bytes is "<missing>",
    // the text ReadFile gives for an absent file.
    std::string file;  // in out/, and its bytes afterwards
    std::string bytes;
  } kCases[] = {
      {{"save", "--name", "s.txt", "--folder", out_, content},
       "",
       0,
       "",
       "s.txt",
       "a\xE7\r\nb\r\n"},
      {{"save", "--name", "s.txt", "--folder", out_},
       "from stdin",
       0,
       "",
       "s.txt",
       "from stdin\r\n"},
      {{"save", "--name", "s.txt", "--folder", out_ + "/nada", "--folder", out_, content},
       "",
       1,
       "varzel: Pasta não encontrada!\n",
       "s.txt",
       "a\xE7\r\nb\r\n"},
      {{"save", "--name", "s.txt", content},
       "",
       1,
       "varzel: Operação Cancelada!\n",
       "s.txt",
       "<missing>"},
      {{"save", "--name", "", "--folder", out_, content},
       "",
       3,
       "varzel: Grava_Arquivo failed with error 75 \u2014 não é um arquivo comum\n",
       "",
       ""},
      {{"convert", kExamples + "relatorio_empresas.txt", "--name", "", "--folder", out_},
       "",
       3,
       "varzel: the save failed with error 75 \u2014 não é um arquivo comum\n",
       "",
       ""},
      {{"convert", kExamples + "relatorio_empresas.txt", "--name", "sub\\e.csv", "--folder", out_},
       "",
       3,
       "varzel: the save failed with error 76 \u2014 pasta não encontrada\n",
       "sub",
       "<missing>"},
      {{"save", "--folder", out_, content}, "", 2, "", "", ""},
      {{"save", "--name", "s.txt", dir_.Join("missing.txt")}, "", 2, "", "", ""},
      {{"convert", "--name", "s.txt", "--folder", out_}, "", 2, "", "", ""},
  };
  for (const auto& c : kCases) {
    // Several rows use the same s.txt, so the folder is emptied each time; otherwise an earlier
    // row's file would spoil a "<missing>" expectation or hide a save that wrote nothing.
    std::filesystem::remove_all(out_);
    std::filesystem::create_directories(out_);
    std::vector<std::string> argv = {varzel_};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandResult r = RunCommand(argv, env_, c.input);
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
    // For usage errors only the presence of a message is checked; the empty err in those rows is
    // not an expectation.
    if (c.status == 2) {
      EXPECT_NE(r.err, "") << line;  // CLI11's own words
    } else {
      EXPECT_EQ(r.err, c.err) << line;
    }
    if (!c.file.empty()) {
      EXPECT_EQ(ReadFile(out_ + "/" + c.file), c.bytes) << line;
    }
  }
}

// "-" is standard input for convert's reports and for save's FILE.
TEST_F(VarzelSaveTest, DashIsStandardInput) {
  // The smallest report with one record: code 1, name Um and C.P. 1 become "1,Um,1,<br>".
  const std::string report = "RELATORIO CADASTRO DE EMPRESAS\r\n1              Um\r\nC.P.:  1\r\n";
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string file;
    std::string bytes;
  } kCases[] = {
      {{"convert", "-", "--name", "c.csv", "--folder", out_}, report, "c.csv", "1,Um,1,<br>\r\n"},
      {{"save", "--name", "s.txt", "--folder", out_, "-"}, "text \xE7", "s.txt", "text \xE7\r\n"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> argv = {varzel_};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandResult r = RunCommand(argv, env_, c.input);
    EXPECT_EQ(r.status, 0) << c.args[0] << "\n" << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(out_ + "/" + c.file), c.bytes) << c.args[0];
  }
}

// An installed component's folder is not this user's to write; when the per-user
// store cannot be written either, the command says that the folder is not
// remembered, and the export is written all the same.
TEST_F(VarzelSaveTest, ASettingsFileThatCannotBeWrittenIsToldOnStandardError) {
  const std::string content = dir_.WriteFile("content.txt", "text");
  const std::string report = dir_.WriteFile(
      "report.txt", "RELATORIO CADASTRO DE EMPRESAS\r\n1              Um\r\nC.P.:  1\r\n");
  const std::string state = dir_.Join("state");
  std::filesystem::create_directories(state);
  OpenToAll(dir_.path());
  OpenToAll(out_);
  const std::string warning = "varzel: the settings file " + Settings() +
                              " cannot be written: the export folder is not remembered\n";
  const struct {
    std::vector<std::string> args;
    // Chooses the mode of the XDG_STATE_HOME folder, 0777 or 0555. The binary's own folder is
    // read-only in every row, so this alone decides whether the folder is remembered or the
    // warning appears.
    bool state_writable;
    std::string err;
    std::string file;
    std::string bytes;
  } kCases[] = {
      {{"save", "--name", "s.txt", "--folder", out_, content}, false, warning, "s.txt", "text\r\n"},
      {{"convert", report, "--name", "c.csv", "--folder", out_},
       false,
       warning,
       "c.csv",
       "1,Um,1,<br>\r\n"},
      // A per-user copy that can be written is where the folder is remembered.
      {{"save", "--name", "s.txt", "--folder", out_, content}, true, "", "s.txt", "text\r\n"},
  };
  ::chmod(dir_.Join("bin").c_str(), 0555);
  for (const auto& c : kCases) {
    std::filesystem::remove_all(state + "/brumo01");
    ::chmod(state.c_str(), c.state_writable ? 0777 : 0555);
    // The first and third rows expect the same s.txt with the same bytes, so a leftover would hide
    // a save that wrote nothing.
    std::filesystem::remove(out_ + "/" + c.file);
    std::map<std::string, std::string> env = env_;
    env["XDG_STATE_HOME"] = state;
    std::vector<std::string> argv = {varzel_};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const std::string err_file = dir_.Join("err.txt");
    // The lambda hands back only the status; the error text travels through err.txt.
    const int status = AsOrdinaryUser([&] {
      const CommandResult r = RunCommand(argv, env);
      dir_.WriteFile("err.txt", r.err);
      return r.status;
    });
    EXPECT_EQ(status, 0) << c.args[0];
    EXPECT_EQ(ReadFile(err_file), c.err) << c.args[0];
    EXPECT_EQ(ReadFile(out_ + "/" + c.file), c.bytes) << c.args[0];
    EXPECT_FALSE(std::filesystem::exists(Settings()));
    // The per-user copy repeats the full path of the settings file under state/brumo01:
    // /tmp/x/bin/VarzelInfo.ini becomes state/brumo01/tmp/x/bin/VarzelInfo.ini.
    EXPECT_EQ(ReadFile(state + "/brumo01" + Settings()),
              c.state_writable ? "[Tarsico]\r\nPathExport=" + out_ + "\\\r\n" : "<missing>");
  }
  ::chmod(dir_.Join("bin").c_str(), 0755);
  ::chmod(state.c_str(), 0755);
}

// Runs varzel with `args` under the shell limit `ulimit` (such as "-f 100").
CommandResult RunLimited(const std::string& varzel, const std::string& ulimit,
                         const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         const std::string& input = {}) {
  // The word "sh" fills $0, so varzel and its arguments become "$@", and the quotes keep empty
  // arguments and spaces intact. exec replaces the shell, so the limit stays in force and the
  // status is varzel's own.
  std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit " + ulimit + " && exec \"$@\"", "sh",
                                   varzel};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, env, input);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting makes the list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// A file-size limit stands for a full disk: the save fails with its code and its
// message, and the earlier export and the folder are as they were.
TEST_F(VarzelSaveTest, AFileSizeLimitFailsTheSaveAndKeepsTheEarlierFile) {
  // 3 MiB here, and a name of 200,000 letters in the report below, both exceed 100 blocks, which
  // is at most 102,400 bytes whether the shell counts in 512 or 1024 bytes.
  const std::string big = dir_.WriteFile("big.txt", std::string(3 << 20, 'n'));
  const std::string report = dir_.WriteFile(
      "rel.txt", "RELATORIO CADASTRO DE EMPRESAS\r\n" +
                     std::string(200000, 'x').insert(0, "1              ") + "\r\nC.P.:  1\r\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"save", "--name", "a.csv", "--folder", out_, big},
       "varzel: Grava_Arquivo failed with error 61 \u2014 disco cheio ou arquivo grande demais\n"},
      {{"convert", report, "--name", "a.csv", "--folder", out_},
       "varzel: the save failed with error 61 \u2014 disco cheio ou arquivo grande demais\n"},
  };
  for (const auto& c : kCases) {
    dir_.WriteFile("out/a.csv", "earlier\r\n");
    const CommandResult r = RunLimited(varzel_, "-f 100", c.args, env_);
    EXPECT_EQ(r.status, 3) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(out_ + "/a.csv"), "earlier\r\n");
    // The listing takes in every entry, so a partial or temporary file left by the failed save
    // would show up here.
    EXPECT_EQ(Names(out_), std::vector<std::string>{"a.csv"});
  }
}

// More than memory holds, from a file, a device or standard input: failure 7 and
// exit status 3, never a crash. The sanitizer's runtime cannot start under an
// address-space limit, so the cases run in the plain builds only.
TEST_F(VarzelSaveTest, RunningOutOfMemoryIsFailureSeven) {
#ifdef BRUMO01_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#else
  // A gigabyte that takes no room on the disk.
  const std::string huge = dir_.Join("huge.txt");
  ASSERT_EQ(::truncate(dir_.WriteFile("huge.txt", "").c_str(), off_t{1} << 30), 0);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"save", "--name", "z.csv", "--folder", out_, huge},
       "varzel: reading " + huge + " failed with error 7 \u2014 memória insuficiente\n"},
      {{"save", "--name", "z.csv", "--folder", out_, "/dev/zero"},
       "varzel: reading /dev/zero failed with error 7 \u2014 memória insuficiente\n"},
      {{"save", "--name", "z.csv", "--folder", out_, "/dev/stdin"},
       "varzel: reading /dev/stdin failed with error 7 \u2014 memória insuficiente\n"},
      {{"save", "--name", "z.csv", "--folder", out_},
       "varzel: reading standard input failed with error 7 \u2014 memória insuficiente\n"},
  };
  for (const auto& c : kCases) {
    // The limit is in KiB, roughly 293 MiB, well below the one-gigabyte file. Standard input is
    // /dev/zero, which has no end, so a read of it stops only when memory runs out.
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v 300000 && exec \"$@\" < /dev/zero",
                                     "sh", varzel_};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandResult r = RunCommand(argv, env_);
    EXPECT_EQ(r.status, 3) << c.args.back();
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(out_ + "/z.csv"));
  }
#endif
}

// A folder that takes no new file, beside an export that may be written: the
// save writes over it in place, which a crash can tear. So the earlier content
// is copied first into the user's state folder, and the command says where.
TEST_F(VarzelSaveTest, AnInPlaceSaveKeepsTheEarlierContentAndSaysWhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be a user the folder refuses";
  OpenToAll(dir_.path());
  const std::string state = dir_.Join("state");
  const std::string locked = dir_.Join("locked");
  std::filesystem::create_directory(locked);
  // Written before the folder loses its write permission. The file itself then becomes writable to
  // everyone, so its bytes can be replaced although nothing can be created or renamed beside it.
  const std::string file = dir_.WriteFile("locked/e.txt", "ontem\r\n");
  ::chmod(file.c_str(), 0666);
  ::chmod(locked.c_str(), 0555);
  const std::string content = dir_.WriteFile("content.txt", "hoje");
  // The copy keeps the file's full path below in-place. The state folder is not created here, so
  // the command has to make it.
  const std::string copy = state + "/brumo01/in-place" + file;
  const std::string said = "varzel: " + file +
                           " was written over in place, as its folder takes no new file (a crash "
                           "while saving could have torn it); its earlier content is kept in " +
                           copy + "\n";
  std::map<std::string, std::string> env = env_;
  env["XDG_STATE_HOME"] = state;
  // The order of the rows matters: the first leaves "hoje" in the file, which is the earlier
  // content the second must find and keep. Both copies go to the same path, so the second replaces
  // "ontem".
  const struct {
    std::vector<std::string> args;
    std::string before;
    std::string after;
  } kCases[] = {
      {{"save", "--name", "e.txt", "--folder", locked, content}, "ontem\r\n", "hoje\r\n"},
      {{"convert", kExamples + "relatorio_empresas.txt", "--name", "e.txt", "--folder", locked},
       "hoje\r\n",
       ReadFile(kExamples + "relatorio_empresas.expected") + "\r\n"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> argv = {varzel_};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandResult r;
    const int ran = AsOrdinaryUser([&] {
      r = RunCommand(argv, env);
      dir_.WriteFile("err.txt", r.err);
      return r.status;
    });
    EXPECT_EQ(ran, 0) << c.args[0];
    EXPECT_EQ(ReadFile(dir_.Join("err.txt")), said) << c.args[0];
    EXPECT_EQ(ReadFile(file), c.after) << c.args[0];
    EXPECT_EQ(ReadFile(copy), c.before) << c.args[0];
  }
  ::chmod(locked.c_str(), 0755);
}

// Names in another encoding than UTF-8 (Latin-1 here) are names all the same.
TEST_F(VarzelSaveTest, NamesThatAreNotUtf8OpenTheFileTheyName) {
  const std::string first = dir_.WriteFile("first.txt", "first");
  const std::string second = dir_.WriteFile("second.txt", "second");
  // The two names differ only in one byte that is invalid as UTF-8. If such bytes were replaced by
  // a common substitute, both saves would land in one file, which the count of two entries below
  // rules out.
  for (const auto& [name, content] : {std::pair{"r\xE9.csv", first}, {"r\xE8.csv", second}}) {
    const CommandResult r =
        RunCommand({varzel_, "save", "--name", name, "--folder", out_, content}, env_);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(ReadFile(out_ + "/r\xE9.csv"), "first\r\n");
  EXPECT_EQ(ReadFile(out_ + "/r\xE8.csv"), "second\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out_),
                          std::filesystem::directory_iterator()),
            2);

  // A folder of such a name is found, remembered and offered again.
  const std::string latin = out_ + "/pa\xEDs";
  // Made only after the entries of out_ were counted, since it adds a third.
  std::filesystem::create_directory(latin);
  EXPECT_EQ(RunCommand({varzel_, "save", "--name", "x.csv", "--folder", latin, first}, env_).status,
            0);
  EXPECT_EQ(ReadFile(latin + "/x.csv"), "first\r\n");

  const std::string report = dir_.WriteFile(
      "lat\xE9.txt", "RELATORIO CADASTRO DE EMPRESAS\r\n1              Um\r\nC.P.:  1\r\n");
  const CommandResult r = RunCommand({varzel_, "import", report}, env_);
  EXPECT_EQ(r.status, 0) << r.err;
  // import prints the records without the CRLF that a saved file ends with.
  EXPECT_EQ(r.out, "1,Um,1,<br>");
}

}  // namespace
}  // namespace brumo01::testing
