/*
 * Holds the page's values in memory and turns what the page object asks or reports into text on
 * standard error. The host's messages, notices and prompts share that stream with a progress line
 * redrawn in place, so the methods that print them call EndProgress first. Progress calls may come
 * often: ShowProgress drops those that come too early. WriteAnsi stands apart from the host's
 * state and sends a Text to a stream, either as the pieces it is held in or through the code page
 * encoder.
 */
#include "cli/console_host.h"

#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"

namespace brumo01::cli {

Text ConsoleHost::ReadValue(Element element) { return values_.Get(element); }

namespace {
// Also the delay before the first progress line, so an import that ends sooner shows none.
constexpr auto kProgressEvery = std::chrono::milliseconds(250);
}  // namespace

ConsoleHost::ConsoleHost()
    : show_progress_(::isatty(STDERR_FILENO) != 0),
      next_progress_(std::chrono::steady_clock::now() + kProgressEvery) {}

void ConsoleHost::WriteValue(Element element, Text value) {
  values_.Set(element, std::move(value));
}

void ConsoleHost::OnReading(std::uint64_t bytes_read, std::uint64_t fields) noexcept {
  // The fields are cut once the whole report is in: until then only the bytes count.
  if (fields == 0) {
    // This format has a single conversion; printf ignores the extra 0. Megabytes are decimal and
    // cut down: 2,500,000 bytes show as 2.
    ShowProgress("\rvarzel: reading, %llu MB...\033[K", bytes_read / 1000000, 0);
  } else {
    ShowProgress("\rvarzel: reading, %llu MB, %llu fields...\033[K", bytes_read / 1000000, fields);
  }
}

void ConsoleHost::OnConverting(std::uint64_t walked, std::uint64_t count,
                               std::uint64_t records) noexcept {
  // A count of 0 shows as 100%, which also avoids dividing by zero; 50 walked of 200 shows as 25%.
  ShowProgress("\rvarzel: converting, %llu%%, %llu records...\033[K",
               count == 0 ? 100 : walked * 100 / count, records);
}

void ConsoleHost::ShowProgress(const char* format, unsigned long long a, unsigned long long b) {
  if (!show_progress_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_progress_) return;
  next_progress_ = now + kProgressEvery;
  std::fprintf(stderr, format, a, b);
  std::fflush(stderr);
  progress_shown_ = true;
}

void ConsoleHost::OnSettingsNotWritten(std::u16string_view file) noexcept {
  EndProgress();
  // Converting the name allocates, and an exception leaving a noexcept method would end the
  // process. The fallback message therefore builds no string and leaves the name out.
  try {
    const std::optional<std::string> path = files::MapPath(file);
    std::fprintf(stderr,
                 "varzel: the settings file %s cannot be written: the export folder is not "
                 "remembered\n",
                 path ? path->c_str() : codepage::ToUtf8(file).c_str());
  } catch (const std::bad_alloc&) {
    std::fputs("varzel: the settings file cannot be written: the export folder is not remembered\n",
               stderr);
  }
}

void ConsoleHost::OnWrittenInPlace(std::u16string_view file, std::u16string_view copy) noexcept {
  EndProgress();
  try {
    const std::optional<std::string> path = files::MapPath(file);
    TellWrittenInPlace(path ? *path : codepage::ToUtf8(file), codepage::ToUtf8(copy), "saving");
  } catch (const std::bad_alloc&) {
    std::fputs(
        "varzel: the export was written over in place; its earlier content is kept in "
        "the state folder\n",
        stderr);
  }
}

void TellWrittenInPlace(const std::string& file, const std::string& copy, const char* doing) {
  std::fprintf(stderr,
               "varzel: %s was written over in place, as its folder takes no new file (a crash "
               "while %s could have torn it); its earlier content is kept in %s\n",
               file.c_str(), doing, copy.c_str());
}

void ConsoleHost::EndProgress() {
  if (!progress_shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  progress_shown_ = false;
}

void ConsoleHost::ShowMessage(std::u16string_view text, int /*style*/,
                              std::u16string_view /*title*/) {
  EndProgress();
  // StatusAfter reads this count to choose between kExitMessage and kExitOk.
  ++messages_shown_;
  std::string line = codepage::ToUtf8(text);
  // A report's message that ends in its failure code says why, in words, after
  // it.
  const std::size_t code_at = line.rfind("Erro: ");
  // The 6 is the length of "Erro: ". At least one character must follow it, and only digits up to
  // the end: "Erro: 70" gets its reason, "Erro: 70." stays as it is.
  if (!report_.empty() && code_at != std::string::npos && code_at + 6 < line.size() &&
      line.find_first_not_of("0123456789", code_at + 6) == std::string::npos) {
    line = WithReason(line, std::atoi(line.c_str() + code_at + 6));
  }
  std::fprintf(stderr, "varzel: %s%s\n", report_.empty() ? "" : (report_ + ": ").c_str(),
               line.c_str());
  std::fflush(stderr);
}

std::u16string ConsoleHost::AskText(std::u16string_view prompt, std::u16string_view /*title*/,
                                    std::u16string_view default_text) {
  // Prepared answers go first, even on a terminal, and each is used once.
  if (!answers_.empty()) {
    std::u16string answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }
  if (!::isatty(STDIN_FILENO)) return std::u16string();
  EndProgress();
  // The box shows its prompt and the offered answer; on a terminal an empty line
  // takes the offered answer (as OK on an untouched box does), and end of input is Cancel.
  std::fprintf(stderr, "%s\n[%s] ", codepage::ToUtf8(prompt).c_str(),
               codepage::ToUtf8(default_text).c_str());
  std::fflush(stderr);
  std::string line;
  if (!std::getline(std::cin, line)) return std::u16string();
  // The carriage return goes before the test for emptiness, so a line holding nothing else still
  // takes the offered answer.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.empty() ? std::u16string(default_text) : codepage::FromUtf8(line);
}

bool ConsoleHost::FolderExists(std::u16string_view path) { return files::IsFolder(path); }

namespace {

// Writes `pieces` to `fd` in order, as many a call as the system takes; false
// (errno set) when it refuses them.
bool WriteGathered(int fd, const std::vector<std::string_view>& pieces) {
  std::vector<iovec> vectors;
  vectors.reserve(pieces.size());
  for (const std::string_view piece : pieces) {
    // iovec wants a non-const pointer, but writev only reads through it. The vectors point into
    // the caller's bytes, which must stay in place until the last write.
    if (!piece.empty()) vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
  }
  std::size_t first = 0;
  while (first < vectors.size()) {
    // writev refuses more than IOV_MAX vectors in a call, so a longer list goes out in several
    // rounds.
    const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - first, IOV_MAX));
    const ssize_t n = ::writev(fd, vectors.data() + first, count);
    if (n < 0) {
      // Interrupted before anything was written: the same vectors are offered again.
      if (errno == EINTR) continue;
      return false;
    }
    // Past what went out: whole pieces, then part of one.
    auto left = static_cast<std::size_t>(n);
    // With pieces of 5, 4 and 6 bytes and 7 written, the first is passed and 2 bytes are left, so
    // the second resumes at its third byte with 2 to go. The bounds test comes first because a
    // full write passes the last vector.
    while (first < vectors.size() && left >= vectors[first].iov_len)
      left -= vectors[first++].iov_len;
    if (left > 0) {
      vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
      vectors[first].iov_len -= left;
    }
  }
  return true;
}

}  // namespace

std::string WithReason(const std::string& text, int code) {
  const char* reason = FailureReason(code);
  return reason == nullptr ? text : text + " \u2014 " + reason;
}

bool WriteAnsi(const Text& text, std::FILE* out) {
  // writev bypasses the stream's buffer, so the buffer must be flushed first or its text would
  // come out after the records.
  if (text.narrow()) {
    // The pieces the records lie in go out as they lie, after whatever `out` holds.
    return std::fflush(out) == 0 && WriteGathered(::fileno(out), text.AnsiPieces());
  }
  const auto write = [out](std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  };
  return codepage::EncodeInPieces(text.view(), write) && std::fflush(out) == 0;
}

}  // namespace brumo01::cli
