// Windows-form paths on a POSIX file system.
//
// The component handles paths as the person types them ("C:\Pelvar\out.csv").
// Here "\" and "/" both separate folders; a leading drive "X:" maps through the
// drive table (BRUMO01_DRIVES, such as "C=/home/ana;D=/mnt/dados"; by default C:
// is the user's home folder), and a drive the table lacks does not exist. Every
// other path is a POSIX path as typed, relative ones from the working folder.
#ifndef BRUMO01_PLATFORM_FILES_PATH_H_
#define BRUMO01_PLATFORM_FILES_PATH_H_

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace brumo01::files {

// The POSIX path (UTF-8) for `path`, or nullopt when it names a drive that is not mapped.
std::optional<std::string> MapPath(std::u16string_view path);

// The drive table as BRUMO01_DRIVES gives it (read on every call; cheap).
std::optional<std::string> DriveRoot(char16_t drive_letter);

// The failure code (failure.h) for an errno that a call on `posix_path` returned.
// ENOENT becomes kPathNotFound when the folder meant to hold the file is missing,
// and kFileNotFound when that folder exists; a name that cannot be resolved (a
// link loop, too long) is kBadFileName.
int FailureCodeFor(int errno_value, const std::string& posix_path);

// The folder that holds the last name of a POSIX path ("a/b/" names b, held by
// "a"): "." when the path has no folder, "/" for a name at the root.
std::string FolderOf(const std::string& posix_path);

// Where this user's copy of the file `posix_path` stands in the user's state
// folder: its absolute path below $XDG_STATE_HOME/brumo01/AREA (~/.local/state/
// without that variable); nullopt when no such folder can be named.
std::optional<std::string> UserStateCopyOf(const std::string& posix_path, std::string_view area);

// Makes the folders on the way to `posix_path`, private to this user; false
// (errno set) when one cannot be made.
bool MakePrivateFoldersFor(const std::string& posix_path);

// For a write to `posix_path`, whose last name is the symbolic link `link` (its
// lstat): the file the link leads to, as the kernel finds it when it follows the
// link (its own rules for links included), never worked out here; nullopt for a
// link that leads nowhere yet. Raises Failure(kForeignLink) for a link that
// another user put in a folder that everyone may write to and that is sticky,
// unless it is the folder owner's: the kernel's fs.protected_symlinks rule, kept
// where that setting is off. Anyone may plant a link there to a file of ours.
// Other failures as FailureCodeFor has them; kAccessDenied without /proc, where
// the kernel cannot be asked what it found.
std::optional<std::string> FollowLinkToWrite(const std::string& posix_path,
                                             const struct stat& link);

// True when `path` names an existing folder (with or without a trailing separator).
bool IsFolder(std::u16string_view path);
// The same for a path already in its POSIX form.
bool IsPosixFolder(const std::string& posix_path);

}  // namespace brumo01::files

#endif  // BRUMO01_PLATFORM_FILES_PATH_H_
