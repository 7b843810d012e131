/*
 * Drives the page object through the component runtime. OpenComponentSession builds a session and
 * opens it at once, which creates the page and settles which library path the session remembers.
 * Events then go straight to the page, while the published method is reached by name through the
 * page's dispatch interface.
 */
#include "cli/component_session.h"

#include "cli/commands.h"
#include "platform/com/runtime.h"
#include "platform/files/path.h"
#include "registration/hosting.h"
#include "registration/registration_data.h"

namespace brumo01::cli {

namespace {

class ComponentSession : public PageSession {
 public:
  ComponentSession() = default;

  // Fire and CallGravaArquivo rely on the page_ set here, so this has to succeed before either is
  // called.
  void Open(Host& host) {
    com::HRESULT hr = com::S_OK;
    std::string error;
    page_ =
        registration::ComponentPage::Create(runtime_, host, LibraryBesideExecutable(), &hr, &error);
    if (!page_) throw SessionError("the page object cannot be created: " + error);
    // The registered library when there is one, as the runtime chose it.
    if (com::Failed(com::FindInprocServer(registration::kClsidVarzel01, &library_))) {
      library_ = LibraryBesideExecutable();
    }
  }

  std::u16string LibraryFolder() const override {
    return files::FromUtf8(files::FolderOf(library_));
  }

  int Fire(EventSource source, std::int32_t dispid) override {
    return page_->Fire(static_cast<std::int32_t>(source), dispid);
  }

  int CallGravaArquivo(const std::u16string& MyFile, const Text& MyBuffer) override {
    return registration::CallGravaArquivoByName(page_->dispatch(), MyFile, MyBuffer.view());
  }

 private:
  // Declared first, so the page object is released before its library goes.
  com::Runtime runtime_;
  std::unique_ptr<registration::ComponentPage> page_;
  std::string library_;
};

}  // namespace

std::string LibraryBesideExecutable() {
  return files::ToUtf8(ExecutableFolder()) + "/" + registration::kLibraryFileName;
}

std::unique_ptr<PageSession> OpenComponentSession(Host& host) {
  auto session = std::make_unique<ComponentSession>();
  // When this throws SessionError, the unique_ptr destroys the half-opened session on the way out.
  session->Open(host);
  return session;
}

}  // namespace brumo01::cli
