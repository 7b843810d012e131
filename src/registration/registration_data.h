// What the library brumo01 declares about itself: its three fixed ids, its type
// library, its resource table and the registry entries of its registration.
//
// The ids were chosen once and are kept: hosts and clients find the class by them.
// The generator of the library's resource section and the library's entry points
// both take everything from here, so the file and the registry agree.
#ifndef BRUMO01_REGISTRATION_REGISTRATION_DATA_H_
#define BRUMO01_REGISTRATION_REGISTRATION_DATA_H_

#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/registry.h"
#include "platform/com/resources.h"
#include "platform/com/typelib.h"
#include "platform/com/version_info.h"

namespace brumo01::registration {

// Library id of the type library brumo01.
inline constexpr com::GUID kLibId = {
    0x441F8107, 0xE224, 0x4030, {0xA0, 0x17, 0xED, 0x6B, 0x96, 0x99, 0x01, 0x96}};
// Class id of varzel01.
inline constexpr com::CLSID kClsidVarzel01 = {
    0xF3C2BEE0, 0xA3A2, 0x48C8, {0xA3, 0x84, 0xA4, 0xE2, 0x54, 0xBA, 0xF1, 0x40}};
// Interface id of _varzel01.
inline constexpr com::IID kIidVarzel01 = {
    0x573808A1, 0xDB5B, 0x48F6, {0x9C, 0x26, 0xFA, 0xFC, 0x29, 0xF8, 0x8B, 0xD3}};

inline constexpr com::DISPID kDispidGravaArquivo = 0x60030001;
inline constexpr char kLibraryFileName[] = "brumo01.so";
inline constexpr char16_t kSource[] = u"brumo01.varzel01";

inline constexpr char kTypeLibType[] = "TYPELIB";
inline constexpr char kIidResourceType[] = "_IID_VARZEL01";

com::TypeLib BuildTypeLib();
com::VersionInfo BuildVersionInfo();
// TYPELIB 1, _IID_VARZEL01 1 and the version resource, in this order.
std::vector<com::Resource> BuildResources();

// Writes the type library, the class and the interface into `registry`, naming
// `library_path` as the in-process server; first removes any earlier entries of
// ours. E_INVALIDARG for a path the registry cannot hold.
com::HRESULT WriteRegistration(com::Registry& registry, const std::string& library_path);
// Removes exactly the keys WriteRegistration writes; false when none was there.
bool RemoveRegistration(com::Registry& registry);

}  // namespace brumo01::registration

#endif  // BRUMO01_REGISTRATION_REGISTRATION_DATA_H_
