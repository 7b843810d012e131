// The pages a server holds, as its routes reach them: the routes open, find and
// close pages and know nothing else of the server. Thread-safe.
#ifndef BRUMO01_WEB_PAGE_DIRECTORY_H_
#define BRUMO01_WEB_PAGE_DIRECTORY_H_

#include <memory>
#include <string>
#include <variant>

#include "web/requests.h"

namespace brumo01::web {

class WebPage;

class PageDirectory {
 public:
  // The new page's id, or the refusal when no page can be opened now.
  virtual std::variant<std::string, Refusal> OpenPage() = 0;
  // The open page `id`, or null when there is none (never was, or has gone).
  virtual std::shared_ptr<WebPage> FindPage(const std::string& id) = 0;
  // Ends page `id`, if it is open.
  virtual void ClosePage(const std::string& id) = 0;

 protected:
  ~PageDirectory() = default;
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_PAGE_DIRECTORY_H_
