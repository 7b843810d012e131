// Ref<T>: one reference to a counted object, let go when the Ref goes.
//
// T is anything with AddRef and Release: an interface, a RefCounted object, or an
// object of ours that counts its holds without being one (a pool of texts). A Ref
// made from a pointer takes over a reference the caller already holds (a creation,
// an out parameter); a copy takes one more; a move hands its reference on. out()
// and out_void() lend the slot to a call that stores a new reference there, after
// letting go of the one held. release() hands the reference to the caller.
//
// A Ref is no more thread-safe than the object it holds.
#ifndef BRUMO01_PLATFORM_COM_REF_H_
#define BRUMO01_PLATFORM_COM_REF_H_

#include <utility>

namespace brumo01::com {

template <typename T>
class Ref {
 public:
  Ref() = default;
  // Takes over the caller's reference to `held` (which may be null).
  explicit Ref(T* held) noexcept : held_(held) {}
  Ref(const Ref& other) noexcept : held_(other.held_) {
    if (held_ != nullptr) held_->AddRef();
  }
  Ref(Ref&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(held_, other.held_);
    return *this;
  }
  ~Ref() { reset(); }

  // A new reference to `object`, for a holder besides the one that had it.
  static Ref Share(T* object) noexcept {
    if (object != nullptr) object->AddRef();
    return Ref(object);
  }

  T* get() const noexcept { return held_; }
  T* operator->() const noexcept { return held_; }
  explicit operator bool() const noexcept { return held_ != nullptr; }

  void reset() noexcept {
    if (T* held = std::exchange(held_, nullptr)) held->Release();
  }
  [[nodiscard]] T* release() noexcept { return std::exchange(held_, nullptr); }

  T** out() noexcept {
    reset();
    return &held_;
  }
  // For QueryInterface and the like, which store through void**.
  void** out_void() noexcept { return reinterpret_cast<void**>(out()); }

 private:
  T* held_ = nullptr;
};

}  // namespace brumo01::com

#endif  // BRUMO01_PLATFORM_COM_REF_H_
