// Test helpers: child processes, and meeting the file system as an ordinary user.
//
// AsOrdinaryUser runs `body` in a child process that, when the tests run as root,
// first becomes the user "nobody", so that permissions refuse what they would
// refuse a person. Its result is the child's exit status (body's result, 0 to
// 255), or -1 when the child died otherwise. The files `body` touches must be
// reachable by that user: OpenToAll opens a test's folder to everyone.
#ifndef BRUMO01_TESTING_AS_ORDINARY_USER_H_
#define BRUMO01_TESTING_AS_ORDINARY_USER_H_

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace brumo01::testing {

inline void OpenToAll(const std::filesystem::path& folder) {
  std::filesystem::permissions(folder, std::filesystem::perms::all);
}

// Runs `body` in a child process (for limits that must not touch the test
// itself); the child's exit status, or -1 when it died otherwise.
inline int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Points the user's state folder (XDG_STATE_HOME) at `folder` while it lives:
// there a write in place keeps the earlier content, and another user, as these
// tests become, has no other state folder it may write.
class ScopedStateFolder {
 public:
  explicit ScopedStateFolder(const std::filesystem::path& folder) {
    ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
  }
  ~ScopedStateFolder() { ::unsetenv("XDG_STATE_HOME"); }
  ScopedStateFolder(const ScopedStateFolder&) = delete;
  ScopedStateFolder& operator=(const ScopedStateFolder&) = delete;
};

inline int AsOrdinaryUser(const std::function<int()>& body) {
  return InChild([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 254;
    return body();
  });
}

}  // namespace brumo01::testing

#endif  // BRUMO01_TESTING_AS_ORDINARY_USER_H_
