// The component runtime's binary vocabulary: GUID, HRESULT, BSTR, VARIANT,
// DISPPARAMS, EXCEPINFO and the interfaces IUnknown, IDispatch, IClassFactory.
//
// Layouts follow the platform's public definitions, so that a client written from
// them alone (in C, or Python ctypes) can call across: GUID is 16 bytes, HRESULT a
// 32-bit signed integer, VARIANT 24 bytes (16 on 32-bit Windows) with its 16-bit
// type tag first and its value at offset 8, and an interface pointer points to a pointer to a table
// of functions in the declared order, each taking the interface pointer first (the x86-64 System V
// convention, which is also how a C++ virtual call passes `this`; 32-bit Windows's is
// BRUMO01_COM_CALL's). The interfaces therefore declare no virtual destructor: it would add entries
// to the table. IUnknown, IDispatch and IClassFactory keep the platform's interface ids.
//
// ITypeInfo is ours: a reduced type-information interface (names, member ids,
// documentation) with an interface id of our own, since its table differs from
// the platform's.
#ifndef BRUMO01_PLATFORM_COM_COM_H_
#define BRUMO01_PLATFORM_COM_COM_H_

#include <cstddef>
#include <cstdint>

// 32-bit Windows calls interface methods __stdcall (`this` on the stack, the callee
// clearing it), not as a C++ member call: every method of an interface, and every
// implementation of one, carries it. Elsewhere there is one convention.
#if defined(_WIN32) && defined(__i386__)
#define BRUMO01_COM_CALL __stdcall
#else
#define BRUMO01_COM_CALL
#endif

namespace brumo01::com {

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using LCID = std::uint32_t;
using DISPID = std::int32_t;
using MEMBERID = DISPID;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
// Points at the first code unit; the 32-bit byte length stands in the 4 bytes before.
using BSTR = OLECHAR*;

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
static_assert(sizeof(GUID) == 16);

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

constexpr HRESULT MakeHresult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND): the registered library file is not there.
inline constexpr HRESULT E_MOD_NOT_FOUND = MakeHresult(0x8007007E);
// HRESULT_FROM_WIN32 of ERROR_RESOURCE_DATA_NOT_FOUND, _TYPE_NOT_FOUND, _NAME_NOT_FOUND:
// the file has no resource table, or not that resource.
inline constexpr HRESULT E_RESOURCE_DATA_NOT_FOUND = MakeHresult(0x80070714);
inline constexpr HRESULT E_RESOURCE_TYPE_NOT_FOUND = MakeHresult(0x80070715);
inline constexpr HRESULT E_RESOURCE_NAME_NOT_FOUND = MakeHresult(0x80070716);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = MakeHresult(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = MakeHresult(0x80040151);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
inline constexpr HRESULT REGDB_E_INVALIDVALUE = MakeHresult(0x80040156);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHresult(0x800401F9);
inline constexpr HRESULT SELFREG_E_TYPELIB = MakeHresult(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHresult(0x80040201);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHresult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHresult(0x80020007);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000E);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHresult(0x8002802B);
inline constexpr HRESULT TYPE_E_INVDATAREAD = MakeHresult(0x80028018);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = MakeHresult(0x80029C4A);

// VARIANT type tags.
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_HRESULT = 25;
inline constexpr VARTYPE VT_BYREF = 0x4000;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Invoke flags.
inline constexpr WORD DISPATCH_METHOD = 1;
inline constexpr WORD DISPATCH_PROPERTYGET = 2;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr MEMBERID MEMBERID_NIL = -1;

struct IUnknown;
struct IDispatch;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  struct Record {
    void* pvRecord;
    void* pRecInfo;
  };
  union {
    std::int64_t llVal;
    std::int32_t lVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    BSTR* pbstrVal;
    VARIANT* pvarVal;
    void* byref;
    Record brecVal;
  };
};
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*));
static_assert(offsetof(VARIANT, lVal) == 8);

struct DISPPARAMS {
  VARIANT* rgvarg;  // the arguments, last first
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

// The platform's interface ids.
inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The standard automation type library (stdole 2.0), which declares IDispatch.
inline constexpr GUID LIBID_stdole = {
    0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Ours: the reduced ITypeInfo below.
inline constexpr IID IID_ITypeInfo = {
    0x6B0C1E52, 0x3D47, 0x4E8A, {0x9F, 0x12, 0x5C, 0x7A, 0x21, 0x0B, 0x83, 0xD4}};

struct IUnknown {
  virtual HRESULT BRUMO01_COM_CALL QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG BRUMO01_COM_CALL AddRef() = 0;
  virtual ULONG BRUMO01_COM_CALL Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct ITypeInfo : IUnknown {
  // Member ids for a member name (rgszNames[0]) and its parameter names.
  virtual HRESULT BRUMO01_COM_CALL GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames,
                                                 MEMBERID* pMemId) = 0;
  // Name and help string of a member, or of the type itself for MEMBERID_NIL; any
  // out pointer may be null.
  virtual HRESULT BRUMO01_COM_CALL GetDocumentation(MEMBERID memid, BSTR* pBstrName,
                                                    BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                                    BSTR* pBstrHelpFile) = 0;
  // The member's name, then its parameters' names.
  virtual HRESULT BRUMO01_COM_CALL GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames,
                                            UINT* pcNames) = 0;
  virtual HRESULT BRUMO01_COM_CALL GetGuid(GUID* pGuid) = 0;

 protected:
  ~ITypeInfo() = default;
};

struct IDispatch : IUnknown {
  virtual HRESULT BRUMO01_COM_CALL GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT BRUMO01_COM_CALL GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT BRUMO01_COM_CALL GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                                 LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT BRUMO01_COM_CALL Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                          DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                          EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;

 protected:
  ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT BRUMO01_COM_CALL CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                                  void** ppvObject) = 0;
  virtual HRESULT BRUMO01_COM_CALL LockServer(BOOL fLock) = 0;

 protected:
  ~IClassFactory() = default;
};

// The four entry points of an in-process server, as the runtime finds them with dlsym.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

}  // namespace brumo01::com

#endif  // BRUMO01_PLATFORM_COM_COM_H_
