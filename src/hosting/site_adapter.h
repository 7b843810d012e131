// SiteAdapter: a host's Host offered to the page object as its IPageSite.
//
// The texts it hands out (HostText) wrap the host's own Text values, in their
// one-byte form where the value has it (IPageTextAnsi); one that comes back
// through WriteValue, after the component appended to it, is taken over as it is,
// without a copy, so the text area is held once and an appended record costs the
// record. The text objects are kept for reuse once released, so that the round trip
// of a record (ReadValue, Append, WriteValue) allocates nothing. When the host gives a
// ProgressObserver, the site also answers IPageProgress, through which the page object reports how
// far an import has come; when it gives HostNotices, the site answers IPageNotices, through which
// the page object tells what it keeps silent. It always answers IPageStaging with the staged names
// (files/staged_names.h) of the table installed on the calling thread, the page's user-interface
// thread.
//
// One thread: the page object's. Its texts too are used and released on that
// thread only.
#ifndef BRUMO01_HOSTING_SITE_ADAPTER_H_
#define BRUMO01_HOSTING_SITE_ADAPTER_H_

#include <cstdint>
#include <memory>

#include "host/host.h"
#include "host/notices.h"
#include "host/progress.h"
#include "platform/com/com.h"
#include "platform/com/page_site.h"
#include "platform/com/ref_counted.h"

namespace brumo01::hosting {

class SiteAdapter final : public com::RefCounted<com::IPageSite, com::IPageProgress,
                                                 com::IPageNotices, com::IPageStaging> {
 public:
  // A new site with one reference, or null when memory runs out. `host`,
  // `observer` and `notices` (which may be null) must outlive it.
  static SiteAdapter* Create(Host& host, ProgressObserver* observer = nullptr,
                             HostNotices* notices = nullptr);

  com::HRESULT ReadValue(std::int32_t element, com::IPageText** ppValue) override;
  com::HRESULT WriteValue(std::int32_t element, com::IPageText* pValue) override;
  com::HRESULT CreateText(const com::OLECHAR* pData, std::uint64_t cUnits,
                          com::IPageText** ppText) override;
  com::HRESULT ShowMessage(com::BSTR text, std::int32_t style, com::BSTR title) override;
  com::HRESULT AskText(com::BSTR prompt, com::BSTR title, com::BSTR defaultText,
                       com::BSTR* pAnswer) override;
  com::HRESULT ComponentFolder(com::BSTR* pPath) override;
  com::HRESULT FolderExists(com::BSTR path, com::VARIANT_BOOL* pExists) override;

  com::HRESULT OnReading(std::uint64_t bytesRead, std::uint64_t fields) override;
  com::HRESULT OnConverting(std::uint64_t walked, std::uint64_t count,
                            std::uint64_t records) override;

  com::HRESULT OnSettingsNotWritten(com::BSTR file) override;

  com::HRESULT GetStagedCount(std::uint32_t* pcNames) override;
  com::HRESULT GetStaged(std::uint32_t index, com::BSTR* pName, com::BSTR* pPath) override;

  // The text objects of this site, handed out or kept for reuse.
  class TextPool;

 private:
  SiteAdapter(Host& host, ProgressObserver* observer, HostNotices* notices);
  ~SiteAdapter() override;
  void* FindInterface(com::REFIID riid) override;

  Host& host_;
  ProgressObserver* observer_;
  HostNotices* notices_;
  TextPool* texts_;
};

// Calls Grava_Arquivo as a client does who knows only its name: GetIDsOfNames,
// then Invoke with both arguments by reference. 0, or the failure code.
int CallGravaArquivoByName(com::IDispatch* dispatch, std::u16string_view MyFile,
                           std::u16string_view MyBuffer);

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_SITE_ADAPTER_H_
