// What the library brumo01 declares about itself: its type library, its resource
// table and the registry entries of its registration, from its three fixed ids.
//
// The generator of the library's resource section and the library's entry points
// both take everything from here, so the file and the registry agree.
#ifndef BRUMO01_REGISTRATION_REGISTRATION_DATA_H_
#define BRUMO01_REGISTRATION_REGISTRATION_DATA_H_

#include <string>
#include <vector>

#include "host/public_ids.h"
#include "platform/com/com.h"
#include "platform/com/registry.h"
#include "platform/com/resources.h"
#include "platform/com/typelib.h"
#include "platform/com/version_info.h"

namespace brumo01::registration {

// The ids themselves are public (host/public_ids.h).
using brumo01::kClsidVarzel01;
using brumo01::kDispidGravaArquivo;
using brumo01::kIidResourceType;
using brumo01::kIidVarzel01;
using brumo01::kLibId;
using brumo01::kLibraryFileName;
using brumo01::kTypeLibType;

// The source named in the failures Invoke reports.
inline constexpr char16_t kSource[] = u"brumo01.varzel01";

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
