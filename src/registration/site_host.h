// SiteHost: the page host as the component sees it, over the host's IPageSite.
//
// The library wraps the site it was bound to once into this Host, so the
// component's code never sees an HRESULT: a failed site call is raised as the
// Failure its HRESULT stands for (hresult.h).
//
// Element values: a value read from the site is a Text whose storage is the
// host's own text object, so its characters are never copied to this side. When
// the component appends to it and writes it back, only the appended part crosses
// (IPageText::Append) and the host takes its own object back: "old value + record"
// stays O(record) however long the text area grows, and the text area is held
// once. Any other value crosses whole.
//
// Holds a reference to the site until it goes. One thread, as the page object it serves.
#ifndef BRUMO01_REGISTRATION_SITE_HOST_H_
#define BRUMO01_REGISTRATION_SITE_HOST_H_

#include "host/host.h"
#include "platform/com/page_site.h"

namespace brumo01::registration {

class SiteHost : public Host {
 public:
  explicit SiteHost(com::IPageSite* site);
  SiteHost(const SiteHost&) = delete;
  SiteHost& operator=(const SiteHost&) = delete;
  ~SiteHost() override;

  Text ReadValue(Element element) override;
  void WriteValue(Element element, Text value) override;
  void ShowMessage(std::u16string_view text, int style, std::u16string_view title) override;
  std::u16string AskText(std::u16string_view prompt, std::u16string_view title,
                         std::u16string_view default_text) override;
  std::u16string ComponentFolder() override;
  bool FolderExists(std::u16string_view path) override;

 private:
  com::IPageSite* site_;
};

}  // namespace brumo01::registration

#endif  // BRUMO01_REGISTRATION_SITE_HOST_H_
