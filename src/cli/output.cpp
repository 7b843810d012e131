/*
 * Remembers the first failed write to standard output, so that WriteOut skips later ones and
 * FinishOutput turns the exit status into kExitCallFailed.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"

namespace brumo01::cli {

namespace {

int first_error = 0;
bool told = false;

void Note(int error) {
  // Zero means no failure here, so an error without an errno is kept as EIO.
  if (first_error == 0) first_error = error != 0 ? error : EIO;
}

}  // namespace

bool WriteOut(std::string_view bytes) {
  if (first_error != 0) return false;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size()) return true;
  Note(errno);
  return false;
}

void TellOutputFailure(const std::string& message) {
  Note(EIO);
  // Keeps FinishOutput from printing a second line for the same failure.
  told = true;
  std::fprintf(stderr, "varzel: %s\n", message.c_str());
}

int FinishOutput(int status) {
  errno = 0;
  if (std::fflush(stdout) != 0) Note(errno);
  if (std::ferror(stdout)) Note(EIO);
  if (first_error == 0) return status;
  if (!told) {
    told = true;
    std::fprintf(stderr, "varzel: cannot write to standard output: %s\n",
                 std::strerror(first_error));
  }
  return kExitCallFailed;
}

}  // namespace brumo01::cli
