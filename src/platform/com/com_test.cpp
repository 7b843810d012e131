/*
 * Checks the runtime's basic helpers against the binary rules of com.h: reference counting, the
 * GUID text form, BSTR layout, reading and clearing VARIANTs, and the mapping between failure
 * codes and HRESULTs. The two lifetime tests share a small object with two interfaces that sets a
 * caller's flag in its destructor, so a count that is too high or too low shows as the flag
 * changing at the wrong moment. The tests keep no state in common and can run in any order.
 */
#include "platform/com/com.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/ref.h"
#include "platform/com/ref_counted.h"
#include "platform/com/variant.h"
#include "platform/failure/failure.h"

namespace brumo01::com {
namespace {

// An object of two interfaces, which tells when it ends.
class Counted final : public RefCounted<IDispatch, IClassFactory> {
 public:
  // The new object starts with one reference, which belongs to the caller.
  static Counted* Create(bool* ended) { return new Counted(ended); }
  HRESULT BRUMO01_COM_CALL GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT BRUMO01_COM_CALL GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT BRUMO01_COM_CALL GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT BRUMO01_COM_CALL Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                  UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT BRUMO01_COM_CALL CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT BRUMO01_COM_CALL LockServer(BOOL) override { return E_NOTIMPL; }

 private:
  explicit Counted(bool* ended) : ended_(ended) {}
  // Writes through the caller's pointer, so the flag must outlive the object.
  ~Counted() override { *ended_ = true; }
  // The casts matter because each base has its own table pointer at its own address, and a void*
  // made from the wrong one would call through the wrong table. IUnknown could be reached through
  // either base; answering with the IDispatch one each time gives the object a single identity.
  void* FindInterface(REFIID riid) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) return static_cast<IDispatch*>(this);
    if (riid == IID_IClassFactory) return static_cast<IClassFactory*>(this);
    return nullptr;
  }
  bool* ended_;
};

TEST(RefCounted, ManyReferencesAndTheLastReleaseEndsTheObject) {
  bool ended = false;
  Counted* object = Counted::Create(&ended);
  IDispatch* dispatch = object;
  // Balanced calls leave only the reference from Create, so the object must still be alive
  // afterwards.
  for (int i = 0; i < 100000; ++i) dispatch->AddRef();
  for (int i = 0; i < 100000; ++i) dispatch->Release();
  EXPECT_FALSE(ended);
  // Each interface of the object counts on the same object.
  IClassFactory* factory = nullptr;
  // The count is now 2: one for dispatch, one for factory.
  ASSERT_EQ(dispatch->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(static_cast<void*>(factory), static_cast<void*>(static_cast<IClassFactory*>(object)));
  // Starts non-null, so the null check below proves that a refused query clears the out pointer.
  void* unknown = &ended;
  EXPECT_EQ(dispatch->QueryInterface(IID_ITypeInfo, &unknown), E_NOINTERFACE);
  EXPECT_EQ(unknown, nullptr);
  EXPECT_EQ(dispatch->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
  EXPECT_EQ(dispatch->Release(), 1u);
  EXPECT_FALSE(ended);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_TRUE(ended);
}

// Every way a Ref is made, copied, moved, lent and emptied leaves the count
// where the holders are: the object ends exactly when the last of them goes.
TEST(Ref, HoldsOneReferenceAndLetsItGoOnce) {
  // Declared before the Refs, so it is destroyed after them and the destructor's write lands in a
  // live variable.
  bool ended = false;
  // Lives outside the block, so that it alone keeps the object once the other Refs have gone.
  Ref<IClassFactory> factory;
  {
    Ref<IDispatch> first(Counted::Create(&ended));
    ASSERT_TRUE(first);
    Ref<IDispatch> copy = first;
    Ref<IDispatch> moved = std::move(first);
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): what a move leaves
    ASSERT_EQ(moved->QueryInterface(IID_IClassFactory, factory.out_void()), S_OK);
    copy = moved;  // one let go, one taken
    Ref<IDispatch> shared = Ref<IDispatch>::Share(moved.get());
    // Passes the reference out without dropping it: the count stays at 4 until handed->Release()
    // brings it to 3.
    IDispatch* handed = shared.release();
    EXPECT_FALSE(shared);
    EXPECT_EQ(handed->Release(), 3u);  // copy, moved, factory
    moved.reset();
    // Resetting an empty Ref must not release again, or the reference held by factory would be
    // lost.
    moved.reset();
  }
  EXPECT_FALSE(ended);
  // Lending the slot to a call lets go of what it held first.
  void** slot = factory.out_void();
  EXPECT_TRUE(ended);
  EXPECT_EQ(*slot, nullptr);
  EXPECT_FALSE(factory);
}

TEST(Guid, TextFormRoundTripsAndRejectsOtherForms) {
  EXPECT_EQ(GuidToString(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
  const auto parsed = GuidFromString("{6b0c1e52-3d47-4e8a-9f12-5c7a210b83d4}");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(*parsed == IID_ITypeInfo);
  // In order: empty, no braces, one digit short, a wrong separator at index 24, a last digit that
  // is not hex, and a trailing character that makes the length 39.
  for (const char* bad :
       {"", "6B0C1E52-3D47-4E8A-9F12-5C7A210B83D4", "{6B0C1E52-3D47-4E8A-9F12-5C7A210B83D}",
        "{6B0C1E52-3D47-4E8A-9F12+5C7A210B83D4}", "{6B0C1E52-3D47-4E8A-9F12-5C7A210B83DG}",
        "{6B0C1E52-3D47-4E8A-9F12-5C7A210B83D4} "}) {
    EXPECT_FALSE(GuidFromString(bad).has_value()) << bad;
  }
}

TEST(Bstr, IsLengthPrefixedAndNullTerminated) {
  BSTR s = SysAllocString(u"Grava");
  ASSERT_NE(s, nullptr);
  std::uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<unsigned char*>(s) - 4, 4);
  // Five code units of 2 bytes each; the terminator is not counted.
  EXPECT_EQ(prefix, 10u);
  EXPECT_EQ(s[5], u'\0');
  EXPECT_EQ(SysStringLen(s), 5u);
  SysFreeString(s);
  // Embedded nulls count; a null BSTR is the empty string.
  BSTR with_null = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(BstrView(with_null), std::u16string_view(u"a\0b", 3));
  SysFreeString(with_null);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_TRUE(BstrView(nullptr).empty());
}

TEST(Variant, TextFormOfEachKind) {
  BSTR text = SysAllocString(u"conteúdo");
  VARIANT by_value;
  VariantInit(&by_value);
  // by_value owns the string from here on. The copies in the case table and by_ref_text only
  // borrow it, so just one VariantClear, at the end, may free it.
  by_value.vt = VT_BSTR;
  by_value.bstrVal = text;
  VARIANT by_ref_variant;
  VariantInit(&by_ref_variant);
  by_ref_variant.vt = VT_BYREF | VT_VARIANT;
  by_ref_variant.pvarVal = &by_value;

  struct Case {
    VARIANT v;
    HRESULT hr;
    std::u16string text;
  };
  auto make = [](VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
  };
  Case cases[] = {{make(VT_EMPTY), S_OK, u""},
                  {by_value, S_OK, u"conteúdo"},
                  {by_ref_variant, S_OK, u"conteúdo"},
                  {make(VT_I4), S_OK, u"-42"},
                  {make(VT_BOOL), S_OK, u"True"},
                  {make(VT_NULL), DISP_E_TYPEMISMATCH, u""},
                  {make(VT_DISPATCH), DISP_E_TYPEMISMATCH, u""},
                  {make(VT_BYREF | VT_BSTR), E_POINTER, u""},
                  {make(VT_BYREF | VT_VARIANT), E_POINTER, u""}};
  // The indexes follow the order of the table above: 3 is the VT_I4 case and 4 the VT_BOOL one.
  cases[3].v.lVal = -42;
  cases[4].v.boolVal = VARIANT_TRUE;
  BSTR by_ref_text = text;
  VARIANT by_ref_bstr = make(VT_BYREF | VT_BSTR);
  by_ref_bstr.pbstrVal = &by_ref_text;
  std::u16string storage;
  std::u16string_view view;
  ASSERT_EQ(VariantText(by_ref_bstr, &storage, &view), S_OK);
  EXPECT_EQ(view, u"conteúdo");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Emptied so that a result left by the case before cannot pass for this one's.
    view = {};
    EXPECT_EQ(VariantText(cases[i].v, &storage, &view), cases[i].hr) << "case " << i;
    if (cases[i].hr == S_OK) {
      EXPECT_EQ(view, cases[i].text) << "case " << i;
    }
  }
  EXPECT_EQ(VariantClear(&by_value), S_OK);
  EXPECT_EQ(by_value.vt, VT_EMPTY);
}

TEST(FailureMapping, EveryCodeComesBackIntact) {
  // Code 7 is in this range too, and comes back through E_OUTOFMEMORY rather than the 0x800A0000
  // form.
  for (int code = 1; code <= 0xFFFF; ++code) {
    const HRESULT hr = HresultFromFailure(code);
    ASSERT_TRUE(Failed(hr)) << code;
    ASSERT_EQ(FailureFromHresult(hr), code) << code;
  }
  // 76 is 0x4C, set in the low 16 bits.
  EXPECT_EQ(HresultFromFailure(76), MakeHresult(0x800A004C));
  EXPECT_EQ(HresultFromFailure(failure_code::kOutOfMemory), E_OUTOFMEMORY);
  EXPECT_EQ(FailureFromHresult(S_OK), 0);
  // S_FALSE has the value 1 but is a success, so it must not be read as failure 1.
  EXPECT_EQ(FailureFromHresult(S_FALSE), 0);
}

// Codes that do not fit must not be cut to 16 bits: 70000 would then come back as 4464 instead of
// 440.
TEST(FailureMapping, ForeignHresultsAndUntravellableCodes) {
  struct {
    HRESULT hr;
    int code;
  } const cases[] = {{E_INVALIDARG, 5},
                     {E_POINTER, 5},
                     {DISP_E_TYPEMISMATCH, 13},
                     {E_NOINTERFACE, 440},
                     {MakeHresult(0x800A0000), 440},
                     {HresultFromFailure(0), 440},
                     {HresultFromFailure(70000), 440},
                     {HresultFromFailure(-3), 440}};
  for (const auto& c : cases) EXPECT_EQ(FailureFromHresult(c.hr), c.code) << std::hex << c.hr;
}

TEST(FailureMapping, InvokeCarriesTheCodeInExcepInfo) {
  EXCEPINFO info;
  std::memset(&info, 0xAB, sizeof info);  // Invoke must not rely on a zeroed EXCEPINFO
  const HRESULT hr = ReportException(HresultFromFailure(76), u"brumo01.varzel01", &info);
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  // The result itself says only DISP_E_EXCEPTION; the 76 comes from the scode.
  EXPECT_EQ(FailureFromInvoke(hr, info), 76);
  EXPECT_EQ(BstrView(info.bstrSource), u"brumo01.varzel01");
  EXPECT_EQ(BstrView(info.bstrDescription), u"failure 76");
  // Frees both strings, so the views of them above must be compared before this.
  ClearExcepInfo(&info);
  EXPECT_EQ(info.bstrSource, nullptr);
  EXPECT_EQ(ReportException(E_FAIL, u"x", nullptr), DISP_E_EXCEPTION);

  try {
    throw Failure(53);
  } catch (...) {
    // Called inside the handler because it looks at the exception in flight.
    EXPECT_EQ(FailureFromHresult(HresultFromCurrentException()), 53);
  }
  try {
    throw std::bad_alloc();
  } catch (...) {
    EXPECT_EQ(HresultFromCurrentException(), E_OUTOFMEMORY);
  }
}

}  // namespace
}  // namespace brumo01::com
