// What the page host asks of the folder box's answer before it goes back to the
// component: the file the save will then write, whether a file is there already
// (so that the person is asked before it is replaced), and the folder made when
// the person asks for it.
//
// The component joins the folder and the name itself and tells the host what it
// wrote (host/notices.h); the host joins them here only to ask first, and its
// test holds this join to the component's notice, case by case.
#ifndef BRUMO01_WEB_EXPORT_FILE_H_
#define BRUMO01_WEB_EXPORT_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brumo01::web {

// The file a save writes for the folder answered and the file-name field: the
// folder trimmed of spaces with "\" after it, unless trimmed it ends with one
// already (then the folder as typed, spaces and all), then the name.
std::u16string ExportFileFor(std::u16string_view folder, std::u16string_view name);

// A regular file at a Windows-form path: its size and when it last changed
// (milliseconds since 1970); nullopt for none (nothing there, a folder, a drive
// not mapped).
struct ExistingFile {
  std::uint64_t bytes;
  std::int64_t modified_ms;
};
std::optional<ExistingFile> FindExistingFile(std::u16string_view file);

// Makes the folder at a Windows-form path, and those it lies in, when it lies
// under a drive of the drive table (files/path.h): never outside its root, so
// no ".." may name a folder. False when it is not such a folder or cannot be
// made; true when it is there afterwards.
bool MakeFolderUnderDrive(std::u16string_view folder);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_EXPORT_FILE_H_
