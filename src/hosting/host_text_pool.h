// HostTextPool: the text objects a site hands out, each a host's Text as an
// IPageText (and, in its one-byte form, an IPageTextAnsi and IPageTextPieces).
//
// The objects are made in slabs and kept for reuse once released, so that the
// round trip of a record (ReadValue, Append, WriteValue) allocates nothing. Only
// objects of the pool are taken back by Owns() as the host's own, without a copy.
// The pool is held (com::Ref) by its site and by each object handed out, and goes
// with the last of them; the objects waiting for reuse do not hold it.
//
// Not counted atomically: only the page's thread touches the pool and its texts.
#ifndef BRUMO01_HOSTING_HOST_TEXT_POOL_H_
#define BRUMO01_HOSTING_HOST_TEXT_POOL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "host/text.h"
#include "platform/com/hresult.h"
#include "platform/com/page_site.h"
#include "platform/com/ref.h"

namespace brumo01::hosting {

class HostTextPool;

// A host's element value as a text object. Counted by itself rather than by
// RefCounted: at its last Release it goes back to its pool instead of dying.
class HostText final : public com::IPageText,
                       public com::IPageTextAnsi,
                       public com::IPageTextPieces {
 public:
  HostText() = default;
  ~HostText() = default;

  com::HRESULT BRUMO01_COM_CALL QueryInterface(com::REFIID riid, void** ppv) override;
  com::ULONG BRUMO01_COM_CALL AddRef() override { return ++refs_; }
  com::ULONG BRUMO01_COM_CALL Release() override;

  com::HRESULT BRUMO01_COM_CALL GetLength(std::uint64_t* pcUnits) override;
  com::HRESULT BRUMO01_COM_CALL GetData(const com::OLECHAR** ppData) override;
  com::HRESULT BRUMO01_COM_CALL Append(const com::OLECHAR* pData, std::uint64_t cUnits) override;
  com::HRESULT BRUMO01_COM_CALL GetAnsiData(com::VARIANT_BOOL* pAnsi, const char** ppData) override;
  com::HRESULT BRUMO01_COM_CALL AppendAnsi(const char* pData, std::uint64_t cBytes) override;
  com::HRESULT BRUMO01_COM_CALL Reserve(std::uint64_t cUnits) override;
  com::HRESULT BRUMO01_COM_CALL AppendKept(const char* pData, std::uint64_t cBytes,
                                           com::IUnknown* pOwner) override;
  com::HRESULT BRUMO01_COM_CALL GetForm(com::VARIANT_BOOL* pAnsi) override;
  com::HRESULT BRUMO01_COM_CALL GetPieceCount(std::uint64_t* pcPieces) override;
  com::HRESULT BRUMO01_COM_CALL GetPiece(std::uint64_t iPiece, const char** ppData,
                                         std::uint64_t* pcBytes) override;

  const Text& text() const { return text_; }

 private:
  friend class HostTextPool;

  com::ULONG refs_ = 0;
  Text text_;
  std::vector<std::string_view> pieces_;  // as GetPieceCount last found them,
  std::size_t pieces_of_ = 0;             // in a value of this many characters
  com::Ref<HostTextPool> pool_;           // held while handed out
};

class HostTextPool {
 public:
  HostTextPool(const HostTextPool&) = delete;
  HostTextPool& operator=(const HostTextPool&) = delete;

  static com::Ref<HostTextPool> Create() { return com::Ref<HostTextPool>(new HostTextPool()); }
  void AddRef() noexcept { ++holds_; }
  void Release() noexcept {
    if (--holds_ == 0) delete this;
  }

  // A text holding `value`, with one reference for the caller. Raises
  // std::bad_alloc.
  HostText* Take(Text value);
  // Whether `text` is one of this pool's objects.
  bool Owns(const com::IPageText* text) const;

 private:
  friend class HostText;
  static constexpr std::size_t kSlab = 8;
  HostTextPool() = default;
  ~HostTextPool() = default;
  // Back from its last Release: its value is let go at once.
  void Keep(HostText* text) noexcept;

  std::size_t holds_ = 1;  // the creator's
  std::vector<std::unique_ptr<HostText[]>> slabs_;
  std::vector<HostText*> free_;
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_HOST_TEXT_POOL_H_
