// SiteAdapter: a host's Host offered to the page object as its IPageSite.
//
// The texts it hands out come from its HostTextPool (host_text_pool.h): a text that
// comes back through WriteValue, after the component appended to it, is taken over
// as it is, without a copy, so the text area is held once and an appended record
// costs the record. When the host gives a ProgressObserver, the site also answers
// IPageProgress, through which the page object reports how far an import has
// come; when it gives a StagedNameSource, IPageStaging, through which the page
// object finds the staged copy of a name it opens (files/staged_names.h); when it
// gives HostNotices, IPageNotices, through which the page object tells what it
// did (records added, a file saved) and what it keeps silent.
//
// One thread: the page object's. Its texts too are used and released on that
// thread only.
#ifndef BRUMO01_HOSTING_SITE_ADAPTER_H_
#define BRUMO01_HOSTING_SITE_ADAPTER_H_

#include <cstdint>

#include "host/host.h"
#include "host/notices.h"
#include "host/progress.h"
#include "hosting/host_text_pool.h"
#include "platform/com/com.h"
#include "platform/com/page_site.h"
#include "platform/com/ref.h"
#include "platform/com/ref_counted.h"
#include "platform/files/staged_names.h"

namespace brumo01::hosting {

class SiteAdapter final : public com::RefCounted<com::IPageSite, com::IPageProgress,
                                                 com::IPageStaging, com::IPageNotices> {
 public:
  // A new site with one reference, or null when memory runs out. `host`,
  // `observer`, `staged` and `notices` (all but `host` may be null) must outlive it.
  static SiteAdapter* Create(Host& host, ProgressObserver* observer = nullptr,
                             files::StagedNameSource* staged = nullptr,
                             HostNotices* notices = nullptr);

  com::HRESULT BRUMO01_COM_CALL ReadValue(std::int32_t element, com::IPageText** ppValue) override;
  com::HRESULT BRUMO01_COM_CALL WriteValue(std::int32_t element, com::IPageText* pValue) override;
  com::HRESULT BRUMO01_COM_CALL CreateText(const com::OLECHAR* pData, std::uint64_t cUnits,
                                           com::IPageText** ppText) override;
  com::HRESULT BRUMO01_COM_CALL ShowMessage(com::BSTR text, std::int32_t style,
                                            com::BSTR title) override;
  com::HRESULT BRUMO01_COM_CALL AskText(com::BSTR prompt, com::BSTR title, com::BSTR defaultText,
                                        com::BSTR* pAnswer) override;
  com::HRESULT BRUMO01_COM_CALL ComponentFolder(com::BSTR* pPath) override;
  com::HRESULT BRUMO01_COM_CALL FolderExists(com::BSTR path, com::VARIANT_BOOL* pExists) override;

  com::HRESULT BRUMO01_COM_CALL OnReading(std::uint64_t bytesRead, std::uint64_t fields) override;
  com::HRESULT BRUMO01_COM_CALL OnConverting(std::uint64_t walked, std::uint64_t count,
                                             std::uint64_t records) override;

  com::HRESULT BRUMO01_COM_CALL FindStaged(com::BSTR name, com::BSTR* pPath) override;

  com::HRESULT BRUMO01_COM_CALL OnSettingsNotWritten(com::BSTR file) override;
  com::HRESULT BRUMO01_COM_CALL OnRecordsAdded(com::BSTR file, std::uint64_t cRecords) override;
  com::HRESULT BRUMO01_COM_CALL OnSaving(com::BSTR file) override;
  com::HRESULT BRUMO01_COM_CALL OnSaved(com::BSTR file, std::uint64_t cBytes) override;
  com::HRESULT BRUMO01_COM_CALL OnWrittenInPlace(com::BSTR file, com::BSTR copy) override;

 private:
  SiteAdapter(Host& host, ProgressObserver* observer, files::StagedNameSource* staged,
              HostNotices* notices);
  ~SiteAdapter() override;
  void* FindInterface(com::REFIID riid) override;

  Host& host_;
  ProgressObserver* observer_;
  files::StagedNameSource* staged_;
  HostNotices* notices_;
  com::Ref<HostTextPool> texts_;
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_SITE_ADAPTER_H_
