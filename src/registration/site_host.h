// SiteHost: the page host as the component sees it, over the host's IPageSite.
//
// The library wraps the site it was bound to once into this Host, so the
// component's code never sees an HRESULT: a failed site call is raised as the
// Failure its HRESULT stands for (hresult.h).
//
// Element values: the host's text objects are mirrored by a Text on this side,
// one per element. When the component reads a value, appends to it and writes it
// back, only the appended part crosses (IPageText::Append on the host's own
// object), and reading it again costs nothing: "old value + record" stays
// O(record) however long the text area grows. Any other value crosses whole.
//
// Holds a reference to the site (and to the last text of each element) until it
// goes. One thread, as the page object it serves.
#ifndef BRUMO01_REGISTRATION_SITE_HOST_H_
#define BRUMO01_REGISTRATION_SITE_HOST_H_

#include <cstdint>
#include <map>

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
  // The host's text last read or written for an element, and the same content here.
  struct Mirror {
    com::IPageText* text = nullptr;  // referenced
    std::uint64_t length = 0;        // its length then
    Text local;
  };
  void Remember(Mirror& mirror, com::IPageText* text, std::uint64_t length, Text local);

  com::IPageSite* site_;
  std::map<Element, Mirror> mirrors_;
};

}  // namespace brumo01::registration

#endif  // BRUMO01_REGISTRATION_SITE_HOST_H_
