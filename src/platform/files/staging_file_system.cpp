/*
 * Asks the name source first in each operation, then sends the call either to the functions that
 * take a POSIX path or, with the path unchanged, to the real file system.
 */
#include "platform/files/staging_file_system.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/files/input_file.h"
#include "platform/files/path.h"
#include "platform/files/text_writer.h"

namespace brumo01::files {

std::unique_ptr<ByteSource> StagingFileSystem::OpenForReading(std::u16string_view path) {
  if (std::optional<std::string> staged = names_.FindStaged(path)) {
    return std::make_unique<InputFile>(InputFile::OpenPosix(std::move(*staged)));
  }
  return RealFileSystem().OpenForReading(path);
}

std::unique_ptr<ByteSink> StagingFileSystem::CreateOrReplace(std::u16string_view path) {
  if (std::optional<std::string> staged = names_.FindStaged(path)) {
    // CreatePosix is the part of TextWriter::Create that follows MapPath, so a backslash in the
    // staged path stays part of a name.
    return std::make_unique<TextWriter>(TextWriter::CreatePosix(std::move(*staged)));
  }
  return RealFileSystem().CreateOrReplace(path);
}

bool StagingFileSystem::IsFolder(std::u16string_view path) {
  if (std::optional<std::string> staged = names_.FindStaged(path)) return IsPosixFolder(*staged);
  return RealFileSystem().IsFolder(path);
}

}  // namespace brumo01::files
