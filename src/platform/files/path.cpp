/*
 * Turns paths typed in Windows form into POSIX paths and works out the places that belong to a
 * path: its folder, the user's own copy of it, the file behind a link. MapPath is the way in for
 * typed paths and asks DriveRoot for a drive's folder; IsFolder maps first and then asks
 * IsPosixFolder. The functions that take a posix_path expect that mapping to be done already.
 * Nothing is cached: the environment and the working folder are read when needed, so a change
 * shows at the next call.
 */
#include "platform/files/path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"

namespace brumo01::files {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t UpperAscii(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool IsDriveLetter(char16_t c) { return UpperAscii(c) >= u'A' && UpperAscii(c) <= u'Z'; }

}  // namespace

std::string FolderOf(const std::string& posix_path) {
  // For "a/b/" end drops from 4 to 3, the search from index 2 finds the slash at 1, and "a" is
  // returned. Stopping at 1 keeps "/" whole, and an empty path skips the search, where end - 1
  // would wrap.
  std::string::size_type end = posix_path.size();
  while (end > 1 && posix_path[end - 1] == '/') --end;
  const std::string::size_type slash =
      end == 0 ? std::string::npos : posix_path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return posix_path.substr(0, slash);
}

std::optional<std::string> UserStateCopyOf(const std::string& posix_path, std::string_view area) {
  std::string store;
  // A relative value is passed over like a missing one, and HOME is tried next.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    store = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    store = std::string(home) + "/.local/state";
  } else {
    return std::nullopt;
  }
  std::string absolute = posix_path;
  if (absolute.empty() || absolute.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
    absolute = std::string(cwd) + "/" + absolute;
  }
  // No separator is added around the area, so it must bring its own leading "/": HOME=/home/ana,
  // "/in-place" and "/srv/r.txt" give "/home/ana/.local/state/brumo01/in-place/srv/r.txt".
  return store + "/brumo01" + std::string(area) + absolute;
}

std::optional<std::string> FollowLinkToWrite(const std::string& posix_path,
                                             const struct stat& link) {
  const auto raise = [&posix_path](int error) { throw Failure(FailureCodeFor(error, posix_path)); };
  struct stat folder;
  if (::stat(FolderOf(posix_path).c_str(), &folder) != 0) raise(errno);
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  // Both bits must be set: a folder of mode 1777 is checked, one of 0777 or 1755 is not.
  if ((folder.st_mode & kShared) == kShared && link.st_uid != ::geteuid() &&
      link.st_uid != folder.st_uid) {
    throw Failure(failure_code::kForeignLink);
  }
  // O_PATH lets the kernel follow the link without opening the file for data, so no permission on
  // the file itself is needed and a pipe does not block.
  const int fd = ::open(posix_path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    raise(errno);
  }
  std::string found(PATH_MAX, '\0');
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), found.data(), found.size());
  ::close(fd);
  // readlink cuts a long name silently, so a full buffer counts as cut. A result without a leading
  // "/", as a pipe gives, is no path.
  if (n <= 0 || static_cast<std::size_t>(n) >= found.size() || found[0] != '/') raise(EACCES);
  found.resize(static_cast<std::size_t>(n));
  return found;
}

bool MakePrivateFoldersFor(const std::string& posix_path) {
  // Starting at 1 skips the root's slash. "/a/b/f" makes "/a" and "/a/b", never "f"; folders
  // already there keep their mode.
  for (std::string::size_type slash = posix_path.find('/', 1); slash != std::string::npos;
       slash = posix_path.find('/', slash + 1)) {
    const std::string folder = posix_path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::optional<std::string> DriveRoot(char16_t drive_letter) {
  const char16_t wanted = UpperAscii(drive_letter);
  const char* table = std::getenv("BRUMO01_DRIVES");
  if (table == nullptr) {
    if (wanted != u'C') return std::nullopt;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && *home != '\0' ? home : "/");
  }
  std::string_view rest(table);
  while (!rest.empty()) {
    std::string_view entry = rest.substr(0, rest.find(';'));
    // The last entry has no ";" after it, so size + 1 would run past the end without the min.
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    // An entry with nothing after "=" is passed over, and the first match with a folder wins.
    if (entry.size() >= 2 && entry[1] == '=' &&
        UpperAscii(static_cast<char16_t>(entry[0])) == wanted && entry.size() > 2) {
      return std::string(entry.substr(2));
    }
  }
  return std::nullopt;
}

std::optional<std::string> MapPath(std::u16string_view path) {
  std::string prefix;
  if (path.size() >= 2 && path[1] == u':' && IsDriveLetter(path[0])) {
    std::optional<std::string> root = DriveRoot(path[0]);
    if (!root) return std::nullopt;
    prefix = *root;
    path.remove_prefix(2);
    // "C:x" and "C:\x" both mean x at the drive's root: there is no per-drive working folder.
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    while (!path.empty() && IsSeparator(path.front())) path.remove_prefix(1);
  }
  std::u16string posix(path);
  for (char16_t& c : posix) {
    if (c == u'\\') c = u'/';
  }
  return prefix + codepage::ToUtf8(posix);
}

bool IsFolder(std::u16string_view path) {
  std::optional<std::string> posix = MapPath(path);
  return posix && IsPosixFolder(*posix);
}

bool IsPosixFolder(const std::string& posix_path) {
  struct stat st;
  // stat follows links, so a link to a folder counts as one.
  return !posix_path.empty() && ::stat(posix_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace brumo01::files
