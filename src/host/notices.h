// HostNotices: what a host may be told of what the component did, beyond its boxes.
//
// Not one of the host's services: a host that wants to tell the person more than
// the component's own boxes do offers this when it binds the page object, as it
// offers a ProgressObserver; the component's behaviour and texts are the same
// with it or without. The host hears what the component knows, so that it never
// works it out again: how many records an import added, and where a save wrote.
// Paths are Windows-form, as the component names them. Called on the thread of
// the event. A notice must not raise and must not call back into the page; it
// only looks. A host hears only the notices it overrides.
#ifndef BRUMO01_HOST_NOTICES_H_
#define BRUMO01_HOST_NOTICES_H_

#include <cstdint>
#include <string_view>

namespace brumo01 {

class HostNotices {
 public:
  virtual ~HostNotices() = default;
  // The settings file `file` could not be written: the value just accepted is
  // not remembered, and the page went on.
  virtual void OnSettingsNotWritten(std::u16string_view file) noexcept = 0;
  // An import of `file` (the upload field's value) has ended, with `records`
  // records added to the text area, none included; those written before a
  // failure that ended it count. Not told when the field was empty.
  virtual void OnRecordsAdded(std::u16string_view /*file*/, std::uint64_t /*records*/) noexcept {}
  // A save is about to open `file` (the folder as the save joins it, then the
  // name) for writing: a failure of the save from here on was writing it.
  virtual void OnSaving(std::u16string_view /*file*/) noexcept {}
  // A save wrote `file` whole: `bytes` bytes.
  virtual void OnSaved(std::u16string_view /*file*/, std::uint64_t /*bytes*/) noexcept {}
};

}  // namespace brumo01

#endif  // BRUMO01_HOST_NOTICES_H_
