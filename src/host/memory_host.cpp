/*
 * Plays the page for tests. Each read or write passes through Trip first, which may raise a
 * planned failure, so a failed access is neither counted nor applied.
 */
#include "host/memory_host.h"

#include "platform/failure/failure.h"
#include "platform/files/path.h"

namespace brumo01 {

void MemoryHost::Trip(std::vector<Fault>& faults, Element element) {
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    // The element is compared first, so accesses to others do not count down. With nth 2 the first
    // match leaves 1 and the second reaches 0 and raises.
    if (it->element == element && --it->countdown == 0) {
      // Copied before erase makes `it` invalid. Erasing also means that a fault strikes once.
      const int code = it->code;
      faults.erase(it);
      throw Failure(code);
    }
  }
}

Text MemoryHost::ReadValue(Element element) {
  Trip(read_faults_, element);
  ++reads;
  return values_.Get(element);
}

void MemoryHost::WriteValue(Element element, Text value) {
  Trip(write_faults_, element);
  ++writes;
  values_.Set(element, std::move(value));
}

void MemoryHost::ShowMessage(std::u16string_view text, int style, std::u16string_view title) {
  messages.push_back({std::u16string(text), style, std::u16string(title)});
}

std::u16string MemoryHost::AskText(std::u16string_view prompt, std::u16string_view title,
                                   std::u16string_view default_text) {
  // Recorded before the script is consulted, so a cancelled box counts as asked.
  questions.push_back(
      {std::u16string(prompt), std::u16string(title), std::u16string(default_text)});
  if (answers.empty()) return std::u16string();
  std::u16string answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

bool MemoryHost::FolderExists(std::u16string_view path) { return files::IsFolder(path); }

// Bypasses Trip too, so checking a value uses up no planned fault.
std::u16string MemoryHost::value(Element element) const { return values_.Get(element).str(); }

void MemoryHost::FailRead(Element element, int nth, int code) {
  read_faults_.push_back({element, nth, code});
}

void MemoryHost::FailWrite(Element element, int nth, int code) {
  write_faults_.push_back({element, nth, code});
}

}  // namespace brumo01
