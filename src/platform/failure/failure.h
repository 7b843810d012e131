// The one failure type of brumo01, and the one table of its codes.
//
// Every failure inside the component carries an integer code and is raised as a
// Failure. It travels up to the nearest handler: the report loader catches it
// (and shows the code to the person), and so does the page's way into its own
// published method (which hands the code back to the click handler); everywhere
// else it ends the operation and reaches the host as a failed call. The codes are stable: people
// read them in messages, and they cross the library boundary unchanged (platform/com/hresult.h).
#ifndef BRUMO01_PLATFORM_FAILURE_FAILURE_H_
#define BRUMO01_PLATFORM_FAILURE_FAILURE_H_

#include <exception>
#include <string>

namespace brumo01 {

namespace failure_code {
// A call with an argument that cannot be used (a null pointer, an invalid value).
inline constexpr int kBadCall = 5;
// Out of memory.
inline constexpr int kOutOfMemory = 7;
// A position outside a list (colLinhas).
inline constexpr int kSubscriptOutOfRange = 9;
// A value of a kind that cannot stand where it was passed.
inline constexpr int kTypeMismatch = 13;
// The name is not one the file system takes or can resolve (too long, empty, a NUL
// inside, a symbolic link that leads round in a circle).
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
// The file's name is a symbolic link that another user put in a folder everyone
// may write to (sticky): it is never followed, so no file of ours is replaced by
// way of someone else's link.
inline constexpr int kForeignLink = 77;
// The page went away while the host was waiting on the person (a box was open, or
// an event was still running): the host ends the box, or the value's write, with
// this, and shows nothing.
inline constexpr int kPageGone = 18;
// A call on a page object that no host has bound.
inline constexpr int kNotBound = 91;
// A failure of the component runtime that has no code of its own.
inline constexpr int kAutomationError = 440;
}  // namespace failure_code

// Why, in a few words for a message after the code (Portuguese, as the
// component's own texts): "arquivo não encontrado" for kFileNotFound; null for
// a code without words of its own.
inline const char* FailureReason(int code) {
  switch (code) {
    case failure_code::kOutOfMemory:
      return "memória insuficiente";
    case failure_code::kBadFileName:
      return "nome de arquivo inválido";
    case failure_code::kFileNotFound:
      return "arquivo não encontrado";
    case failure_code::kIoError:
      return "falha do disco ao ler ou gravar";
    case failure_code::kDiskFull:
      return "disco cheio ou arquivo grande demais";
    case failure_code::kAccessDenied:
      return "acesso negado";
    case failure_code::kNotAFile:
      return "não é um arquivo comum";
    case failure_code::kPathNotFound:
      return "pasta não encontrada";
    default:
      return nullptr;
  }
}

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

#endif  // BRUMO01_PLATFORM_FAILURE_FAILURE_H_
