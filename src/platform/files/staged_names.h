// StagedNames: the files a host has staged for its page, by the names the page gives them.
//
// A browser reports a picked file as "C:\fakepath\NAME", a name that exists on no
// disk; the page host copies the file's bytes to a folder of its own and enters the
// browser's name here. While a table is installed on a thread, MapPath on that
// thread maps a path equal to one of its names (exactly, code unit for code unit)
// to the staged copy before any drive mapping; every other path maps as before.
//
// A table is installed for the thread that creates it, for as long as it lives
// (tables nest: the earlier one comes back when the later one goes), and is used
// on that thread only.
#ifndef BRUMO01_PLATFORM_FILES_STAGED_NAMES_H_
#define BRUMO01_PLATFORM_FILES_STAGED_NAMES_H_

#include <map>
#include <string>
#include <string_view>

namespace brumo01::files {

class StagedNames {
 public:
  StagedNames();
  ~StagedNames();
  StagedNames(const StagedNames&) = delete;
  StagedNames& operator=(const StagedNames&) = delete;

  // `windows_path` now names the file at `posix_path` (replacing an earlier entry).
  void Set(std::u16string windows_path, std::string posix_path);
  void Clear() { names_.clear(); }

  const std::map<std::u16string, std::string, std::less<>>& names() const { return names_; }

  // The table installed on the calling thread, or null.
  static const StagedNames* Current();
  // The staged copy that the table of the calling thread holds for `path`, or null.
  static const std::string* Find(std::u16string_view path);

 private:
  std::map<std::u16string, std::string, std::less<>> names_;
  StagedNames* outer_;
};

}  // namespace brumo01::files

#endif  // BRUMO01_PLATFORM_FILES_STAGED_NAMES_H_
