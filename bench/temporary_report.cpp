/*
 * Generates a report file the first time a size is asked for and answers later calls for that size
 * from a map kept for the life of the program.
 */
#include "temporary_report.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/codepage/utf8.h"
#include "report_generator.h"

namespace brumo01::bench {

namespace {

class Folder {
 public:
  Folder()
      : path_(std::filesystem::temp_directory_path() /
              ("brumo01-bench-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Folder() {
    // The error_code overload reports a failed removal without throwing, since an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

const TemporaryReport& ReportOfSize(std::uint64_t size) {
  static Folder folder;
  // Map nodes stay in place, so references returned earlier remain valid as sizes are added.
  static std::map<std::uint64_t, TemporaryReport> reports;
  auto [it, added] = reports.try_emplace(size);
  if (added) {
    const std::filesystem::path path = folder.path() / ("report-" + std::to_string(size) + ".txt");
    std::ofstream out(path, std::ios::binary);
    const bool written = GenerateReport(size, 1, [&out](std::string_view piece) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      return static_cast<bool>(out);
    });
    // Closing flushes the buffered tail, so the check below also catches a write that fails only
    // then.
    out.close();
    if (!written || !out) {
      // Otherwise the next call for this size would find the unfilled entry and return it.
      reports.erase(it);
      throw std::runtime_error("cannot write " + path.string());
    }
    it->second.path = codepage::FromUtf8(path.string());
    // Taken from the file because the report ends on a whole block, usually past `size`.
    it->second.bytes = std::filesystem::file_size(path);
  }
  return it->second;
}

}  // namespace brumo01::bench
