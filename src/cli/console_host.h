// ConsoleHost: the page host of the varzel command.
//
// The page's element values live in memory. A message box prints "varzel: TEXT"
// on standard error. An input box takes the next prepared answer; with none left
// it asks on the terminal when standard input is one, and otherwise answers empty
// text (Cancel). The component folder is the folder of the component library.
// On a terminal, a long import shows how far it has come on standard error (as
// the page object reports it), on one line that goes before anything else is
// printed there. A settings file that cannot be written is told on standard
// error, in the command's own words: the component itself keeps it silent; so
// is an export written over in place, with where its earlier content was kept.
#ifndef BRUMO01_CLI_CONSOLE_HOST_H_
#define BRUMO01_CLI_CONSOLE_HOST_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "host/element_values.h"
#include "host/host.h"
#include "host/notices.h"
#include "host/progress.h"

namespace brumo01::cli {

class ConsoleHost : public Host, public ProgressObserver, public HostNotices {
 public:
  ConsoleHost();
  ~ConsoleHost() override { EndProgress(); }

  Text ReadValue(Element element) override;
  void WriteValue(Element element, Text value) override;
  void ShowMessage(std::u16string_view text, int style, std::u16string_view title) override;
  std::u16string AskText(std::u16string_view prompt, std::u16string_view title,
                         std::u16string_view default_text) override;
  std::u16string ComponentFolder() override { return component_folder_; }
  bool FolderExists(std::u16string_view path) override;

  void OnReading(std::uint64_t bytes_read, std::uint64_t fields) noexcept override;
  void OnConverting(std::uint64_t walked, std::uint64_t count,
                    std::uint64_t records) noexcept override;
  void OnSettingsNotWritten(std::u16string_view file) noexcept override;
  void OnWrittenInPlace(std::u16string_view file, std::u16string_view copy) noexcept override;

  // Answers for the input boxes, in order.
  void AddAnswer(std::u16string answer) { answers_.push_back(std::move(answer)); }
  // The folder of the library the page object came from, once it is known.
  void set_component_folder(std::u16string folder) { component_folder_ = std::move(folder); }
  int messages_shown() const { return messages_shown_; }
  // The report being imported, named before each message while it is; empty
  // for none.
  void set_report(std::string report) { report_ = std::move(report); }
  // Clears the progress line, if one is shown.
  void EndProgress();

 private:
  // Prints the progress line now and then: the clock is read once per report.
  void ShowProgress(const char* format, unsigned long long a, unsigned long long b);

  std::u16string component_folder_;
  ElementValues values_;
  std::deque<std::u16string> answers_;
  int messages_shown_ = 0;
  std::string report_;
  bool show_progress_;
  bool progress_shown_ = false;
  std::chrono::steady_clock::time_point next_progress_;
};

// Tells on standard error that `file` was written over in place while DOING
// ("saving"), and that its earlier content is kept in `copy`.
void TellWrittenInPlace(const std::string& file, const std::string& copy, const char* doing);

// `text`, then " — " and why in words when `code` has words (FailureReason).
std::string WithReason(const std::string& text, int code);

// Writes `text` to `out` as ANSI code page bytes; false (errno set) when `out`
// refuses it. A value held one byte per character goes out as the pieces it is
// held in, gathered into as few writes as the system takes, never joined.
bool WriteAnsi(const Text& text, std::FILE* out);

}  // namespace brumo01::cli

#endif  // BRUMO01_CLI_CONSOLE_HOST_H_
