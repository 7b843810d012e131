// A private folder of a running server (its staged uploads, the browser's
// redirect file), and the sweep that removes those a server left behind when it
// was killed.
//
// The folder (0700) holds a lock file that its process keeps locked, with its
// pid written in, for as long as the folder lives: a lock the kernel lets go
// only when that process ends. A sweep removes a folder of this user only when
// it can take that lock and finds a pid written in, so never a folder a live
// server owns, nor one still being made (the lock file takes its name only once
// locked); a folder that holds only the lock file under the name it is made
// with goes when that lock can be taken and the pid in it names no process (its
// maker was killed). It follows no symbolic link and never waits: a lock file
// that is not a regular file (a named pipe) leaves its folder alone.
#ifndef BRUMO01_WEB_OWNED_FOLDER_H_
#define BRUMO01_WEB_OWNED_FOLDER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace brumo01::web {

class OwnedFolder {
 public:
  // Creates PARENT/PREFIXxxxxxx; raises std::runtime_error when it cannot.
  OwnedFolder(const std::string& parent, std::string_view prefix);
  // Removes the folder and everything in it.
  ~OwnedFolder();
  OwnedFolder(const OwnedFolder&) = delete;
  OwnedFolder& operator=(const OwnedFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int lock_fd_ = -1;
};

// Removes every folder PARENT/PREFIXxxxxxx of this user that no live process
// owns; returns how many went.
std::size_t SweepStaleFolders(const std::string& parent, std::string_view prefix);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_OWNED_FOLDER_H_
