// What every host of brumo01 does to its process before it opens a page session.
//
// StartHostProcess() ignores SIGXFSZ: a write past the file-size limit then fails
// with EFBIG, which the files layer reports as a full disk (kDiskFull) and after
// which it removes its temporary file, instead of killing the host without a word
// in the middle of a save. Call it once, first thing in main, before any thread
// starts.
#ifndef BRUMO01_HOSTING_HOST_PROCESS_H_
#define BRUMO01_HOSTING_HOST_PROCESS_H_

namespace brumo01::hosting {

void StartHostProcess();

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_HOST_PROCESS_H_
