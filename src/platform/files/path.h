// Windows-form paths on a POSIX file system.
//
// The component handles paths as the person types them ("C:\Pelvar\out.csv").
// Here "\" and "/" both separate folders; a leading drive "X:" maps through the
// drive table (BRUMO01_DRIVES, such as "C=/home/ana;D=/mnt/dados"; by default C:
// is the user's home folder), and a drive the table lacks does not exist. Every
// other path is a POSIX path as typed, relative ones from the working folder.
#ifndef BRUMO01_PLATFORM_FILES_PATH_H_
#define BRUMO01_PLATFORM_FILES_PATH_H_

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

// True when `path` names an existing folder (with or without a trailing separator).
bool IsFolder(std::u16string_view path);
// The same for a path already in its POSIX form.
bool IsPosixFolder(const std::string& posix_path);

// UTF-8 <-> UTF-16 for names handed to the operating system, lossless: a byte that
// is not part of valid UTF-8 becomes the lone surrogate U+DC80-U+DCFF of its value
// and goes back as that byte, so every name opens the file it names. Any other
// lone surrogate goes out as U+FFFD. A name can thus come out as bytes that are
// not UTF-8: what shows it where UTF-8 is required must check.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// UTF-8 text that is not a name (a report's content, what a browser sends): each
// broken sequence becomes U+FFFD, so the text never holds a lone surrogate; and
// back, every lone surrogate as U+FFFD, so the bytes are always valid UTF-8 (as
// JSON and a browser need).
std::u16string FromUtf8Text(std::string_view text);
std::string ToUtf8Text(std::u16string_view text);

}  // namespace brumo01::files

#endif  // BRUMO01_PLATFORM_FILES_PATH_H_
