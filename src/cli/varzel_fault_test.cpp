// Faults on real files, as they meet varzel save: a save killed at any moment,
// several saves at once, and a settings file that cannot grow. Whatever happens,
// the export file is the old one or the new one, the settings file reads and holds
// the old folder or the new one, and no temporary file stays behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testing/as_ordinary_user.h"
#include "testing/run_command.h"
#include "testing/sanitizers.h"
#include "testing/temp_dir.h"

namespace brumo01::testing {
namespace {

// Large enough that a save takes a while to write and to sync; the sanitizer's
// build is several times slower, so it saves less.
#ifdef BRUMO01_UNDER_ASAN
constexpr std::size_t kLargeSave = std::size_t{4} << 20;
#else
constexpr std::size_t kLargeSave = std::size_t{16} << 20;
#endif

class VarzelFaultTest : public ::testing::Test {
 protected:
  VarzelFaultTest() {
    std::filesystem::create_directories(dir_.path() / "out");
    varzel_ = CopyBuiltCommand(BRUMO01_VARZEL_PATH, dir_.path() / "bin");
    out_ = dir_.Join("out");
    env_ = {{"BRUMO01_DRIVES", "C=" + dir_.Join("c")}, {"BRUMO01_REGISTRY", dir_.Join("registry")}};
  }

  std::string Settings() const { return dir_.Join("bin/VarzelInfo.ini"); }

  // varzel with `args`, its output thrown away; the child's id.
  pid_t Start(const std::vector<std::string>& args) const {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      for (const auto& [name, value] : env_) ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv = {const_cast<char*>(varzel_.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }

  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  // Names in `folder` other than `keep`: what a writer left behind.
  static std::vector<std::string> Leftovers(const std::string& folder,
                                            const std::vector<std::string>& keep) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (std::find(keep.begin(), keep.end(), name) == keep.end()) names.push_back(name);
    }
    return names;
  }

  std::vector<std::string> BinFiles() const {
    std::vector<std::string> names = {"VarzelInfo.ini"};
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Join("bin"))) {
      const std::string name = entry.path().filename().string();
      if (name[0] != '.' && name != "VarzelInfo.ini") names.push_back(name);
    }
    return names;
  }

  ScopedTempDir dir_;
  std::string varzel_;
  std::string out_;
  std::map<std::string, std::string> env_;
};

// A large save killed at moments spread over its length, round after round.
TEST_F(VarzelFaultTest, ASaveKilledAtAnyMomentLeavesTheOldFileOrTheNew) {
  std::string lines_a, lines_b;
  while (lines_a.size() < kLargeSave) {
    lines_a += "0001,Alfa Ltda,Rua A 1,Centro,Sao Paulo,SP<br>\r\n";
    lines_b += "0002,Beta S.A.,Rua B 22,Vila Nova,Campinas,SP,x<br>\r\n";
  }
  const std::string a = dir_.WriteFile("a.txt", lines_a);
  const std::string b = dir_.WriteFile("b.txt", lines_b);
  const std::string target = out_ + "/empresas.csv";
  // The folder answered in two spellings, so that the settings file, too, changes each round.
  const std::string folders[] = {out_, out_ + "/."};
  const std::string stored[] = {"[Tarsico]\r\nPathExport=" + out_ + "\\\r\n",
                                "[Tarsico]\r\nPathExport=" + out_ + "/.\\\r\n"};

  // Two whole saves first, the second replacing the first: the export is A, and
  // how long a save lasts spreads the kills over it and a little past it.
  ASSERT_EQ(Wait(Start({"save", "--name", "empresas.csv", "--folder", folders[0], b})), 0);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(Start({"save", "--name", "empresas.csv", "--folder", folders[0], a})), 0);
  const auto length = (std::chrono::steady_clock::now() - started) * 1.3;
  ASSERT_EQ(ReadFile(target), lines_a + "\r\n");

  constexpr int kRounds = 20;
  int became_new = 0, left_behind = 0;
  bool holds_a = true;
  int settings_now = 0;
  for (int round = 0; round < kRounds; ++round) {
    const int next_settings = 1 - settings_now;
    const pid_t pid = Start(
        {"save", "--name", "empresas.csv", "--folder", folders[next_settings], holds_a ? b : a});
    std::this_thread::sleep_for(length * (round + 0.5) / kRounds);
    ::kill(pid, SIGKILL);
    Wait(pid);

    const std::string now = ReadFile(target);
    const std::string& old_text = holds_a ? lines_a : lines_b;
    const std::string& new_text = holds_a ? lines_b : lines_a;
    ASSERT_TRUE(now == old_text + "\r\n" || now == new_text + "\r\n")
        << "round " << round << ": " << now.size() << " bytes, neither the old file nor the new";
    if (now == new_text + "\r\n") {
      ++became_new;
      holds_a = !holds_a;
    }
    const std::string settings = ReadFile(Settings());
    ASSERT_TRUE(settings == stored[settings_now] || settings == stored[next_settings])
        << "round " << round << ": " << settings;
    if (settings == stored[next_settings]) settings_now = next_settings;
    left_behind += static_cast<int>(Leftovers(out_, {"empresas.csv"}).size() +
                                    Leftovers(dir_.Join("bin"), BinFiles()).size());
  }
  // The next save of the same files leaves nothing of the killed ones behind.
  ASSERT_EQ(Wait(Start({"save", "--name", "empresas.csv", "--folder", folders[0], a})), 0);
  EXPECT_EQ(ReadFile(target), lines_a + "\r\n");
  EXPECT_EQ(Leftovers(out_, {"empresas.csv"}), std::vector<std::string>{});
  EXPECT_EQ(Leftovers(dir_.Join("bin"), BinFiles()), std::vector<std::string>{});
  std::cout << kRounds << " saves killed: " << became_new << " had put the new file in place, "
            << left_behind << " temporary files seen between rounds\n";
}

// Several saves of one file at once: one of them wins whole.
TEST_F(VarzelFaultTest, ConcurrentSavesKeepOneWholeFile) {
  constexpr int kSaves = 8;
  std::vector<std::string> contents, files;
  for (int i = 0; i < kSaves; ++i) {
    contents.push_back(
        std::string((static_cast<std::size_t>(i) + 1) << 18, static_cast<char>('a' + i)) + "\r\n");
    files.push_back(dir_.WriteFile("c" + std::to_string(i) + ".txt",
                                   contents.back().substr(0, contents.back().size() - 2)));
  }
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> pids;
    for (int i = 0; i < kSaves; ++i) {
      pids.push_back(Start({"save", "--name", "s.csv", "--folder", out_, files[i]}));
    }
    for (const pid_t pid : pids) EXPECT_EQ(Wait(pid), 0);
    const std::string now = ReadFile(out_ + "/s.csv");
    EXPECT_NE(std::find(contents.begin(), contents.end(), now), contents.end())
        << "round " << round << ": " << now.size() << " bytes, a mix of saves";
    EXPECT_EQ(ReadFile(Settings()), "[Tarsico]\r\nPathExport=" + out_ + "\\\r\n");
  }
  EXPECT_EQ(Leftovers(out_, {"s.csv"}), std::vector<std::string>{});
  EXPECT_EQ(Leftovers(dir_.Join("bin"), BinFiles()), std::vector<std::string>{});
}

// A settings file too large for the file-size limit: its write fails, which the
// command says on standard error, the file stays as it was, and the export is
// written all the same.
TEST_F(VarzelFaultTest, ASettingsWritePastTheLimitKeepsTheOldSettings) {
  const std::string before = "[Outra]\r\n;" + std::string(200000, 'x') + "\r\n[Tarsico]\r\n" +
                             "PathExport=C:\\antiga\\\r\n";
  dir_.WriteFile("bin/VarzelInfo.ini", before);
  const std::string content = dir_.WriteFile("content.txt", "pequeno");
  const CommandResult r =
      RunCommand({"/bin/sh", "-c", "ulimit -f 100 && exec \"$@\"", "sh", varzel_, "save", "--name",
                  "s.txt", "--folder", out_, content},
                 env_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "varzel: the settings file " + Settings() +
                       " cannot be written: the export folder is not remembered\n");
  EXPECT_EQ(ReadFile(out_ + "/s.txt"), "pequeno\r\n");
  EXPECT_EQ(ReadFile(Settings()), before);
  EXPECT_EQ(Leftovers(dir_.Join("bin"), BinFiles()), std::vector<std::string>{});
}

// Commands that must leave a file alone and say why: an import that failed (the
// export of yesterday stays), standard output that refuses the bytes (the status
// says so), a link another user planted in a shared sticky folder (the file it
// points to stays). Each row: how the command runs, what it must say, and the
// file that must stay byte for byte as it was.
TEST_F(VarzelFaultTest, CommandsThatCannotDoTheirWorkSaySoAndTouchNothing) {
  const std::string sample = BRUMO01_SOURCE_DIR "/examples/relatorio_empresas.txt";
  const std::string earlier = dir_.WriteFile("out/e.txt", "ontem\r\n");
  // A report whose findings fill far more than a stream's buffer.
  std::string many;
  for (int i = 0; i < 300; ++i) many += ReadFile(sample);
  const std::string large = dir_.WriteFile("large.txt", many);
  // A gigabyte that takes no room on the disk.
  const std::string huge = dir_.WriteFile("huge.txt", "");
  ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 30), 0);
  const std::string missing = dir_.Join("falta.txt");

  // The shared folder: everyone writes, each name stays its owner's; another
  // user's link there leads to a file of ours.
  const bool as_root = ::geteuid() == 0;
  const std::string shared = dir_.Join("shared");
  const std::string victim = dir_.WriteFile("victim.txt", "do dono\r\n");
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  OpenToAll(dir_.path());
  if (as_root) {
    ASSERT_EQ(AsOrdinaryUser([&] {
                return ::symlink(victim.c_str(), (shared + "/e.txt").c_str()) == 0 ? 0 : 1;
              }),
              0);
  }
  const std::string no_room = "varzel: cannot write to standard output: No space left on device\n";
  const std::string refused =
      " failed with error 77: the file's name is a symbolic link that another user put in a "
      "shared folder, which is never followed\n";
  const std::string not_saved =
      "varzel: nothing was saved, as an import failed: an earlier export stays as it was\n";
  // The loader's message after the report's name, and why in words.
  const std::string missing_said =
      "varzel: " + missing +
      ": Erro ao abrir o arquivo! Erro: 53 \u2014 arquivo n\u00e3o encontrado\n";
  const std::string out_of_memory =
      "Erro ao abrir o arquivo! Erro: 7 \u2014 mem\u00f3ria insuficiente\n";

  const struct {
    const char* label;
    std::string shell;  // around the command: $@ is varzel and its arguments
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string kept;  // the file that stays as it was
    bool needs_root = false;
    bool needs_limits = false;  // an address-space limit, which the sanitizer cannot run under
  } kRows[] = {
      {"convert, a missing report",
       "exec \"$@\"",
       {"convert", missing, "--name", "e.txt", "--folder", out_},
       1,
       missing_said + not_saved,
       earlier},
      {"convert, a report past memory",
       "ulimit -v 300000 && exec \"$@\"",
       {"convert", huge, "--name", "e.txt", "--folder", out_},
       1,
       "varzel: " + huge + ": " + out_of_memory + not_saved,
       earlier,
       false,
       true},
      {"convert, standard input past memory",
       "ulimit -v 300000 && exec \"$@\" < /dev/zero",
       {"convert", "-", "--name", "e.txt", "--folder", out_},
       1,
       "varzel: standard input: " + out_of_memory + not_saved,
       earlier,
       false,
       true},
      {"check to a full disk", "exec \"$@\" > /dev/full", {"check", large}, 3, no_room, earlier},
      {"check --json to a full disk",
       "exec \"$@\" > /dev/full",
       {"check", "--json", large},
       3,
       no_room,
       earlier},
      {"--version to a full disk", "exec \"$@\" > /dev/full", {"--version"}, 3, no_room, earlier},
      {"save through a planted link",
       "exec \"$@\"",
       {"save", "--name", "e.txt", "--folder", shared, sample},
       3,
       "varzel: Grava_Arquivo" + refused,
       victim,
       true},
      {"convert through a planted link",
       "exec \"$@\"",
       {"convert", sample, "--name", "e.txt", "--folder", shared},
       3,
       "varzel: the save" + refused,
       victim,
       true},
      {"table -o through a planted link",
       "exec \"$@\"",
       {"table", "-o", shared + "/e.txt", sample},
       3,
       "varzel: writing the table to " + shared + "/e.txt" + refused,
       victim,
       true},
  };
  for (const auto& row : kRows) {
    if (row.needs_root && !as_root) continue;  // no other user to plant the link
#ifdef BRUMO01_UNDER_ASAN
    if (row.needs_limits) continue;
#endif
    const std::string before = ReadFile(row.kept);
    std::vector<std::string> argv = {"/bin/sh", "-c", row.shell, "sh", varzel_};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const CommandResult r = RunCommand(argv, env_);
    EXPECT_EQ(r.status, row.status) << row.label << ": " << r.err;
    EXPECT_EQ(r.err, row.err) << row.label;
    EXPECT_EQ(ReadFile(row.kept), before) << row.label;
  }
  if (as_root) {
    EXPECT_TRUE(std::filesystem::is_symlink(shared + "/e.txt"));
  }
  EXPECT_EQ(Leftovers(out_, {"e.txt"}), std::vector<std::string>{});
  EXPECT_EQ(Leftovers(shared, {"e.txt"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace brumo01::testing
