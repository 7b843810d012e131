// KeptBytes: bytes that a counted owner keeps, as a chunk of an import's records
// is, for a value to hold as pieces (Text::AppendAnsiKept). It lives on the test's
// stack and counts the references held to it, which must all be gone by its end.
#ifndef BRUMO01_TESTING_KEPT_BYTES_H_
#define BRUMO01_TESTING_KEPT_BYTES_H_

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/com.h"

namespace brumo01::testing {

class KeptBytes final : public com::IUnknown {
 public:
  explicit KeptBytes(std::string bytes = {}) : bytes_(std::move(bytes)) {}
  KeptBytes(const KeptBytes&) = delete;
  KeptBytes& operator=(const KeptBytes&) = delete;
  ~KeptBytes() {
    if (holds_.load() != 0) std::abort();  // a value outlived what keeps its bytes
  }

  com::HRESULT BRUMO01_COM_CALL QueryInterface(com::REFIID riid, void** ppv) override {
    if (ppv == nullptr) return com::E_POINTER;
    *ppv = riid == com::IID_IUnknown ? static_cast<com::IUnknown*>(this) : nullptr;
    if (*ppv == nullptr) return com::E_NOINTERFACE;
    AddRef();
    return com::S_OK;
  }
  com::ULONG BRUMO01_COM_CALL AddRef() override { return ++holds_; }
  com::ULONG BRUMO01_COM_CALL Release() override { return --holds_; }

  std::string_view bytes(std::size_t at, std::size_t n) const {
    return std::string_view(bytes_).substr(at, n);
  }
  com::ULONG BRUMO01_COM_CALL holds() const { return holds_.load(); }

 private:
  std::string bytes_;
  std::atomic<com::ULONG> holds_{0};
};

}  // namespace brumo01::testing

#endif  // BRUMO01_TESTING_KEPT_BYTES_H_
