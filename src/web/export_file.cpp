/*
 * Joins and checks Windows-form paths for a save: the join is pure text, while the lookup and the
 * folder making map the path first and then ask the file system.
 */
#include "web/export_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "platform/files/path.h"

namespace brumo01::web {

std::u16string ExportFileFor(std::u16string_view folder, std::u16string_view name) {
  const std::size_t first = folder.find_first_not_of(u' ');
  const std::size_t last = folder.find_last_not_of(u' ');
  // A folder of spaces alone has no first index; substr would throw on npos.
  const std::u16string_view trimmed =
      first == folder.npos ? std::u16string_view() : folder.substr(first, last - first + 1);
  std::u16string file(folder);
  if (trimmed.empty() || trimmed.back() != u'\\') {
    file.assign(trimmed);
    file += u'\\';
  }
  file += name;
  return file;
}

std::optional<ExistingFile> FindExistingFile(std::u16string_view file) {
  const std::optional<std::string> mapped = files::MapPath(file);
  struct stat info;
  if (!mapped || ::stat(mapped->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  // 12 s and 345678901 ns give 12345.
  return ExistingFile{
      static_cast<std::uint64_t>(info.st_size),
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000};
}

bool MakeFolderUnderDrive(std::u16string_view folder) {
  if (folder.size() < 2 || folder[1] != u':') return false;
  const std::optional<std::string> root = files::DriveRoot(folder[0]);
  const std::optional<std::string> mapped = files::MapPath(folder);
  if (!root || !mapped) return false;
  // Compared part by part, so a name like "a..b" passes.
  for (const auto& part : std::filesystem::path(*mapped)) {
    if (part == "..") return false;
  }
  std::error_code error;
  std::filesystem::create_directories(*mapped, error);
  // The folder's presence decides, not `error`: one that existed already counts as success.
  return files::IsPosixFolder(*mapped);
}

}  // namespace brumo01::web
