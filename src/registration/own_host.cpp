#include "registration/own_host.h"

namespace brumo01::registration {

// No desktop's boxes are ours to show here: a client without a site is told the
// page is not bound.
std::unique_ptr<Host> MakeOwnHost() { return nullptr; }

}  // namespace brumo01::registration
