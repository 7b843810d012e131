// The built library, loaded with dlopen as a host loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/memory_host.h"
#include "hosting/page_session.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/com/hresult.h"
#include "platform/com/page_site.h"
#include "platform/com/resources.h"
#include "platform/com/runtime.h"
#include "platform/com/typelib.h"
#include "platform/com/variant.h"
#include "platform/com/version_info.h"
#include "registration/registration_data.h"
#include "registration/varzel01_interface.h"

namespace brumo01::registration {
namespace {

using namespace brumo01::com;
namespace fs = std::filesystem;

// The registry tests compare registered values with this exact string, so it must be the absolute
// path with links resolved. If the library file is absent, fs::canonical throws while the program
// starts and no test runs.
const std::string kLibrary = fs::canonical(BRUMO01_LIBRARY_PATH).string();
// The result expected from Grava_Arquivo on an object that was created but never bound to a page
// site.
constexpr int kNotBound = 91;

// Binary mode keeps the comparisons byte for byte. A file that cannot be opened reads as an empty
// string, so a test that cares whether the file is there must check that separately.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A temporary folder holding the registry that BRUMO01_REGISTRY points at.
class RegistryFolder : public ::testing::Test {
 protected:
  // The process id keeps test programs running side by side out of each other's folder, and a
  // leftover folder with the same name is removed first. The registry file itself is not created:
  // a test starts without one until it calls WriteRegistry or registers the library.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brumo01_library_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    registry_ = dir_ / "registry";
    // Must be set before a test registers the library or creates a Runtime, so that both work on
    // this folder's file.
    setenv("BRUMO01_REGISTRY", registry_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("BRUMO01_REGISTRY");
    fs::remove_all(dir_);
  }
  // Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
  // the text is in the file when this returns.
  void WriteRegistry(const std::string& text) {
    std::ofstream(registry_, std::ios::binary) << text;
  }

  fs::path dir_;
  fs::path registry_;
};

TEST(LibraryExports, ExactlyTheFourEntryPoints) {
  // The -D option lists the dynamic symbols, the ones a host can look up, and --defined-only
  // leaves out those the library imports. The quotes keep a path with spaces in one piece.
  FILE* nm = popen(("nm -D --defined-only '" + kLibrary + "'").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, nm) != nullptr) {
    // A line holds address, kind and name, such as "0000000000001130 T DllCanUnloadNow"; the third
    // field is the one kept.
    std::istringstream fields(line);
    std::string address, kind, name;
    fields >> address >> kind >> name;
    names.insert(name);
  }
  // Checked before the names, so that a missing or failing nm shows up as such and not as a
  // library without exports.
  ASSERT_EQ(pclose(nm), 0);
  EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject",
                                          "DllRegisterServer", "DllUnregisterServer"}));
  void* handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  for (const std::string& name : names) EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;
  // The resources are found through their section in the file, so their table needs no exported
  // name.
  EXPECT_EQ(dlsym(handle, "kResourceTable"), nullptr);
  dlclose(handle);
}

TEST(LibraryResources, IidResourceByteForByte) {
  std::vector<Resource> resources;
  ASSERT_EQ(LoadResources(kLibrary, &resources), S_OK);
  const Resource* iid = nullptr;
  ASSERT_EQ(FindResource(resources, "_IID_VARZEL01", 1, &iid), S_OK);
  EXPECT_EQ(iid->language, kLanguageNeutral);
  // 16, then {573808A1-DB5B-48F6-9C26-FAFC29F88BD3} as it lies in memory.
  EXPECT_EQ(iid->data, (std::vector<std::uint8_t>{0x10, 0x00, 0x00, 0x00, 0xA1, 0x08, 0x38,
                                                  0x57, 0x5B, 0xDB, 0xF6, 0x48, 0x9C, 0x26,
                                                  0xFA, 0xFC, 0x29, 0xF8, 0x8B, 0xD3}));
  // The two lookups fail differently: TYPELIB exists but has no entry 2, while no ICON type exists
  // at all.
  const Resource* missing = nullptr;
  EXPECT_EQ(FindResource(resources, "TYPELIB", 2, &missing), E_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResource(resources, "ICON", 1, &missing), E_RESOURCE_TYPE_NOT_FOUND);
  std::vector<Resource> none;
  // This library loads well enough but carries no resources, which is a result of its own and not
  // an empty success.
  EXPECT_EQ(LoadResources(BRUMO01_NO_ENTRY_POINTS_PATH, &none), E_RESOURCE_DATA_NOT_FOUND);
}

// The library's own resources, read from the file or from its bytes in memory,
// and written back: the same bytes at every layer.
TEST(LibraryResources, WritingBackGivesTheSameBytes) {
  std::vector<std::uint8_t> section;
  ASSERT_EQ(ReadElfSection(kLibrary, kResourceSection, &section), S_OK);
  // The same section is taken a second way, from the whole file held in memory, to show that both
  // readers agree.
  std::ifstream in(kLibrary, std::ios::binary);
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  std::vector<std::uint8_t> from_image;
  ASSERT_EQ(ReadElfSectionFromImage(image, kResourceSection, &from_image), S_OK);
  EXPECT_EQ(from_image, section);

  std::vector<Resource> resources;
  ASSERT_EQ(ParseResourceTable(section, &resources), S_OK);
  // The section may be padded after the table (the address sanitizer pads globals).
  const std::vector<std::uint8_t> table = WriteResourceTable(resources);
  // The size has to be settled first: std::equal takes its length from the table and would read
  // past the end of a shorter section.
  ASSERT_LE(table.size(), section.size());
  EXPECT_TRUE(std::equal(table.begin(), table.end(), section.begin()));
  // Whatever follows the table must be zero bytes, so real data that the parser skipped would fail
  // here.
  EXPECT_TRUE(std::all_of(section.begin() + static_cast<std::ptrdiff_t>(table.size()),
                          section.end(), [](std::uint8_t b) { return b == 0; }));
  const Resource* typelib = nullptr;
  ASSERT_EQ(FindResource(resources, "TYPELIB", 1, &typelib), S_OK);
  TypeLib lib;
  ASSERT_EQ(ParseTypeLib(typelib->data, &lib), S_OK);
  EXPECT_EQ(WriteTypeLib(lib), typelib->data);
  const Resource* version = nullptr;
  ASSERT_EQ(FindResource(resources, kVersionResourceType, 1, &version), S_OK);
  VersionInfo info;
  ASSERT_EQ(ParseVersionInfo(version->data, &info), S_OK);
  EXPECT_EQ(WriteVersionInfo(info), version->data);
}

TEST(LibraryResources, TypeLibraryAndVersion) {
  std::vector<Resource> resources;
  ASSERT_EQ(LoadResources(kLibrary, &resources), S_OK);
  const Resource* typelib = nullptr;
  ASSERT_EQ(FindResource(resources, "TYPELIB", 1, &typelib), S_OK);
  TypeLib lib;
  ASSERT_EQ(ParseTypeLib(typelib->data, &lib), S_OK);
  // Comparing the whole text pins each identifier and argument kind at once. Grava_Arquivo is
  // table entry 8 because three IUnknown methods and four more of IDispatch come before it.
  EXPECT_EQ(FormatTypeLib(lib),
            "library brumo01 1.0 {441F8107-E224-4030-A017-ED6B96990196}\n"
            "  help string \"DHTML FTP varzel\"; help file none\n"
            "  locale 0x409, system 32-bit Windows\n"
            "interface _varzel01 1.0 {573808A1-DB5B-48F6-9C26-FAFC29F88BD3}\n"
            "  dual, hidden, not extensible, automation-compatible\n"
            "  derived from IDispatch {00020400-0000-0000-C000-000000000046} of \"stdole2.tlb\" "
            "2.0 {00020430-0000-0000-C000-000000000046}\n"
            "  method Grava_Arquivo: member id 0x60030001, table entry 8 (after the 7 IDispatch "
            "methods), stdcall\n"
            "    HRESULT Grava_Arquivo([in, out] BSTR* MyFile, [in, out] VARIANT* MyBuffer)\n"
            "class varzel01 1.0 {F3C2BEE0-A3A2-48C8-A384-A4E254BAF140}\n"
            "  creatable\n"
            "  [default] interface _varzel01 {573808A1-DB5B-48F6-9C26-FAFC29F88BD3}\n"
            "  no event source interface\n");
  const Resource* version = nullptr;
  ASSERT_EQ(FindResource(resources, kVersionResourceType, 1, &version), S_OK);
  VersionInfo info;
  ASSERT_EQ(ParseVersionInfo(version->data, &info), S_OK);
  EXPECT_EQ(FormatVersionInfo(info),
            "version 2.0.0.3 (file), 2.0.0.3 (product); strings for language 0x0409, Unicode\n"
            "  Comments \"Varzel\"\n"
            "  FileDescription \"Varzel\"\n"
            "  FileVersion \"2.00.0003\"\n"
            "  InternalName \"brumo01\"\n"
            "  OriginalFilename \"brumo01.so\"\n"
            "  ProductName \"Varzel\"\n"
            "  ProductVersion \"2.00.0003\"\n"
            "  OLESelfRegister \"\"\n");
}

class Registration : public RegistryFolder {};

TEST_F(Registration, RegisterCreateCallUnregisterLeavesTheRegistryAsItWas) {
  // An entry and a comment line that belong to someone else; both must come through registering
  // and unregistering byte for byte.
  const std::string before =
      "; someone else's\n[CLSID\\{00000000-1111-2222-3333-444444444444}]\n@=x\n";
  WriteRegistry(before);
  ASSERT_EQ(RegisterServer(kLibrary), S_OK);
  Registry registry;
  ASSERT_EQ(registry.Load(registry_.string()), S_OK);
  const std::string clsid = "CLSID\\{F3C2BEE0-A3A2-48C8-A384-A4E254BAF140}";
  EXPECT_EQ(registry.GetValue(clsid + "\\InprocServer32", "@"), kLibrary);
  EXPECT_EQ(registry.GetValue(clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(registry.GetValue("TypeLib\\{441F8107-E224-4030-A017-ED6B96990196}\\1.0", "@"),
            "DHTML FTP varzel");
  EXPECT_EQ(
      registry.GetValue("TypeLib\\{441F8107-E224-4030-A017-ED6B96990196}\\1.0\\0\\win32", "@"),
      kLibrary);
  EXPECT_EQ(registry.GetValue("Interface\\{573808A1-DB5B-48F6-9C26-FAFC29F88BD3}", "@"),
            "_varzel01");
  // Registering again changes nothing.
  const std::string registered = ReadAll(registry_);
  ASSERT_EQ(RegisterServer(kLibrary), S_OK);
  EXPECT_EQ(ReadAll(registry_), registered);

  {
    // The block destroys the runtime before the library is unregistered below.
    Runtime runtime;
    void* object = nullptr;
    std::string error;
    ASSERT_EQ(runtime.CreateInstance(kClsidVarzel01, IID_IDispatch, &object, &error), S_OK)
        << error;
    auto* dispatch = static_cast<IDispatch*>(object);
    EXPECT_EQ(runtime.loaded_libraries(), 1u);
    // The object never got a Bind call, so the name lookup and the call itself work and the
    // failure comes from the page, turned into an HRESULT and back into its code.
    EXPECT_EQ(hosting::CallGravaArquivoByName(dispatch, u"out.txt", u"records"), kNotBound);
    // The live object is counted inside the library, so this request must leave the library
    // loaded. The same request after Release takes the count from 1 to 0.
    runtime.FreeUnusedLibraries();
    EXPECT_EQ(runtime.loaded_libraries(), 1u) << "an object is still alive";
    dispatch->Release();
    runtime.FreeUnusedLibraries();
    EXPECT_EQ(runtime.loaded_libraries(), 0u);
  }

  ASSERT_EQ(UnregisterServer(kLibrary), S_OK);
  EXPECT_EQ(ReadAll(registry_), before);
  // Unregistering what is no longer registered succeeds and leaves the file alone.
  ASSERT_EQ(UnregisterServer(kLibrary), S_OK);
  EXPECT_EQ(ReadAll(registry_), before);
}

TEST_F(Registration, IntoNoRegistryAndOutAgainLeavesNoFile) {
  ASSERT_EQ(RegisterServer(kLibrary), S_OK);
  EXPECT_TRUE(fs::exists(registry_));
  ASSERT_EQ(UnregisterServer(kLibrary), S_OK);
  // Registering created the file, and once the library's keys are gone nothing is left to keep, so
  // the file goes too.
  EXPECT_FALSE(fs::exists(registry_));
}

TEST_F(Registration, DamagedRegistryIsNeitherUsedNorOverwritten) {
  const std::string damaged =
      "[CLSID\\{F3C2BEE0-A3A2-48C8-A384-A4E254BAF140}\\InprocServer32]\n"
      "this line is not a value\n";
  // The second line has no equals sign, so the file cannot be parsed, although its key names the
  // right class.
  WriteRegistry(damaged);
  EXPECT_EQ(RegisterServer(kLibrary), REGDB_E_READREGDB);
  EXPECT_EQ(UnregisterServer(kLibrary), REGDB_E_READREGDB);
  EXPECT_EQ(ReadAll(registry_), damaged);
}

TEST_F(Registration, BadRegistriesGetStandardResults) {
  // Ends in "@=", so a case completes the entry by appending a server path and a line end;
  // appending just the line end gives the empty server.
  const std::string key = "[CLSID\\{F3C2BEE0-A3A2-48C8-A384-A4E254BAF140}\\InprocServer32]\n@=";
  const std::string text_file = (dir_ / "notes.so").string();
  std::ofstream(text_file) << "not a library\n";
  // No value in registry means no file at all, while an empty string means a file with nothing in
  // it. Both end as an unregistered class, whereas a line that cannot be parsed is a registry read
  // error.
  struct {
    const char* what;
    std::optional<std::string> registry;
    HRESULT hr;
  } const cases[] = {
      {"missing file", std::nullopt, REGDB_E_CLASSNOTREG},
      {"empty file", "", REGDB_E_CLASSNOTREG},
      {"other classes only", "[CLSID\\{00000000-0000-0000-0000-000000000001}]\n@=x\n",
       REGDB_E_CLASSNOTREG},
      {"hand-edited", "InprocServer32 /lib/brumo01.so\n", REGDB_E_READREGDB},
      {"empty server", key + "\n", REGDB_E_CLASSNOTREG},
      {"missing library", key + (dir_ / "gone.so").string() + "\n", E_MOD_NOT_FOUND},
      {"relative path", key + "brumo01.so\n", REGDB_E_INVALIDVALUE},
      {"not a library", key + text_file + "\n", CO_E_ERRORINDLL},
      {"no entry points", key + BRUMO01_NO_ENTRY_POINTS_PATH + "\n", CO_E_ERRORINDLL},
  };
  for (const auto& c : cases) {
    // Clears the file of the case before; removing a file that is not there is no error.
    fs::remove(registry_);
    if (c.registry) WriteRegistry(*c.registry);
    Runtime runtime;
    // Starts as a junk non-null pointer, so the null check below proves that a failed
    // CreateInstance clears it.
    void* object = reinterpret_cast<void*>(1);
    std::string error;
    EXPECT_EQ(runtime.CreateInstance(kClsidVarzel01, IID_IDispatch, &object, &error), c.hr)
        << c.what << ": " << error;
    EXPECT_EQ(object, nullptr) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    // The message has to stay on a single line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
    // A file that was opened but turned out not to be a server must not stay counted as loaded.
    EXPECT_EQ(runtime.loaded_libraries(), 0u) << c.what;
  }
}

TEST(UnloadTest, DllCanUnloadNowAcrossObjectAndLockLifetimes) {
  void* handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  const auto get_class_object =
      reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  const auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
  // Nothing has been created or locked yet, so the starting point is a library free to unload.
  ASSERT_EQ(can_unload(), S_OK);

  IClassFactory* factory = nullptr;
  // An interface id stands in for a class the library does not have; the out pointer must stay
  // null.
  EXPECT_EQ(get_class_object(IID_IDispatch, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(get_class_object(kClsidVarzel01, IID_IClassFactory, nullptr), E_POINTER);
  ASSERT_EQ(get_class_object(kClsidVarzel01, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(can_unload(), S_FALSE) << "a factory reference keeps its code loaded";

  void* object = nullptr;
  // A non-null outer object asks for aggregation, which is refused. The factory serves as that
  // object because it is the IUnknown at hand.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IDispatch, &object),
            CLASS_E_NOAGGREGATION);
  // The page object has no ITypeInfo interface of its own; it gives type information through
  // GetTypeInfo instead.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITypeInfo, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &object), S_OK);
  auto* dispatch = static_cast<IDispatch*>(object);
  // From here two objects and one lock are alive. The releases below take the objects from 2 to 1
  // to 0, and the lock alone must then hold the library.
  ASSERT_EQ(factory->LockServer(1), S_OK);
  factory->Release();
  EXPECT_EQ(can_unload(), S_FALSE) << "object and lock alive";
  dispatch->Release();
  EXPECT_EQ(can_unload(), S_FALSE) << "lock alive";
  // The lock is the module's, not the factory's: unlocking needs a factory again.
  ASSERT_EQ(get_class_object(kClsidVarzel01, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  // Takes the lock count from 1 to 0. The second call finds 0 and leaves it there; a count of -1
  // would cancel out the next real lock.
  ASSERT_EQ(factory->LockServer(0), S_OK);
  ASSERT_EQ(factory->LockServer(0), S_OK) << "an extra unlock is harmless";
  // The locks are gone, but the factory fetched for unlocking is itself a counted object.
  EXPECT_EQ(can_unload(), S_FALSE);
  factory->Release();
  EXPECT_EQ(can_unload(), S_OK);
  dlclose(handle);
}

}  // namespace
}  // namespace brumo01::registration
