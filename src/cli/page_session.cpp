#include "cli/page_session.h"

#include "cli/component_session.h"

namespace brumo01::cli {

// Through the component runtime, as a browser creates its page object.
std::unique_ptr<PageSession> PageSession::Open(Host& host) { return OpenComponentSession(host); }

}  // namespace brumo01::cli
