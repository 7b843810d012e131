// The page object as a client of the library sees it: created through the runtime
// from the built library, called through its tables only.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/memory_host.h"
#include "hosting/page_session.h"
#include "hosting/site_adapter.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/com/hresult.h"
#include "platform/com/page_site.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/failure/failure.h"
#include "registration/registration_data.h"
#include "registration/varzel01_interface.h"
#include "testing/kept_bytes.h"
#include "testing/temp_dir.h"

namespace brumo01::registration {
namespace {

using namespace brumo01::com;

// 91 is 0x5B, the low part of the HRESULT 0x800A005B that a direct call returns.
constexpr int kNotBound = 91;
const std::u16string kCancelled = u"Operação Cancelada!";

// Sets the type and leaves the value to the caller. Some cases below leave it unfilled, to stand
// for a null reference or a null object.
VARIANT Make(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}

// Holds two references to one page object, dispatch_ for the client's side and page_ for the
// host's. The object starts unbound; a test that needs fields, questions or messages calls Bind,
// which connects it to host_.
class PageObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    void* object = nullptr;
    std::string error;
    // A fatal failure here skips the test body but not TearDown, which is why the pointers start
    // as null and are checked there.
    ASSERT_EQ(runtime_.CreateInstanceFrom(BRUMO01_LIBRARY_PATH, kClsidVarzel01, IID_IDispatch,
                                          &object, &error),
              S_OK)
        << error;
    dispatch_ = static_cast<IDispatch*>(object);
    ASSERT_EQ(dispatch_->QueryInterface(IID_IPageObject, reinterpret_cast<void**>(&page_)), S_OK);
  }
  void TearDown() override {
    if (page_ != nullptr) {
      // Unbinding comes first, so the page object lets go of the site while both still exist.
      // Unbound objects take this call as well.
      page_->Unbind();
      page_->Release();
    }
    if (dispatch_ != nullptr) dispatch_->Release();
    if (site_ != nullptr) site_->Release();
    // Works only after the releases above: a reference that a test forgot keeps the library
    // loaded, and the count below then fails that test.
    runtime_.FreeUnusedLibraries();
    EXPECT_EQ(runtime_.loaded_libraries(), 0u) << "every reference was given back";
  }

  // For one call per test: a second would overwrite site_ and lose the reference that TearDown
  // releases.
  void Bind() {
    site_ = hosting::SiteAdapter::Create(host_);
    ASSERT_EQ(page_->Bind(site_), S_OK);
  }

  // Grava_Arquivo through the eighth entry of the table, as a C client calls it.
  HRESULT CallSlot8(BSTR* file, VARIANT* buffer) {
    using Fn = HRESULT (*)(void*, BSTR*, VARIANT*);
    // IUnknown fills entries 0 to 2 and IDispatch 3 to 6, so the interface's first own method is
    // entry 7. The object pointer goes in as the explicit first argument.
    void** table = *reinterpret_cast<void***>(dispatch_);
    return reinterpret_cast<Fn>(table[7])(dispatch_, file, buffer);
  }

  // Takes the arguments in rgvarg order, last first, so a pair is written {MyBuffer, MyFile}. The
  // variants are copied as they are and not cleared, so the strings they point to stay the test's.
  HRESULT BRUMO01_COM_CALL Invoke(DISPID dispid, WORD flags, std::vector<VARIANT> args,
                                  EXCEPINFO* info, UINT* arg_error) {
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    return dispatch_->Invoke(dispid, IID_NULL, 0, flags, &params, nullptr, info, arg_error);
  }

  Runtime runtime_;
  MemoryHost host_;
  hosting::SiteAdapter* site_ = nullptr;
  IDispatch* dispatch_ = nullptr;
  IPageObject* page_ = nullptr;
};

// Host and page object find each other's interfaces by these ids alone: two that
// are the same would hand one interface out as another.
TEST(PageSiteInterfacesTest, EveryInterfaceIdIsItsOwn) {
  const struct {
    const char* name;
    IID iid;
  } kIds[] = {
      {"IPageText", IID_IPageText},
      {"IPageSite", IID_IPageSite},
      {"IPageObject", IID_IPageObject},
      {"IPageProgress", IID_IPageProgress},
      {"IPageStaging", IID_IPageStaging},
      {"IReportCheck", IID_IReportCheck},
      {"IReportAccountSink", IID_IReportAccountSink},
      {"IPageTextAnsi", IID_IPageTextAnsi},
      {"IPageNotices", IID_IPageNotices},
      {"IUnknown", IID_IUnknown},
      {"IDispatch", IID_IDispatch},
  };
  // Starting j after i compares a pair once: 11 ids make 55 comparisons.
  for (std::size_t i = 0; i < std::size(kIds); ++i) {
    for (std::size_t j = i + 1; j < std::size(kIds); ++j) {
      EXPECT_FALSE(kIds[i].iid == kIds[j].iid) << kIds[i].name << " and " << kIds[j].name;
    }
  }
}

TEST_F(PageObjectTest, QueryInterfaceKeepsOneIdentityAndRefusesTheUnknown) {
  void* unknown_a = nullptr;
  void* unknown_b = nullptr;
  void* dual = nullptr;
  ASSERT_EQ(dispatch_->QueryInterface(IID_IUnknown, &unknown_a), S_OK);
  ASSERT_EQ(page_->QueryInterface(IID_IUnknown, &unknown_b), S_OK);
  // COM's identity rule: asking for IUnknown through any interface of one object gives the same
  // pointer.
  EXPECT_EQ(unknown_a, unknown_b);
  ASSERT_EQ(page_->QueryInterface(kIidVarzel01, &dual), S_OK);
  EXPECT_EQ(dual, static_cast<void*>(dispatch_));
  // Each successful QueryInterface added a reference; without these releases TearDown would find
  // the library still in use.
  static_cast<IUnknown*>(unknown_a)->Release();
  static_cast<IUnknown*>(unknown_b)->Release();
  static_cast<IUnknown*>(dual)->Release();

  // Starts as a non-null value, so the null found afterwards proves that a refused query clears
  // it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(dispatch_->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // A well-formed id that names the type library, not an interface.
  EXPECT_EQ(dispatch_->QueryInterface(kLibId, &none), E_NOINTERFACE);
  EXPECT_EQ(dispatch_->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
}

TEST_F(PageObjectTest, NamesComeFromTheTypeLibraryAndPrivateOnesAreRefused) {
  // Returns the call's HRESULT and leaves the ids in out. The names are copies because
  // GetIDsOfNames takes pointers to writable strings.
  auto ids = [&](std::vector<std::u16string> names, std::vector<DISPID>* out) {
    std::vector<LPOLESTR> pointers;
    for (auto& n : names) pointers.push_back(n.data());
    // Filled with a number no lookup here should give, so an id the call left unwritten shows up.
    out->assign(names.size(), 12345);
    return dispatch_->GetIDsOfNames(IID_NULL, pointers.data(), static_cast<UINT>(names.size()),
                                    0x409, out->data());
  };
  std::vector<DISPID> got;
  EXPECT_EQ(ids({u"Grava_Arquivo"}, &got), S_OK);
  EXPECT_EQ(got, std::vector<DISPID>{0x60030001});
  // Case does not matter, and after the method's name the parameters may come in any order:
  // mybuffer is parameter 1 and MyFile parameter 0.
  EXPECT_EQ(ids({u"GRAVA_ARQUIVO", u"mybuffer", u"MyFile"}, &got), S_OK);
  EXPECT_EQ(got, (std::vector<DISPID>{0x60030001, 1, 0}));
  // One unknown name fails the whole call, yet the ids of the known names are still filled in.
  EXPECT_EQ(ids({u"Grava_Arquivo", u"Nada"}, &got), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(got, (std::vector<DISPID>{0x60030001, DISPID_UNKNOWN}));
  // Names of the page's inner handlers, methods and fields: a client must not be able to find them
  // by name.
  for (const char16_t* hidden : {u"Le_Ini", u"Grava_Ini", u"Processa_Relatorio",
                                 u"Btn_Salvar_onclick", u"FUpld_varzel_onchange", u"colLinhas"}) {
    EXPECT_EQ(ids({hidden}, &got), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(got[0], DISPID_UNKNOWN);
  }
  std::u16string name = u"Grava_Arquivo";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  // The interface id has to be IID_NULL; the names here are good, so the id alone causes the
  // refusal.
  EXPECT_EQ(dispatch_->GetIDsOfNames(kLibId, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, nullptr, 1, 0, &id), E_POINTER);
  EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, nullptr), E_POINTER);
  EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 0, 0, &id), E_INVALIDARG);
  LPOLESTR null_name[] = {nullptr};
  EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, null_name, 1, 0, &id), E_POINTER);
}

TEST_F(PageObjectTest, TypeInfoDescribesTheInterface) {
  UINT count = 0;
  ASSERT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* info = nullptr;
  // GetTypeInfoCount says 1, so 0 is the one valid index.
  EXPECT_EQ(dispatch_->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
  EXPECT_EQ(dispatch_->GetTypeInfo(0, 0, nullptr), E_POINTER);
  ASSERT_EQ(dispatch_->GetTypeInfo(0, 0, &info), S_OK);
  GUID iid{};
  ASSERT_EQ(info->GetGuid(&iid), S_OK);
  EXPECT_TRUE(iid == kIidVarzel01);
  Bstr name;
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(name.view(), u"_varzel01");
  BSTR names[4] = {};
  UINT got = 0;
  // The method's name comes first and its parameters follow in declared order: 3 names, though
  // there is room for 4.
  ASSERT_EQ(info->GetNames(kDispidGravaArquivo, names, 4, &got), S_OK);
  ASSERT_EQ(got, 3u);
  EXPECT_EQ(BstrView(names[0]), u"Grava_Arquivo");
  EXPECT_EQ(BstrView(names[1]), u"MyFile");
  EXPECT_EQ(BstrView(names[2]), u"MyBuffer");
  // The names are BSTRs that now belong to the caller.
  for (UINT i = 0; i < got; ++i) SysFreeString(names[i]);
  // The id right after the method's own: the interface has no member there.
  EXPECT_EQ(info->GetNames(0x60030002, names, 4, &got), TYPE_E_ELEMENTNOTFOUND);
  info->Release();
}

// On a page object no host has bound, the method fails with "not bound"; that code
// must come back the same whichever way the method is called.
TEST_F(PageObjectTest, FailureCodeComesBackIntactByNameByIdAndBySlot) {
  Bstr file(u"saida.txt");
  Bstr text(u"records<br>");
  // Borrows the string that text owns and must not be cleared, or the string would be freed twice.
  VARIANT buffer = Make(VT_BSTR);
  buffer.bstrVal = text.get();

  VARIANT file_ref = Make(VT_BYREF | VT_BSTR);
  file_ref.pbstrVal = file.inout();
  VARIANT buffer_ref = Make(VT_BYREF | VT_VARIANT);
  buffer_ref.pvarVal = &buffer;
  VARIANT file_value = Make(VT_BSTR);
  file_value.bstrVal = file.get();
  VARIANT number = Make(VT_I4);
  number.lVal = 7;

  const std::vector<std::vector<VARIANT>> argument_sets = {
      {buffer_ref, file_ref}, {buffer, file_value}, {number, file_value}, {Make(VT_EMPTY), number}};
  // The sets cover both arguments by reference, both by value, a number as the text, and an empty
  // text with the number 7 as the file name.
  for (std::size_t i = 0; i < argument_sets.size(); ++i) {
    EXCEPINFO info{};
    const HRESULT hr =
        Invoke(kDispidGravaArquivo, DISPATCH_METHOD, argument_sets[i], &info, nullptr);
    EXPECT_EQ(hr, DISP_E_EXCEPTION) << i;
    // DISP_E_EXCEPTION is the same for every failure, so the code itself has to be read from the
    // EXCEPINFO.
    EXPECT_EQ(FailureFromInvoke(hr, info), kNotBound) << i;
    EXPECT_EQ(BstrView(info.bstrSource), u"brumo01.varzel01");
    // The strings in info are the caller's to free, once per round.
    ClearExcepInfo(&info);
  }
  EXPECT_EQ(hosting::CallGravaArquivoByName(dispatch_, u"saida.txt", u"x"), kNotBound);
  // By slot there is no EXCEPINFO, so the HRESULT itself carries the code.
  const HRESULT direct = CallSlot8(file.inout(), &buffer);
  EXPECT_EQ(direct, MakeHresult(0x800A005B));
  EXPECT_EQ(FailureFromHresult(direct), kNotBound);
  EXPECT_EQ(file.view(), u"saida.txt") << "MyFile is never changed";
  // Without an EXCEPINFO the failure still comes back as DISP_E_EXCEPTION.
  EXPECT_EQ(Invoke(kDispidGravaArquivo, DISPATCH_METHOD, argument_sets[0], nullptr, nullptr),
            DISP_E_EXCEPTION);
}

TEST_F(PageObjectTest, BadInvokesGetStandardResults) {
  Bstr file(u"saida.txt");
  VARIANT file_ref = Make(VT_BYREF | VT_BSTR);
  file_ref.pbstrVal = file.inout();
  VARIANT text = Make(VT_BSTR);
  text.bstrVal = file.get();
  VARIANT null_bstr_ref = Make(VT_BYREF | VT_BSTR);
  VARIANT null_variant_ref = Make(VT_BYREF | VT_VARIANT);
  std::int32_t number = 5;
  VARIANT int_ref = Make(VT_BYREF | VT_I4);
  int_ref.byref = &number;
  // One refused call: args stand last first, and arg_error is the expected index into them, 1 for
  // MyFile and 0 for MyBuffer.
  struct Case {
    const char* what;
    DISPID dispid;
    WORD flags;
    std::vector<VARIANT> args;
    HRESULT hr;
    UINT arg_error;
  };
  // No argument has this position. Rows that expect it show that a call refused before its
  // arguments are looked at leaves puArgErr alone.
  const UINT kUnset = 99;
  const Case cases[] = {
      {"wrong member id",
       0x60030002,
       DISPATCH_METHOD,
       {text, file_ref},
       DISP_E_MEMBERNOTFOUND,
       kUnset},
      {"member id 0", 0, DISPATCH_METHOD, {text, file_ref}, DISP_E_MEMBERNOTFOUND, kUnset},
      {"property put", kDispidGravaArquivo, 4, {text, file_ref}, DISP_E_MEMBERNOTFOUND, kUnset},
      {"no arguments", kDispidGravaArquivo, DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT, kUnset},
      {"one argument",
       kDispidGravaArquivo,
       DISPATCH_METHOD,
       {file_ref},
       DISP_E_BADPARAMCOUNT,
       kUnset},
      {"three arguments",
       kDispidGravaArquivo,
       DISPATCH_METHOD,
       {text, text, file_ref},
       DISP_E_BADPARAMCOUNT,
       kUnset},
      {"null MyFile reference",
       kDispidGravaArquivo,
       DISPATCH_METHOD,
       {text, null_bstr_ref},
       E_POINTER,
       1},
      {"null MyBuffer reference",
       kDispidGravaArquivo,
       DISPATCH_METHOD,
       {null_variant_ref, file_ref},
       E_POINTER,
       0},
      {"MyFile a reference to a number",
       kDispidGravaArquivo,
       DISPATCH_METHOD,
       {text, int_ref},
       DISP_E_TYPEMISMATCH,
       1},
      {"MyFile null",
       kDispidGravaArquivo,
       DISPATCH_METHOD,
       {text, Make(VT_NULL)},
       DISP_E_TYPEMISMATCH,
       1},
      {"MyBuffer null",
       kDispidGravaArquivo,
       DISPATCH_METHOD,
       {Make(VT_NULL), file_ref},
       DISP_E_TYPEMISMATCH,
       0},
      {"MyBuffer an object",
       kDispidGravaArquivo,
       DISPATCH_METHOD,
       {Make(VT_DISPATCH), file_ref},
       DISP_E_TYPEMISMATCH,
       0},
      {"MyBuffer an unknown object",
       kDispidGravaArquivo,
       DISPATCH_METHOD,
       {Make(VT_UNKNOWN), file_ref},
       DISP_E_TYPEMISMATCH,
       0},
  };
  for (const Case& c : cases) {
    EXCEPINFO info{};
    UINT arg_error = kUnset;
    EXPECT_EQ(Invoke(c.dispid, c.flags, c.args, &info, &arg_error), c.hr) << c.what;
    EXPECT_EQ(arg_error, c.arg_error) << c.what;
    // A refused call did not run the method, so there is no exception to describe.
    // DISP_E_EXCEPTION is what comes with a filled EXCEPINFO.
    EXPECT_EQ(info.bstrDescription, nullptr) << c.what;
  }
  EXPECT_EQ(dispatch_->Invoke(kDispidGravaArquivo, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr,
                              nullptr, nullptr),
            E_POINTER);
  // Claims two arguments but has no array, so the count check passes and the pointer check has to
  // catch it.
  DISPPARAMS no_array{nullptr, nullptr, 2, 0};
  EXPECT_EQ(dispatch_->Invoke(kDispidGravaArquivo, IID_NULL, 0, DISPATCH_METHOD, &no_array, nullptr,
                              nullptr, nullptr),
            E_POINTER);
  DISPID named = 0;
  VARIANT two[] = {text, file_ref};
  // Two arguments, one of them named: the count is right, and the named one alone causes the
  // refusal.
  DISPPARAMS with_names{two, &named, 2, 1};
  EXPECT_EQ(dispatch_->Invoke(kDispidGravaArquivo, IID_NULL, 0, DISPATCH_METHOD, &with_names,
                              nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  DISPPARAMS good{two, nullptr, 2, 0};
  // Everything but the interface id is in order here.
  EXPECT_EQ(dispatch_->Invoke(kDispidGravaArquivo, kLibId, 0, DISPATCH_METHOD, &good, nullptr,
                              nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  VARIANT nothing = Make(VT_NULL);
  // By slot nothing stands before the method, so it has to make these checks itself; Invoke's do
  // not apply.
  EXPECT_EQ(CallSlot8(nullptr, &text), E_POINTER);
  EXPECT_EQ(CallSlot8(file.inout(), nullptr), E_POINTER);
  EXPECT_EQ(CallSlot8(file.inout(), &nothing), DISP_E_TYPEMISMATCH);
}

TEST_F(PageObjectTest, EventsReachOnlyTheirHandlers) {
  VARIANT_BOOL handled = VARIANT_TRUE;
  VARIANT_BOOL result = VARIANT_TRUE;
  // Source 4097 with event -600 is the save click, which has to read the page's fields and so
  // fails while no host is bound.
  EXPECT_EQ(page_->OnEvent(4097, -600, &handled, &result), HresultFromFailure(kNotBound))
      << "an unbound page cannot read its fields";
  Bind();
  // Mixes known sources with events they have no handler for, such as 4097 with 1001, and sources
  // that are not the page's at all. None of them is an error: the call succeeds and reports the
  // event as not handled.
  for (const auto& [source, dispid] : std::vector<std::pair<int, DISPID>>{
           {4096, -600}, {4098, 1001}, {4099, -600}, {4097, 1001}, {0, -600}, {1, 1001}, {77, 1}}) {
    // Set to true before the call, so the false read afterwards must have been written by it.
    handled = result = VARIANT_TRUE;
    EXPECT_EQ(page_->OnEvent(source, dispid, &handled, &result), S_OK);
    EXPECT_EQ(handled, VARIANT_FALSE) << source << " " << dispid;
  }
  EXPECT_EQ(page_->OnEvent(4100, 1001, nullptr, &result), E_POINTER);
  // An empty upload field: the loader's message, and false to the host.
  ASSERT_EQ(page_->OnEvent(4100, 1001, &handled, &result), S_OK);
  EXPECT_EQ(handled, VARIANT_TRUE);
  EXPECT_EQ(result, VARIANT_FALSE);
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(host_.messages[0].text, u"Caminho inválido!");
  // The refusal comes before the current site is let go, so the page is still bound when TearDown
  // unbinds it.
  EXPECT_EQ(page_->Bind(nullptr), E_POINTER);
}

TEST_F(PageObjectTest, HostFailureReachesTheHostAsTheClicksFailure) {
  Bind();
  // Makes reading the text area fail with code 76, which has to come through the page and the
  // HRESULT unchanged.
  host_.FailRead(Element::kTxtBuffer, 1, 76);
  VARIANT_BOOL handled = VARIANT_FALSE;
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_EQ(FailureFromHresult(page_->OnEvent(4097, -600, &handled, &result)), 76);
  // A handler that failed still counts as having run, but it gives no result, so result goes from
  // true to false.
  EXPECT_EQ(handled, VARIANT_TRUE);
  EXPECT_EQ(result, VARIANT_FALSE);
}

// Cancelling the folder box: the click, a client by name and a client by slot all
// run the same save flow and each shows the one message.
TEST_F(PageObjectTest, BoundPageRunsTheSaveFlowThroughEveryEntry) {
  Bind();
  // No answers are given to host_ in this test, so the folder question counts as cancelled in all
  // three calls.
  host_.set_value(Element::kTxtNomearq, u"saida.txt");
  host_.set_value(Element::kTxtBuffer, u"a,b<br>");
  VARIANT_BOOL handled = VARIANT_FALSE;
  VARIANT_BOOL result = VARIANT_TRUE;
  ASSERT_EQ(page_->OnEvent(4097, -600, &handled, &result), S_OK);
  EXPECT_EQ(handled, VARIANT_TRUE);
  EXPECT_EQ(result, VARIANT_FALSE);
  // Cancelling is no failure: the client gets 0, and the message is all there is to see.
  EXPECT_EQ(hosting::CallGravaArquivoByName(dispatch_, u"outro.txt", u"x"), 0);
  Bstr file(u"terceiro.txt");
  // A number is good enough as MyBuffer, since the method turns it into text.
  VARIANT buffer = Make(VT_I4);
  buffer.lVal = 3;
  EXPECT_EQ(CallSlot8(file.inout(), &buffer), S_OK);
  ASSERT_EQ(host_.questions.size(), 3u);
  // The prompts name the file being saved, so their order shows that each question came from the
  // call expected.
  EXPECT_NE(host_.questions[0].prompt.find(u"saida.txt"), std::u16string::npos);
  EXPECT_NE(host_.questions[1].prompt.find(u"outro.txt"), std::u16string::npos);
  EXPECT_NE(host_.questions[2].prompt.find(u"terceiro.txt"), std::u16string::npos);
  ASSERT_EQ(host_.messages.size(), 3u);
  for (const auto& m : host_.messages) {
    EXPECT_EQ(m, (MemoryHost::Message{kCancelled, 16, u"varzel"}));
  }
  EXPECT_EQ(host_.value(Element::kTxtBuffer), u"a,b<br>") << "the fields are not written";
}

// A save that fails (the file name is empty, so the path is the folder itself)
// fails with one code, whether the click or a client called the method.
TEST_F(PageObjectTest, SaveFailureKeepsItsCodeThroughTheClickAndThroughInvoke) {
  const std::string folder = ::testing::TempDir();
  Bind();
  // One answer for the click and one for the client. The file name field is left unset, so the
  // click saves under an empty name as the client does.
  host_.answers = {std::u16string(folder.begin(), folder.end()),
                   std::u16string(folder.begin(), folder.end())};
  VARIANT_BOOL handled = VARIANT_FALSE;
  VARIANT_BOOL result = VARIANT_TRUE;
  const int by_click = FailureFromHresult(page_->OnEvent(4097, -600, &handled, &result));
  const int by_name = hosting::CallGravaArquivoByName(dispatch_, u"", u"x");
  EXPECT_NE(by_click, 0);
  // The code must survive the way into an HRESULT and back; a generic one would mean that it was
  // lost on the road.
  EXPECT_NE(by_click, failure_code::kAutomationError)
      << "a code of the save flow, not a generic one";
  EXPECT_EQ(by_click, by_name);
  EXPECT_EQ(handled, VARIANT_TRUE);
  EXPECT_EQ(result, VARIANT_FALSE);
  // The failure goes to the caller as a code and no message box appears, unlike a cancelled save.
  EXPECT_TRUE(host_.messages.empty());
}

// The click hands the method the text area's value where it lies, not a string
// of it: the file is what a client's string of the same text writes, every code
// page character and each piece's edge included, and the text area is left as it
// was. A client's own object is still no text.
TEST_F(PageObjectTest, TheClickSavesTheTextAreaAsAClientsStringOfItWould) {
  testing::ScopedTempDir dir;
  const std::u16string folder = codepage::FromUtf8(dir.path().string());
  Bind();
  std::string every_byte;
  // Counts down from 255 to 0, so the string holds all 256 byte values, zero included as its last
  // character.
  for (int b = 255; b >= 0; --b) every_byte += static_cast<char>(b);
  struct Case {
    const char* what;
    Text value;
  };
  // Declared before pieces, which refers to its bytes, so it is destroyed after them.
  testing::KeptBytes owner(every_byte);
  Text pieces = Text::FromAnsi("first piece ");
  // The kept bytes are cut in two, 0 to 99 here and the other 156 after the bar, which puts piece
  // edges in the middle of the data.
  pieces.AppendAnsiKept(owner.bytes(0, 100), &owner);
  pieces.AppendAnsi("|");
  pieces.AppendAnsiKept(owner.bytes(100, 156), &owner);
  const Case cases[] = {
      {"one byte a character", Text::FromAnsi(every_byte)},
      {"pieces", pieces},
      {"UTF-16", Text(codepage::Decode(every_byte) + u"\u0100\U0001F600")},
  };
  for (const Case& c : cases) {
    host_.WriteValue(Element::kTxtNomearq, Text(u"click.txt"));
    host_.WriteValue(Element::kTxtBuffer, c.value);
    // The click and the client's call each ask for a folder, so both files land in the same one.
    host_.answers = {folder, folder};
    VARIANT_BOOL handled = VARIANT_FALSE;
    VARIANT_BOOL result = VARIANT_TRUE;
    ASSERT_EQ(page_->OnEvent(4097, -600, &handled, &result), S_OK) << c.what;
    // The client passes the value as one plain string, the form that the click's file is compared
    // with.
    ASSERT_EQ(hosting::CallGravaArquivoByName(dispatch_, u"client.txt", c.value.str()), 0)
        << c.what;
    const std::string clicked = testing::ReadFile(dir.Join("click.txt"));
    EXPECT_TRUE(clicked == testing::ReadFile(dir.Join("client.txt"))) << c.what;
    // For a value of one byte a character the file's content is known exactly: its bytes, then a
    // line end. For the UTF-16 value the test asks just that both files agree.
    if (c.value.narrow()) {
      EXPECT_TRUE(clicked == std::string(c.value.ansi()) + "\r\n") << c.what;
    }
    // The click lends the text area's value to the method, so this shows that saving did not
    // change or move it out.
    EXPECT_TRUE(host_.value(Element::kTxtBuffer) == c.value.str()) << c.what;
  }
  EXPECT_TRUE(host_.messages.empty());
  // host_ outlives the locals of this test, so the field is emptied before owner and the pieces
  // go.
  host_.WriteValue(Element::kTxtBuffer, Text());

  host_.answers = {folder};
  Bstr file(u"objeto.txt");
  VARIANT object = Make(VT_UNKNOWN);
  // A real object this time, borrowed without a reference. Its address is not that of the entry's
  // own holder, so it is refused like any other object.
  object.punkVal = dispatch_;
  EXPECT_EQ(CallSlot8(file.inout(), &object), DISP_E_TYPEMISMATCH);
  // The refusal comes before the save begins, so the folder given above is not used and no file is
  // made.
  EXPECT_FALSE(std::filesystem::exists(dir.Join("objeto.txt")));
}

}  // namespace
}  // namespace brumo01::registration
