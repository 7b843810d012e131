// StagedNames: the files a host has staged for its page, by the names the page gives them.
//
// A browser reports a picked file as "C:\fakepath\NAME", a name that exists on no
// disk; the page host copies the file's bytes to a folder of its own and enters the
// browser's name here, with the copy's POSIX path. A name matches exactly, code
// unit for code unit: any other spelling is an ordinary path.
//
// StagedNameSource is where a StagingFileSystem (staging_file_system.h) looks a
// name up: the host's own table, or, inside the component library, the host's
// table reached through its site.
//
// A table is not locked: it is filled and read on its page's thread.
#ifndef BRUMO01_PLATFORM_FILES_STAGED_NAMES_H_
#define BRUMO01_PLATFORM_FILES_STAGED_NAMES_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brumo01::files {

class StagedNameSource {
 public:
  virtual ~StagedNameSource() = default;
  // The POSIX path (UTF-8) of the staged copy that `name` stands for, or nullopt
  // when `name` is not a staged name. May raise Failure.
  virtual std::optional<std::string> FindStaged(std::u16string_view name) = 0;
};

class StagedNames final : public StagedNameSource {
 public:
  StagedNames() = default;
  StagedNames(const StagedNames&) = delete;
  StagedNames& operator=(const StagedNames&) = delete;

  // `name` now stands for the file at `posix_path` (replacing an earlier entry).
  void Set(std::u16string name, std::string posix_path);
  void Clear() { names_.clear(); }

  std::optional<std::string> FindStaged(std::u16string_view name) override;

 private:
  std::map<std::u16string, std::string, std::less<>> names_;
};

}  // namespace brumo01::files

#endif  // BRUMO01_PLATFORM_FILES_STAGED_NAMES_H_
