#include "cli/page_session.h"

#include "platform/files/failure.h"

namespace brumo01::cli {

namespace {

class DirectSession : public PageSession {
 public:
  explicit DirectSession(Host& host) { page_.Bind(&host); }
  ~DirectSession() override { page_.Bind(nullptr); }

  int Fire(EventSource source, std::int32_t dispid) override {
    try {
      page_.OnEvent(source, dispid);
      return 0;
    } catch (const Failure& failure) {
      return failure.code();
    }
  }

  int CallGravaArquivo(const std::u16string& MyFile, const Text& MyBuffer) override {
    try {
      page_.Grava_Arquivo(MyFile, MyBuffer);
      return 0;
    } catch (const Failure& failure) {
      return failure.code();
    }
  }

 private:
  varzel01 page_;
};

}  // namespace

std::unique_ptr<PageSession> PageSession::Open(Host& host) {
  return std::make_unique<DirectSession>(host);
}

}  // namespace brumo01::cli
