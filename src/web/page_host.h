// PageHost: the host a page's component object sees, on the page's own
// user-interface thread: the host's copy of the element values, the page's boxes,
// and what the component tells (the records an import added, the file a save
// wrote, the notices it keeps silent). The values the component changed go to the
// browser in bulk (TakeChanged), before each box and when a handler ends, never
// once per record.
//
// Not thread-safe: every call comes on the page's thread.
#ifndef BRUMO01_WEB_PAGE_HOST_H_
#define BRUMO01_WEB_PAGE_HOST_H_

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/element_values.h"
#include "host/host.h"
#include "host/notices.h"
#include "host/public_ids.h"
#include "web/record_stream.h"

namespace brumo01::web {

// A value sent apart from its reply: its bytes in `encoding`.
struct LargeValue {
  Element element;
  const char* encoding;
  std::string bytes;
};

// The values a handler changed, as a reply carries them.
struct ValueChanges {
  std::string values;  // a JSON object of the values sent inline
  std::vector<LargeValue> large;
  // The text area's value, gone whole in the records stream: its UTF-16 length
  // and the stream's encoding.
  struct Streamed {
    std::size_t chars;
    const char* encoding;
  };
  std::optional<Streamed> streamed;
};

// What the component told of one event, each a file and how many.
struct Told {
  struct Note {
    std::u16string file;
    std::uint64_t count;
  };
  std::optional<Note> added;   // the report an import read, its records added
  std::optional<Note> saving;  // the file a save was about to write
  std::optional<Note> saved;   // the file a save wrote, its bytes
};

class PageHost final : public brumo01::Host, public HostNotices {
 public:
  // The page the host shows: whether it has gone (asked once per record written),
  // and its boxes, shown with the values changed so far (from TakeChanged) and
  // answered by the person.
  class Page {
   public:
    virtual bool gone() const = 0;
    // Raises Failure(kPageGone) when the page goes before the answer comes.
    virtual std::u16string OpenBox(PageHost& host, nlohmann::json box) = 0;

   protected:
    ~Page() = default;
  };

  explicit PageHost(Page& page) : page_(page) {}

  Text ReadValue(Element element) override { return values_.Get(element); }
  void WriteValue(Element element, Text value) override;
  void ShowMessage(std::u16string_view text, int style, std::u16string_view title) override;
  std::u16string AskText(std::u16string_view prompt, std::u16string_view title,
                         std::u16string_view default_text) override;
  std::u16string ComponentFolder() override { return component_folder_; }
  bool FolderExists(std::u16string_view path) override;

  void OnRecordsAdded(std::u16string_view file, std::uint64_t records) noexcept override;
  void OnSaving(std::u16string_view file) noexcept override;
  void OnSaved(std::u16string_view file, std::uint64_t bytes) noexcept override;
  void OnSettingsNotWritten(std::u16string_view file) noexcept override;
  void OnWrittenInPlace(std::u16string_view file, std::u16string_view copy) noexcept override;

  // What the component told of the event that ends, then nothing.
  Told TakeTold() { return std::exchange(told_, {}); }
  // The notices since the last call.
  std::vector<std::string> TakeNotices() { return std::exchange(notices_, {}); }

  // The values the page sent: the page has them already.
  void SetFromPage(const std::vector<std::pair<Element, std::u16string>>& values);
  // The values written since the last call: those of up to `inline_chars`
  // characters as a JSON object by element name, the others in their own bytes
  // (Windows-1252 when the code page holds every character, else UTF-8); the
  // text area's in the records stream, when one carried it whole. The first
  // call ends the stream.
  ValueChanges TakeChanged(std::size_t inline_chars);
  // The text area's value goes to `stream` as it is written, until the next
  // TakeChanged or EndStream; null: none.
  void StreamTo(std::shared_ptr<RecordStream> stream);
  // Ends the stream, when there still is one, unused.
  void EndStream();

  void set_component_folder(std::u16string folder) { component_folder_ = std::move(folder); }

 private:
  Page& page_;
  ElementValues values_;
  std::u16string component_folder_;
  Told told_;
  std::vector<std::string> notices_;
  std::shared_ptr<RecordStream> stream_;
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_PAGE_HOST_H_
