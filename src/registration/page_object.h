// PageObject: one object of the page class varzel01 as the library hands it out.
//
// It implements the dual interface _varzel01 (IDispatch and Grava_Arquivo) and the
// runtime's IPageObject, through which a host binds it to its IPageSite and
// reports the page's events. The page's own click handler reaches Grava_Arquivo
// through this object's _varzel01 table, as any client does, and gets the failure
// code back from the HRESULT.
//
// Invoke takes Grava_Arquivo's two arguments by reference (VT_BYREF|VT_BSTR and
// VT_BYREF|VT_VARIANT, as the type library declares them) or by value (any kind
// with a text form, variant.h), never named. No C++ exception leaves the object.
//
// Bound, the page opens its files through a StagingFileSystem whose names come
// from the site (SiteClient), so a host's staged uploads open as their copies.
//
// Reference counted; destroyed with its last Release. Apartment-threaded: one
// thread, one call at a time.
#ifndef BRUMO01_REGISTRATION_PAGE_OBJECT_H_
#define BRUMO01_REGISTRATION_PAGE_OBJECT_H_

#include <memory>

#include "page/varzel01.h"
#include "platform/com/page_site.h"
#include "platform/com/ref_counted.h"
#include "platform/files/staging_file_system.h"
#include "registration/own_host.h"
#include "registration/site_client.h"
#include "registration/varzel01_interface.h"

namespace brumo01::registration {

class PageObject final : public com::RefCounted<_varzel01, com::IPageObject, com::IReportCheck,
                                                com::IRecordTable, com::ILineMarks> {
 public:
  // A new object with one reference, or null when memory runs out.
  static PageObject* Create();

  com::HRESULT BRUMO01_COM_CALL GetTypeInfoCount(com::UINT* pctinfo) override;
  com::HRESULT BRUMO01_COM_CALL GetTypeInfo(com::UINT iTInfo, com::LCID lcid,
                                            com::ITypeInfo** ppTInfo) override;
  com::HRESULT BRUMO01_COM_CALL GetIDsOfNames(com::REFIID riid, com::LPOLESTR* rgszNames,
                                              com::UINT cNames, com::LCID lcid,
                                              com::DISPID* rgDispId) override;
  com::HRESULT BRUMO01_COM_CALL Invoke(com::DISPID dispIdMember, com::REFIID riid, com::LCID lcid,
                                       com::WORD wFlags, com::DISPPARAMS* pDispParams,
                                       com::VARIANT* pVarResult, com::EXCEPINFO* pExcepInfo,
                                       com::UINT* puArgErr) override;
  com::HRESULT BRUMO01_COM_CALL Grava_Arquivo(com::BSTR* MyFile, com::VARIANT* MyBuffer) override;

  com::HRESULT BRUMO01_COM_CALL Bind(com::IPageSite* pSite) override;
  com::HRESULT BRUMO01_COM_CALL OnEvent(std::int32_t source, com::DISPID dispid,
                                        com::VARIANT_BOOL* pHandled,
                                        com::VARIANT_BOOL* pResult) override;
  com::HRESULT BRUMO01_COM_CALL Unbind() override;

  com::HRESULT BRUMO01_COM_CALL CheckReport(com::BSTR path,
                                            com::IReportAccountSink* pSink) override;
  com::HRESULT BRUMO01_COM_CALL SetTableSink(com::IRecordTableSink* pSink) override;
  com::HRESULT BRUMO01_COM_CALL SetMarking(com::VARIANT_BOOL on) override;
  com::HRESULT BRUMO01_COM_CALL TakeLines(com::IReportLines** ppLines) override;

 private:
  // The page's way into its published method: through this object's table, as
  // any client calls it. The click handler goes this way on purpose: the method it
  // runs is the published one, with the published argument kinds (a BSTR and a
  // VARIANT), and a failure comes back as the HRESULT a client would see and is
  // raised again from it, so the button and every other caller share one road.
  // The text area is large: the variant holds it as an object of this entry's
  // (ValueIn), for its call only, and the method reads it where it lies. A
  // client's variant of any object stays the type mismatch it was.
  class DualEntry : public PublicEntry {
   public:
    explicit DualEntry(_varzel01* dual) : dual_(dual) {}
    int Grava_Arquivo(std::u16string& MyFile, Text& MyBuffer) override;
    // The value a variant of this entry's holds during its call; else null.
    const Text* ValueIn(const com::VARIANT& v) const;

   private:
    // What the variant holds: an object whose only use is to stand for the value.
    class Held final : public com::IUnknown {
     public:
      com::HRESULT BRUMO01_COM_CALL QueryInterface(com::REFIID riid, void** ppv) override;
      // Lives as long as its page object; the variant's reference counts nothing.
      com::ULONG BRUMO01_COM_CALL AddRef() override { return 1; }
      com::ULONG BRUMO01_COM_CALL Release() override { return 1; }
      const Text* value = nullptr;
    };

    _varzel01* dual_;
    Held held_;
  };

  PageObject();
  ~PageObject() override;
  void* FindInterface(com::REFIID riid) override;

  varzel01 page_;
  DualEntry entry_{this};
  std::unique_ptr<SiteClient> site_client_;
  // The host's table sink, as the page's TableSink.
  class TableClient;
  std::unique_ptr<TableClient> table_client_;
  // Where the next import marks its lines, while marking is on.
  std::unique_ptr<LineMarks> marks_;
  // The page's files while it is bound: the operating system's, where the names
  // the host staged are its staged copies.
  std::unique_ptr<files::StagingFileSystem> files_;
  // What the page is bound to while no site is: the platform's own boxes, if any.
  const std::unique_ptr<Host> own_host_;
};

}  // namespace brumo01::registration

#endif  // BRUMO01_REGISTRATION_PAGE_OBJECT_H_
