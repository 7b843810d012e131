// Opening the person's browser on the page without the token showing in the
// process list: the browser is started on a private redirect file (0600, in a
// folder of 0700) that forwards to the page's address.
#ifndef BRUMO01_WEB_BROWSER_H_
#define BRUMO01_WEB_BROWSER_H_

#include <memory>
#include <string>

#include "web/owned_folder.h"

namespace brumo01::web {

// The redirect file and its folder (an OwnedFolder); removed when it goes (the
// browser has read it long before the server ends), or by the next server's
// sweep when this one was killed.
class RedirectFile {
 public:
  // Raises std::runtime_error when the file cannot be written.
  explicit RedirectFile(const std::string& url);
  ~RedirectFile();
  RedirectFile(const RedirectFile&) = delete;
  RedirectFile& operator=(const RedirectFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::unique_ptr<OwnedFolder> folder_;
  std::string path_;
};

// Starts $BROWSER (a command name; the first of a ':'-separated list), or else
// xdg-open, on `file`, without a shell; what it prints is thrown away (the caller
// tells the person). False when it could not be started or ended in failure
// within a few seconds.
bool OpenBrowser(const std::string& file);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_BROWSER_H_
