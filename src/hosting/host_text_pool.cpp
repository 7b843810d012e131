/*
 * Hands out reference-counted text objects from slabs and takes them back for reuse. Take moves a
 * value into a free text and gives it a hold on the pool; the last Release gives that hold up and
 * returns the text through Keep. So the pool outlives each text in use. In between, the interface
 * methods check their arguments and pass the work to the text's value.
 */
#include "hosting/host_text_pool.h"

#include <string_view>
#include <utility>

namespace brumo01::hosting {

using namespace brumo01::com;

HRESULT HostText::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // IUnknown is answered with the IPageText pointer, so asking for it through any of the
  // interfaces gives the same address, as COM identity requires.
  if (riid == IID_IUnknown || riid == IID_IPageText) {
    *ppv = static_cast<IPageText*>(this);
  } else if (riid == IID_IPageTextAnsi) {
    *ppv = static_cast<IPageTextAnsi*>(this);
  } else if (riid == IID_IPageTextPieces) {
    *ppv = static_cast<IPageTextPieces*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG HostText::Release() {
  const ULONG refs = --refs_;
  if (refs == 0) {
    // The pool may go with this hold, and this text's slab with it.
    const Ref<HostTextPool> pool = std::move(pool_);
    pool->Keep(this);
  }
  // The local count is returned because the member may already be destroyed along with its slab.
  return refs;
}

HRESULT HostText::GetLength(std::uint64_t* pcUnits) {
  if (pcUnits == nullptr) return E_POINTER;
  *pcUnits = text_.size();
  return S_OK;
}

HRESULT HostText::GetData(const OLECHAR** ppData) {
  if (ppData == nullptr) return E_POINTER;
  *ppData = nullptr;
  return Guard([&] { *ppData = text_.empty() ? nullptr : text_.view().data(); });
}

HRESULT HostText::Append(const OLECHAR* pData, std::uint64_t cUnits) {
  // Zero units succeed before the pointer is looked at, so null with a count of 0 is accepted.
  if (cUnits == 0) return S_OK;
  if (pData == nullptr) return E_POINTER;
  return Guard([&] { text_.Append(std::u16string_view(pData, cUnits)); });
}

// A wide value is no error: it gives S_OK, VARIANT_FALSE and null. An empty narrow one gives
// VARIANT_TRUE, also with null.
HRESULT HostText::GetAnsiData(VARIANT_BOOL* pAnsi, const char** ppData) {
  if (pAnsi == nullptr || ppData == nullptr) return E_POINTER;
  const bool narrow = text_.narrow();
  *pAnsi = narrow ? VARIANT_TRUE : VARIANT_FALSE;
  *ppData = narrow && !text_.empty() ? text_.ansi().data() : nullptr;
  return S_OK;
}

HRESULT HostText::AppendAnsi(const char* pData, std::uint64_t cBytes) {
  if (cBytes == 0) return S_OK;
  if (pData == nullptr) return E_POINTER;
  return Guard([&] { text_.AppendAnsi(std::string_view(pData, cBytes)); });
}

HRESULT HostText::Reserve(std::uint64_t cUnits) {
  return Guard([&] { text_.Reserve(static_cast<std::size_t>(cUnits)); });
}

HRESULT HostText::AppendKept(const char* pData, std::uint64_t cBytes, IUnknown* pOwner) {
  if (cBytes == 0) return S_OK;
  if (pData == nullptr || pOwner == nullptr) return E_POINTER;
  return Guard([&] { text_.AppendAnsiKept(std::string_view(pData, cBytes), pOwner); });
}

HRESULT HostText::GetForm(VARIANT_BOOL* pAnsi) {
  if (pAnsi == nullptr) return E_POINTER;
  *pAnsi = text_.narrow() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT HostText::GetPieceCount(std::uint64_t* pcPieces) {
  if (pcPieces == nullptr) return E_POINTER;
  *pcPieces = 0;
  if (!text_.narrow()) return E_UNEXPECTED;
  return Guard([&] {
    // GetPiece serves from this snapshot; any growth of the value makes it stale until the pieces
    // are counted again.
    pieces_ = text_.AnsiPieces();
    pieces_of_ = text_.size();
    *pcPieces = pieces_.size();
  });
}

HRESULT HostText::GetPiece(std::uint64_t iPiece, const char** ppData, std::uint64_t* pcBytes) {
  if (ppData == nullptr || pcBytes == nullptr) return E_POINTER;
  *ppData = nullptr;
  *pcBytes = 0;
  if (!text_.narrow()) return E_UNEXPECTED;
  // The pieces as last counted, while the value is the one they were counted from
  // (it only grows).
  if (pieces_of_ != text_.size()) return E_UNEXPECTED;
  if (iPiece >= pieces_.size()) return E_INVALIDARG;
  *ppData = pieces_[iPiece].data();
  *pcBytes = pieces_[iPiece].size();
  return S_OK;
}

HostText* HostTextPool::Take(Text value) {
  if (free_.empty()) {
    auto slab = std::make_unique<HostText[]>(kSlab);
    slabs_.reserve(slabs_.size() + 1);
    // Room for every text of every slab: with one slab present, the second reserves 2 * kSlab.
    // Keep is noexcept and relies on this.
    free_.reserve(free_.size() + (slabs_.size() + 1) * kSlab);  // keeping never allocates
    // Filled backwards, so that slab[0] is at the back and is taken first.
    for (std::size_t i = kSlab; i-- > 0;) free_.push_back(&slab[i]);
    slabs_.push_back(std::move(slab));
  }
  HostText* text = free_.back();
  free_.pop_back();
  text->text_ = std::move(value);
  text->pool_ = Ref<HostTextPool>::Share(this);
  text->refs_ = 1;
  return text;
}

void HostTextPool::Keep(HostText* text) noexcept {
  text->text_ = Text();
  text->pieces_.clear();
  text->pieces_of_ = 0;
  free_.push_back(text);
}

bool HostTextPool::Owns(const IPageText* text) const {
  const auto at = reinterpret_cast<std::uintptr_t>(text);
  for (const std::unique_ptr<HostText[]>& slab : slabs_) {
    // Compared as integers, since pointers into different arrays have no defined order. The
    // remainder rejects addresses inside a text; free texts count as owned too.
    const auto first = reinterpret_cast<std::uintptr_t>(static_cast<IPageText*>(&slab[0]));
    if (at >= first && at < first + kSlab * sizeof(HostText) &&
        (at - first) % sizeof(HostText) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace brumo01::hosting
