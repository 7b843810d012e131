// The host's side of the library boundary, for the hosts of brumo01 (the varzel
// command, the page host): a site over a Host, and a page object created through
// the component runtime and bound to it.
//
// HostSite offers a brumo01::Host to the library as IPageSite. The texts it hands
// out wrap the host's own Text values; one that comes back through WriteValue
// (after the component appended to it) is taken over as it is, without a copy.
//
// ComponentPage creates the page object by class id through the runtime: the
// registered class, or, when the class is not registered, the library file given
// as the fallback (the one installed beside the host). It binds the object to a
// HostSite over the host, reports events and unbinds and releases it at the end.
//
// One thread: the host's user-interface thread.
#ifndef BRUMO01_REGISTRATION_HOSTING_H_
#define BRUMO01_REGISTRATION_HOSTING_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "host/host.h"
#include "platform/com/com.h"
#include "platform/com/page_site.h"
#include "platform/com/runtime.h"

namespace brumo01::registration {

class HostSite final : public com::IPageSite {
 public:
  // A new site with one reference. `host` must outlive it.
  static HostSite* Create(Host& host);

  com::HRESULT QueryInterface(com::REFIID riid, void** ppv) override;
  com::ULONG AddRef() override;
  com::ULONG Release() override;
  com::HRESULT ReadValue(std::int32_t element, com::IPageText** ppValue) override;
  com::HRESULT WriteValue(std::int32_t element, com::IPageText* pValue) override;
  com::HRESULT CreateText(const com::OLECHAR* pData, std::uint64_t cUnits,
                          com::IPageText** ppText) override;
  com::HRESULT ShowMessage(com::BSTR text, std::int32_t style, com::BSTR title) override;
  com::HRESULT AskText(com::BSTR prompt, com::BSTR title, com::BSTR defaultText,
                       com::BSTR* pAnswer) override;
  com::HRESULT ComponentFolder(com::BSTR* pPath) override;
  com::HRESULT FolderExists(com::BSTR path, com::VARIANT_BOOL* pExists) override;

  // The texts this site created and that are still alive.
  using Ledger = std::unordered_set<const com::IPageText*>;

 private:
  explicit HostSite(Host& host);
  ~HostSite() = default;

  std::atomic<com::ULONG> refs_{1};
  Host& host_;
  std::shared_ptr<Ledger> ledger_;
};

class ComponentPage {
 public:
  ComponentPage(const ComponentPage&) = delete;
  ComponentPage& operator=(const ComponentPage&) = delete;
  ~ComponentPage();

  // The page object, bound to `host`; on failure null, with `*hr` and a one-line
  // `*error`. `runtime` and `host` must outlive the page.
  static std::unique_ptr<ComponentPage> Create(com::Runtime& runtime, Host& host,
                                               const std::string& fallback_library,
                                               com::HRESULT* hr, std::string* error);

  // Reports one event; 0 when it completed, else the failure code of the handler.
  int Fire(std::int32_t source, com::DISPID dispid);
  // The page object's dispatch interface, for clients of its published method;
  // not AddRef'd.
  com::IDispatch* dispatch() const { return dispatch_; }

 private:
  ComponentPage(com::IDispatch* dispatch, com::IPageObject* page, HostSite* site)
      : dispatch_(dispatch), page_(page), site_(site) {}

  com::IDispatch* dispatch_;
  com::IPageObject* page_;
  HostSite* site_;
};

// Calls Grava_Arquivo as a client does who knows only its name: GetIDsOfNames,
// then Invoke with both arguments by reference. 0, or the failure code.
int CallGravaArquivoByName(com::IDispatch* dispatch, std::u16string_view MyFile,
                           std::u16string_view MyBuffer);

}  // namespace brumo01::registration

#endif  // BRUMO01_REGISTRATION_HOSTING_H_
