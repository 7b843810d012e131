// SiteClient: the page host as the component sees it, a client of the host's IPageSite.
//
// The library wraps the site it was bound to once into this Host, so the
// component's code never sees an HRESULT: a failed site call is raised as the
// Failure its HRESULT stands for (hresult.h).
//
// Element values: a value read from the site is a Text whose storage is the
// host's own text object, so its characters are never copied to this side. When
// the component appends to it and writes it back, only the appended part crosses
// (IPageText::Append, or IPageTextAnsi::AppendAnsi for code page bytes) and the
// host takes its own object back: "old value + record" stays O(record) however
// long the text area grows, and the text area is held once, one byte a character
// while every character fits. Any other value crosses whole. The storage of each
// value read is taken from blocks kept for reuse, so that a record's round trip
// allocates nothing.
//
// When the site offers IPageProgress, observer() forwards the import's progress
// to it; otherwise it is null. Likewise notices() and IPageNotices. As a StagedNameSource it asks
// the site's IPageStaging, when it offers one, for the staged copy of a name: the page's files
// (files/staging_file_system.h) find the host's uploads that way.
//
// Holds a reference to the site until it goes. One thread, as the page object it
// serves: the values it hands out are used and dropped on that thread only.
#ifndef BRUMO01_REGISTRATION_SITE_CLIENT_H_
#define BRUMO01_REGISTRATION_SITE_CLIENT_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "host/notices.h"
#include "host/progress.h"
#include "platform/com/page_site.h"
#include "platform/com/ref.h"
#include "platform/files/staged_names.h"

namespace brumo01::registration {

class RemoteTexts;

class SiteClient final : public Host,
                         public files::StagedNameSource,
                         private ProgressObserver,
                         private HostNotices {
 public:
  explicit SiteClient(com::IPageSite* site);
  SiteClient(const SiteClient&) = delete;
  SiteClient& operator=(const SiteClient&) = delete;
  ~SiteClient() override;

  Text ReadValue(Element element) override;
  void WriteValue(Element element, Text value) override;
  void ShowMessage(std::u16string_view text, int style, std::u16string_view title) override;
  std::u16string AskText(std::u16string_view prompt, std::u16string_view title,
                         std::u16string_view default_text) override;
  std::u16string ComponentFolder() override;
  bool FolderExists(std::u16string_view path) override;

  ProgressObserver* observer() { return progress_ ? this : nullptr; }
  HostNotices* notices() { return notices_ ? this : nullptr; }
  // Raises Failure when the site fails the call.
  std::optional<std::string> FindStaged(std::u16string_view name) override;

 private:
  void OnReading(std::uint64_t bytes_read, std::uint64_t fields) noexcept override;
  void OnConverting(std::uint64_t walked, std::uint64_t count,
                    std::uint64_t records) noexcept override;
  void OnSettingsNotWritten(std::u16string_view file) noexcept override;
  void OnRecordsAdded(std::u16string_view file, std::uint64_t records) noexcept override;
  void OnSaving(std::u16string_view file) noexcept override;
  void OnSaved(std::u16string_view file, std::uint64_t bytes) noexcept override;
  // Hands the site's notices `file` as a BSTR.
  template <typename Call>
  void Tell(std::u16string_view file, Call call) noexcept;

  com::Ref<com::IPageSite> site_;
  com::Ref<com::IPageProgress> progress_;
  com::Ref<com::IPageNotices> notices_;
  com::Ref<com::IPageStaging> staging_;
  com::Ref<RemoteTexts> values_;  // where the values read are held
};

}  // namespace brumo01::registration

#endif  // BRUMO01_REGISTRATION_SITE_CLIENT_H_
