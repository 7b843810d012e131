/*
 * Sets a process-wide signal disposition, which child processes started later inherit.
 */
#include "hosting/host_process.h"

#include <signal.h>

namespace brumo01::hosting {

void StartHostProcess() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace brumo01::hosting
