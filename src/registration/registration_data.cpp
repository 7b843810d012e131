/*
 * Turns three fixed ids into what the library declares of itself: registry entries, a type library
 * and a resource table. One private list of keys, names and values drives both writing and
 * removal, so a key added there is covered by both. BuildResources serialises what BuildTypeLib
 * and BuildVersionInfo return, and lays out the interface id byte by byte. The functions keep no
 * state between calls; only the registry passed in is changed.
 */
#include "registration/registration_data.h"

#include <array>

#include "platform/com/guid.h"
#include "version.h"

namespace brumo01::registration {

using namespace brumo01::com;

namespace {

// One value to set. A key with two values takes two entries, as InprocServer32 does for "@" and
// "ThreadingModel". The name is a bare pointer, so it must outlive the list; string literals do.
struct Entry {
  std::string key;
  const char* name;
  std::string value;
};

// The path goes into values only, never into a key, so removal can build the same keys without
// knowing it.
std::vector<Entry> Entries(const std::string& library_path) {
  const std::string clsid = "CLSID\\" + GuidToString(kClsidVarzel01);
  const std::string typelib = "TypeLib\\" + GuidToString(kLibId) + "\\1.0";
  const std::string iface = "Interface\\" + GuidToString(kIidVarzel01);
  // The platform's automation marshaler for dual interfaces, as registration names it.
  const std::string marshaler = "{00020424-0000-0000-C000-000000000046}";
  return {
      {typelib, "@", "DHTML FTP varzel"},
      {typelib + "\\0\\win32", "@", library_path},
      {typelib + "\\FLAGS", "@", "0"},
      {typelib + "\\HELPDIR", "@", ""},
      {clsid, "@", "brumo01.varzel01"},
      {clsid + "\\InprocServer32", "@", library_path},
      {clsid + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {clsid + "\\ProgID", "@", "brumo01.varzel01"},
      {clsid + "\\TypeLib", "@", GuidToString(kLibId)},
      {clsid + "\\Version", "@", "1.0"},
      {"brumo01.varzel01", "@", "brumo01.varzel01"},
      {"brumo01.varzel01\\CLSID", "@", GuidToString(kClsidVarzel01)},
      {iface, "@", "_varzel01"},
      {iface + "\\ProxyStubClsid32", "@", marshaler},
      {iface + "\\TypeLib", "@", GuidToString(kLibId)},
      {iface + "\\TypeLib", "Version", "1.0"},
  };
}

}  // namespace

TypeLib BuildTypeLib() {
  TypeLib lib;
  lib.libid = kLibId;
  lib.name = u"brumo01";
  lib.doc = u"DHTML FTP varzel";
  lib.major = 1;
  lib.minor = 0;
  lib.lcid = 0x409;
  lib.syskind = SYS_WIN32;

  InterfaceDesc dual;
  dual.iid = kIidVarzel01;
  dual.name = u"_varzel01";
  dual.major = 1;
  dual.minor = 0;
  dual.flags =
      TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION;
  dual.base_iid = IID_IDispatch;
  dual.base_name = u"IDispatch";
  dual.base_libid = LIBID_stdole;
  dual.base_lib_file = u"stdole2.tlb";
  dual.base_lib_major = 2;
  dual.base_lib_minor = 0;
  FuncDesc grava;
  grava.memid = kDispidGravaArquivo;
  // The slot after the inherited ones: IUnknown's three and IDispatch's four fill 0 to 6, so this
  // method takes 7. Callers bound to the table depend on that position.
  grava.table_index = kDispatchMethodCount;
  grava.callconv = CC_STDCALL;
  grava.result = VT_HRESULT;
  grava.name = u"Grava_Arquivo";
  // Both cross as pointers to the caller's own variables, marked in and out, so a call may replace
  // what they hold.
  grava.params = {{u"MyFile", PARAMFLAG_FIN | PARAMFLAG_FOUT, VT_BYREF | VT_BSTR},
                  {u"MyBuffer", PARAMFLAG_FIN | PARAMFLAG_FOUT, VT_BYREF | VT_VARIANT}};
  dual.funcs.push_back(std::move(grava));
  lib.interfaces.push_back(std::move(dual));

  CoClassDesc page;
  page.clsid = kClsidVarzel01;
  page.name = u"varzel01";
  page.major = 1;
  page.minor = 0;
  page.flags = TYPEFLAG_FCANCREATE;
  // The default interface is the one a client gets when it names only the class.
  page.impls.push_back({kIidVarzel01, IMPLTYPEFLAG_FDEFAULT});
  lib.coclasses.push_back(std::move(page));
  return lib;
}

VersionInfo BuildVersionInfo() {
  VersionInfo info;
  info.file_version = kVersion;
  info.product_version = kVersion;
  info.language = kLanguageUsEnglish;
  info.code_page = kCodePageUnicode;
  info.strings = {{u"Comments", u"Varzel"},
                  {u"FileDescription", u"Varzel"},
                  {u"FileVersion", kVersionText},
                  {u"InternalName", u"brumo01"},
                  {u"OriginalFilename", kLibraryFileNameText},
                  {u"ProductName", u"Varzel"},
                  {u"ProductVersion", kVersionText},
                  {u"OLESelfRegister", u""}};
  return info;
}

std::vector<Resource> BuildResources() {
  std::vector<Resource> resources;
  resources.push_back({kTypeLibType, 1, kLanguageNeutral, WriteTypeLib(BuildTypeLib())});
  // The size of an interface id, then the id as it stands in memory.
  std::vector<std::uint8_t> iid = {16, 0, 0, 0};
  const GUID& g = kIidVarzel01;
  // Low byte first, whatever the host's byte order: a Data1 of 0x11223344 gives 44 33 22 11. Data4
  // is already bytes and is copied in order, for 20 bytes in all with the size.
  for (int i = 0; i < 4; ++i) iid.push_back(static_cast<std::uint8_t>(g.Data1 >> (8 * i)));
  for (int i = 0; i < 2; ++i) iid.push_back(static_cast<std::uint8_t>(g.Data2 >> (8 * i)));
  for (int i = 0; i < 2; ++i) iid.push_back(static_cast<std::uint8_t>(g.Data3 >> (8 * i)));
  iid.insert(iid.end(), std::begin(g.Data4), std::end(g.Data4));
  resources.push_back({kIidResourceType, 1, kLanguageNeutral, std::move(iid)});
  resources.push_back(
      {kVersionResourceType, 1, kLanguageUsEnglish, WriteVersionInfo(BuildVersionInfo())});
  return resources;
}

// Stops at the first entry that fails, removes those already written and returns that entry's
// HRESULT. An earlier registration, removed at the start, is not restored then.
HRESULT WriteRegistration(Registry& registry, const std::string& library_path) {
  RemoveRegistration(registry);
  for (const Entry& e : Entries(library_path)) {
    if (const HRESULT hr = registry.SetValue(e.key, e.name, e.value); Failed(hr)) {
      RemoveRegistration(registry);
      return hr;
    }
  }
  return S_OK;
}

bool RemoveRegistration(Registry& registry) {
  bool removed = false;
  // RemoveKey stands left of the || so that it runs for every entry; the other way round, the
  // first success would skip the rest. A repeated key that is already gone cannot turn true back
  // to false.
  for (const Entry& e : Entries("")) removed = registry.RemoveKey(e.key) || removed;
  return removed;
}

}  // namespace brumo01::registration
