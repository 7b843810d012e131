// Host: the six services of the page host that the component calls.
//
// The component reaches the person at the page only through these: the values of
// the page's elements, the modal message and input boxes, and two questions about
// the file system. Abstract so that the browser host, the console host and tests
// (MemoryHost) can each stand behind it.
//
// Every operation may raise Failure; the caller decides where it is caught. A host
// is used by one page object on its user-interface thread, one call at a time.
#ifndef BRUMO01_HOST_HOST_H_
#define BRUMO01_HOST_HOST_H_

#include <string>
#include <string_view>

#include "host/public_ids.h"
#include "host/text.h"

namespace brumo01 {

// The only message style the component uses: stop icon, one OK button.
inline constexpr int kStyleCritical = 16;
// Every box's title.
inline constexpr std::u16string_view kBoxTitle = u"varzel";

class Host {
 public:
  virtual ~Host() = default;

  // The element's current value property.
  virtual Text ReadValue(Element element) = 0;
  // Replaces the element's value at once: the next ReadValue returns exactly `value`.
  virtual void WriteValue(Element element, Text value) = 0;
  // A modal box; returns when the person closes it.
  virtual void ShowMessage(std::u16string_view text, int style, std::u16string_view title) = 0;
  // A modal input box offering `default_text`; the confirmed text, or empty text on Cancel.
  virtual std::u16string AskText(std::u16string_view prompt, std::u16string_view title,
                                 std::u16string_view default_text) = 0;
  // The folder holding the component library, without a trailing separator.
  virtual std::u16string ComponentFolder() = 0;
  // True when `path`, exactly as typed, names an existing folder.
  virtual bool FolderExists(std::u16string_view path) = 0;
};

}  // namespace brumo01

#endif  // BRUMO01_HOST_HOST_H_
