// HostNotices: what a host may be told that the component itself keeps silent.
//
// Not one of the host's services: a host that wants to tell the person more than
// the component's own boxes do offers this when it binds the page object, as it
// offers a ProgressObserver; the component's behaviour and texts are the same
// with it or without. Called on the thread of the event. A notice must not raise
// and must not call back into the page; it only looks.
#ifndef BRUMO01_HOST_NOTICES_H_
#define BRUMO01_HOST_NOTICES_H_

#include <string_view>

namespace brumo01 {

class HostNotices {
 public:
  virtual ~HostNotices() = default;
  // The settings file `file` (the component's own path for it) could not be
  // written: the value just accepted is not remembered, and the page went on.
  virtual void OnSettingsNotWritten(std::u16string_view file) noexcept = 0;
  // The export file `file` (the component's path for it) could not be replaced
  // whole, as its folder takes no new file: it was written over in place, which a
  // crash can tear. Its earlier content was copied first to `copy` (a path in the
  // files layer's form), where it stays.
  virtual void OnWrittenInPlace(std::u16string_view file, std::u16string_view copy) noexcept = 0;
};

}  // namespace brumo01

#endif  // BRUMO01_HOST_NOTICES_H_
