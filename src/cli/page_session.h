// PageSession: one page object behind a host, as the varzel command drives it.
//
// Open() creates the page object and binds it to the host; Fire() reports an event
// of one of the page's event sources; CallGravaArquivo() calls the published method
// as a client other than the page. Both return 0 when the call completed and the
// failure code when it failed. The session unbinds and releases the page object
// when it goes.
#ifndef BRUMO01_CLI_PAGE_SESSION_H_
#define BRUMO01_CLI_PAGE_SESSION_H_

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/host.h"
#include "page/varzel01.h"

namespace brumo01::cli {

// The component could not be had; what() is one line for the person.
class SessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PageSession {
 public:
  virtual ~PageSession() = default;
  static std::unique_ptr<PageSession> Open(Host& host);

  // The folder of the component library the page object came from.
  virtual std::u16string LibraryFolder() const = 0;
  virtual int Fire(EventSource source, std::int32_t dispid) = 0;
  virtual int CallGravaArquivo(const std::u16string& MyFile, const Text& MyBuffer) = 0;
};

}  // namespace brumo01::cli

#endif  // BRUMO01_CLI_PAGE_SESSION_H_
