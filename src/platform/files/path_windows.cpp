// Paths on Windows: the system's own. A path is used as typed, "\" and "/" alike,
// drives and all; the "POSIX path" of path.h is here the native path in UTF-8.
#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "platform/windows/native.h"

namespace brumo01::files {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool FolderExists(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(windows::Wide(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first test a
  // missing path would pass for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  std::string::size_type end = path.size();
  while (end > 1 && IsSeparator(path[end - 1])) --end;
  const std::string::size_type slash =
      end == 0 ? std::string::npos : path.find_last_of("\\/", end - 1);
  if (slash == std::string::npos) {
    // "C:name" is held by the drive's working folder.
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  }
  // The separator stays for a root: "C:\x" gives "C:\", because "C:" alone would mean the drive's
  // working folder.
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::optional<std::string> UserStateCopyOf(const std::string& path, std::string_view area) {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || *local == L'\0') return std::nullopt;
  wchar_t full[MAX_PATH * 4];
  const DWORD n = ::GetFullPathNameW(windows::Wide(path).c_str(), MAX_PATH * 4, full, nullptr);
  // On success n leaves out the closing NUL; when the buffer is too small it is the size needed.
  // So n at or above the buffer's size means that nothing usable was written.
  if (n == 0 || n >= MAX_PATH * 4) return std::nullopt;
  std::string absolute = windows::Narrow(std::wstring_view(full, n));
  // "C:\a\b" becomes "C\a\b" below the store; "\\server\share" keeps its names.
  std::string relative;
  for (char c : absolute) {
    if (c == ':') continue;
    relative += c == '/' ? '\\' : c;
  }
  while (!relative.empty() && relative.front() == '\\') relative.erase(0, 1);
  std::string kept(area);
  for (char& c : kept) {
    if (c == '/') c = '\\';
  }
  // With area "/in-place", "C:\a\b" ends up as "brumo01\in-place\C\a\b" below LOCALAPPDATA. The
  // path was made absolute first, so the same file gets the same copy whether typed relative or in
  // full.
  return windows::Narrow(local) + "\\brumo01" + kept + "\\" + relative;
}

std::optional<std::string> FollowLinkToWrite(const std::string& path, const struct stat&) {
  // The system follows links itself when the file is opened; nothing to refuse here.
  return path;
}

bool MakePrivateFoldersFor(const std::string& path) {
  for (std::string::size_type slash = path.find_first_of("\\/", 1); slash != std::string::npos;
       slash = path.find_first_of("\\/", slash + 1)) {
    const std::string folder = path.substr(0, slash);
    // "C:" is a drive, not a folder that can be made, so the walk goes on to the next separator.
    if (folder.size() == 2 && folder[1] == ':') continue;
    if (!::CreateDirectoryW(windows::Wide(folder).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      // Callers read errno, which CreateDirectoryW does not set, so whatever the system's error
      // was, it is reported as EACCES.
      errno = EACCES;
      return false;
    }
  }
  return true;
}

// No table is consulted: a letter gives its root whether or not the drive exists, so 'D' gives
// "D:\".
std::optional<std::string> DriveRoot(char16_t drive_letter) {
  return std::string(1, static_cast<char>(drive_letter)) + ":\\";
}

// Never nullopt here. A drive that does not exist shows only when a system call on the path fails,
// and FailureCodeForSystemError then gives the code.
std::optional<std::string> MapPath(std::u16string_view path) { return codepage::ToUtf8(path); }

bool IsFolder(std::u16string_view path) { return FolderExists(codepage::ToUtf8(path)); }

bool IsPosixFolder(const std::string& path) { return FolderExists(path); }

}  // namespace brumo01::files

namespace brumo01::windows {

// The path matters only for the errors that are ambiguous alone; the others map straight from the
// number, and any not listed becomes kIoError.
int FailureCodeForSystemError(unsigned long error, const std::string& path) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      // The shared errno mapping decides whether the file or its folder is what is missing.
      return files::FailureCodeFor(ENOENT, path);
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return failure_code::kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      // Windows also answers "access denied" when a folder is opened as a file, so the path is
      // looked at before the refusal is blamed on permissions.
      return files::FolderExists(path) ? failure_code::kNotAFile : failure_code::kAccessDenied;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return failure_code::kBadFileName;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return failure_code::kDiskFull;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return failure_code::kOutOfMemory;
    default:
      return failure_code::kIoError;
  }
}

}  // namespace brumo01::windows
