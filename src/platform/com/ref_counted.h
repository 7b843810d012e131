// RefCounted: IUnknown for an object that lives on the heap and dies with its last
// Release.
//
// Derived lists the interfaces it implements as Interfaces and answers
// FindInterface(riid) with the interface pointer for an id it knows (IID_IUnknown
// included) or nullptr; QueryInterface adds the reference and the error results.
// An object starts with one reference, owned by whoever created it.
//
// The destructor is virtual and protected here, and Derived keeps its own private,
// so that only Release can end an object (never `delete` or a stack object). The
// virtual destructor's table entries come after every method of the interfaces,
// so the tables a client sees are unchanged. The count itself is atomic, though
// the objects are apartment-threaded: a reference may be dropped on any thread.
//
// Every such object also counts in LiveObjects() from construction to destruction:
// a library must stay loaded while a client holds any object of its code. Each
// binary that links the platform counts its own (a library exports none of it).
#ifndef BRUMO01_PLATFORM_COM_REF_COUNTED_H_
#define BRUMO01_PLATFORM_COM_REF_COUNTED_H_

#include <atomic>

#include "platform/com/com.h"

namespace brumo01::com {

// How many RefCounted objects of this binary are alive.
long LiveObjects() noexcept;

namespace internal {
void CountLiveObject(long change) noexcept;
}  // namespace internal

template <typename... Interfaces>
class RefCounted : public Interfaces... {
 public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  HRESULT BRUMO01_COM_CALL QueryInterface(REFIID riid, void** ppv) final {
    if (ppv == nullptr) return E_POINTER;
    *ppv = FindInterface(riid);
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG BRUMO01_COM_CALL AddRef() final {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  ULONG BRUMO01_COM_CALL Release() final {
    const ULONG refs = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (refs == 0) delete this;
    return refs;
  }

 protected:
  RefCounted() noexcept { internal::CountLiveObject(1); }
  virtual ~RefCounted() { internal::CountLiveObject(-1); }

  // The interface pointer for `riid`, not AddRef'd; nullptr for an unknown id.
  virtual void* FindInterface(REFIID riid) = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace brumo01::com

#endif  // BRUMO01_PLATFORM_COM_REF_COUNTED_H_
