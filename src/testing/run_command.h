// RunCommand: runs a program to its end and collects what it printed.
//
// Standard input is /dev/null (or the given bytes), so a program that would ask
// on a terminal gets its non-interactive answers. Bounded by the program itself:
// every program the tests run here ends on its own.
#ifndef BRUMO01_TESTING_RUN_COMMAND_H_
#define BRUMO01_TESTING_RUN_COMMAND_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace brumo01::testing {

struct CommandResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

inline CommandResult RunCommand(const std::vector<std::string>& argv,
                                const std::map<std::string, std::string>& env = {},
                                const std::string& input = {}) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0 || ::pipe(in_pipe) != 0) std::abort();
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]}) {
      ::close(fd);
    }
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::close(in_pipe[0]);
  // Small inputs only: the pipe holds them without a reader.
  if (!input.empty() && ::write(in_pipe[1], input.data(), input.size()) < 0) std::abort();
  ::close(in_pipe[1]);
  CommandResult result;
  // Drain both pipes so a program printing much on one never blocks on the other.
  ::fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  ::fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
  bool out_open = true, err_open = true;
  char buffer[65536];
  while (out_open || err_open) {
    bool progressed = false;
    for (auto [fd, open, text] : {std::tuple{out_pipe[0], &out_open, &result.out},
                                  std::tuple{err_pipe[0], &err_open, &result.err}}) {
      if (!*open) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        text->append(buffer, static_cast<std::size_t>(n));
        progressed = true;
      } else if (n == 0) {
        *open = false;
      }
    }
    if (!progressed) ::usleep(1000);
  }
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Copies the built command at `built`, and the component library beside it, into
// `folder` as they stand installed, so that the settings file a test's saves write
// beside the library is that test's own. The copy's path.
inline std::string CopyBuiltCommand(const std::filesystem::path& built,
                                    const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (const auto& entry : std::filesystem::directory_iterator(built.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (entry.path() == built || name.rfind("brumo01", 0) == 0) {
      std::filesystem::copy(entry.path(), folder / name);
    }
  }
  return (folder / built.filename()).string();
}

}  // namespace brumo01::testing

#endif  // BRUMO01_TESTING_RUN_COMMAND_H_
