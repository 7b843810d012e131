// Standard output as every varzel command writes it.
//
// A write that fails (a full disk, /dev/full, a closed pipe) sets the stream's
// error and, once its buffer is gone, nothing later says so: a final fflush can
// succeed over a lost megabyte. So each write is checked, the first failure's
// reason is kept, and the command's end (FinishOutput) tells it once, with the
// failing status. Not thread-safe: the command's own thread writes.
#ifndef BRUMO01_CLI_OUTPUT_H_
#define BRUMO01_CLI_OUTPUT_H_

#include <string>
#include <string_view>

namespace brumo01::cli {

// Writes `bytes` to standard output; false when they did not all go, or an
// earlier write failed (nothing more is written then).
bool WriteOut(std::string_view bytes);

// Prints "varzel: MESSAGE" for a failure of standard output that a command tells
// in its own words; FinishOutput then says nothing more of it.
void TellOutputFailure(const std::string& message);

// Flushes standard output and returns `status`; or, when anything written there
// did not reach it (its error indicator included), kExitCallFailed once
// "varzel: cannot write to standard output: REASON" has been printed (unless told
// already). May be called more than once: a failure is told once.
int FinishOutput(int status);

}  // namespace brumo01::cli

#endif  // BRUMO01_CLI_OUTPUT_H_
