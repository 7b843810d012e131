// Test helper of the page host's tests: the world a server under test finds its
// component in. An empty registry in the test's folder, so that the library
// installed beside the host serves, copied into its bin/ (the settings file beside
// it is then the test's), and a drive C: of the test's own.
#ifndef BRUMO01_WEB_LIBRARY_FOLDER_TEST_UTIL_H_
#define BRUMO01_WEB_LIBRARY_FOLDER_TEST_UTIL_H_

#include <stdlib.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace brumo01::web::testing {

// `library`: the built library file.
inline void UseLibraryIn(const brumo01::testing::ScopedTempDir& dir,
                         const std::filesystem::path& library) {
  ::setenv("BRUMO01_REGISTRY", dir.Join("registry").c_str(), 1);
  ::setenv("BRUMO01_DRIVES", ("C=" + dir.Join("c")).c_str(), 1);
  std::filesystem::create_directories(dir.path() / "bin");
  std::filesystem::create_directories(dir.path() / "c");
  std::filesystem::copy(library, dir.path() / "bin" / "brumo01.so");
}

inline void ForgetLibraryFolder() {
  ::unsetenv("BRUMO01_REGISTRY");
  ::unsetenv("BRUMO01_DRIVES");
}

}  // namespace brumo01::web::testing

#endif  // BRUMO01_WEB_LIBRARY_FOLDER_TEST_UTIL_H_
