// StagingFileSystem: the operating system's files, in which each staged name
// (staged_names.h) is its staged copy.
//
// Every call first asks its StagedNameSource whether the path is a staged name:
// when it is, the call goes to the staged copy's POSIX path as it stands (no
// drive mapping, no separator turned); when it is not, to RealFileSystem() as
// ever. Contracts and failure codes are the real file system's; a failure of the
// source is raised as it comes.
//
// Holds the source by reference: it must outlive the file system. As thread-safe
// as its source.
#ifndef BRUMO01_PLATFORM_FILES_STAGING_FILE_SYSTEM_H_
#define BRUMO01_PLATFORM_FILES_STAGING_FILE_SYSTEM_H_

#include <memory>
#include <string_view>

#include "platform/files/file_system.h"
#include "platform/files/staged_names.h"

namespace brumo01::files {

class StagingFileSystem final : public FileSystem {
 public:
  explicit StagingFileSystem(StagedNameSource& names) : names_(names) {}
  StagingFileSystem(const StagingFileSystem&) = delete;
  StagingFileSystem& operator=(const StagingFileSystem&) = delete;

  std::unique_ptr<ByteSource> OpenForReading(std::u16string_view path) override;
  std::unique_ptr<ByteSink> CreateOrReplace(std::u16string_view path) override;
  bool IsFolder(std::u16string_view path) override;

 private:
  StagedNameSource& names_;
};

}  // namespace brumo01::files

#endif  // BRUMO01_PLATFORM_FILES_STAGING_FILE_SYSTEM_H_
