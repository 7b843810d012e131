// MemoryHost: a Host that keeps the page in memory, for tests.
//
// Element values live in a table; message boxes are recorded; the input box takes
// its answers from a script (and records each question); ComponentFolder is set by
// the test; FolderExists asks the real file system. A test may switch on a failure
// of one element's read or write (the Nth call), to drive the failure paths of its
// callers. Elements not set read as empty text.
#ifndef BRUMO01_HOST_MEMORY_HOST_H_
#define BRUMO01_HOST_MEMORY_HOST_H_

#include <deque>
#include <string>
#include <vector>

#include "host/element_values.h"
#include "host/host.h"

namespace brumo01 {

class MemoryHost : public Host {
 public:
  struct Message {
    std::u16string text;
    int style;
    std::u16string title;
    friend bool operator==(const Message&, const Message&) = default;
  };
  struct Question {
    std::u16string prompt;
    std::u16string title;
    std::u16string default_text;
  };

  Text ReadValue(Element element) override;
  void WriteValue(Element element, Text value) override;
  void ShowMessage(std::u16string_view text, int style, std::u16string_view title) override;
  std::u16string AskText(std::u16string_view prompt, std::u16string_view title,
                         std::u16string_view default_text) override;
  std::u16string ComponentFolder() override { return component_folder; }
  bool FolderExists(std::u16string_view path) override;

  // The value without counting it as a read of the page.
  std::u16string value(Element element) const;
  void set_value(Element element, std::u16string_view value) { values_.Set(element, Text(value)); }

  // Raises Failure(code) on the `nth` (1-based) read or write of `element` from now on.
  void FailRead(Element element, int nth, int code);
  void FailWrite(Element element, int nth, int code);

  std::u16string component_folder = u"/nonexistent-component-folder";
  std::vector<Message> messages;
  std::deque<std::u16string> answers;  // AskText pops from the front; none left -> empty (Cancel)
  std::vector<Question> questions;
  int reads = 0;
  int writes = 0;

 private:
  struct Fault {
    Element element;
    int countdown;
    int code;
  };
  static void Trip(std::vector<Fault>& faults, Element element);

  ElementValues values_;
  std::vector<Fault> read_faults_;
  std::vector<Fault> write_faults_;
};

}  // namespace brumo01

#endif  // BRUMO01_HOST_MEMORY_HOST_H_
