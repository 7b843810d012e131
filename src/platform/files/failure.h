// The one failure type of brumo01, and the table of its codes.
//
// Every failure inside the component carries an integer code and is raised as a
// Failure. It travels up to the nearest handler: only the report loader catches
// (and shows the code to the person); everywhere else it ends the operation and
// reaches the host as a failed call. The codes are stable: people read them in
// messages, and they cross the library boundary unchanged.
#ifndef BRUMO01_PLATFORM_FILES_FAILURE_H_
#define BRUMO01_PLATFORM_FILES_FAILURE_H_

#include <exception>
#include <string>

namespace brumo01 {

namespace failure_code {
// The name is not one the file system takes (too long, empty, a NUL inside).
inline constexpr int kBadFileName = 52;
// The folder exists but holds no such file.
inline constexpr int kFileNotFound = 53;
// The medium failed while reading or writing.
inline constexpr int kIoError = 57;
// The disk (or the file-size limit) is full.
inline constexpr int kDiskFull = 61;
// The file or folder exists, but this user may not open it that way.
inline constexpr int kAccessDenied = 70;
// A folder (or something else that is not a regular file) stands where a file was expected.
inline constexpr int kNotAFile = 75;
// A folder or drive on the way does not exist.
inline constexpr int kPathNotFound = 76;
// Out of memory.
inline constexpr int kOutOfMemory = 7;
}  // namespace failure_code

class Failure : public std::exception {
 public:
  explicit Failure(int code) : code_(code), what_("failure " + std::to_string(code)) {}
  int code() const noexcept { return code_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int code_;
  std::string what_;
};

}  // namespace brumo01

#endif  // BRUMO01_PLATFORM_FILES_FAILURE_H_
