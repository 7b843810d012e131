// The host of a page object that no client gave a site of ours (a script, a macro):
// the platform's own boxes where it has them, and nothing of a page.
#ifndef BRUMO01_REGISTRATION_OWN_HOST_H_
#define BRUMO01_REGISTRATION_OWN_HOST_H_

#include <memory>

#include "host/host.h"

namespace brumo01::registration {

// The platform's own host, or null where it has no boxes of its own: the page then
// answers as an unbound page does.
std::unique_ptr<Host> MakeOwnHost();

}  // namespace brumo01::registration

#endif  // BRUMO01_REGISTRATION_OWN_HOST_H_
