// The page session of the varzel command through the component runtime: the page
// object is created by its class id (the registered class, or else brumo01.so
// beside the executable), bound to the console host through its site, and the
// published method is called by name through IDispatch, as any client calls it.
#ifndef BRUMO01_CLI_COMPONENT_SESSION_H_
#define BRUMO01_CLI_COMPONENT_SESSION_H_

#include <memory>
#include <string>

#include "cli/page_session.h"
#include "host/host.h"

namespace brumo01::cli {

// The library the command falls back to when the class is not registered.
std::string LibraryBesideExecutable();

// Raises SessionError, saying in one line why the page object cannot be had.
std::unique_ptr<PageSession> OpenComponentSession(Host& host);

}  // namespace brumo01::cli

#endif  // BRUMO01_CLI_COMPONENT_SESSION_H_
