// The library's own state: how many of its objects and factory locks are alive
// (DllCanUnloadNow), its file's path, and its type library read from that file.
//
// The counts are atomic because a client may release an object on any thread;
// everything else the library does runs on the host's user-interface thread.
#ifndef BRUMO01_REGISTRATION_MODULE_H_
#define BRUMO01_REGISTRATION_MODULE_H_

#include <memory>
#include <string>

#include "platform/com/com.h"
#include "platform/com/typelib.h"

namespace brumo01::registration {

// The factory's locks of the library in memory.
void LockModule(bool lock);
// Whether a lock or an object of the library's is alive (every object it hands
// out, page objects, factories, type infos, a chunk's records a host holds, is
// RefCounted and counts in com::LiveObjects): its code must stay loaded.
bool ModuleInUse();

// The absolute path of the library file holding this code; empty if unknown.
std::string ModulePath();

// The type library of this library file, read from its resource section once.
com::HRESULT ModuleTypeLib(std::shared_ptr<const com::TypeLib>* lib);

}  // namespace brumo01::registration

#endif  // BRUMO01_REGISTRATION_MODULE_H_
