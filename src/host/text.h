// Text: a UTF-16 value of the page (an element's value), cheap to copy and to grow.
//
// A Text behaves as an immutable string: copies never see each other's changes.
// Copies share one storage, only ever appended to, and a value whose end is the
// end of its storage appends in place, so "read the text area, write back old
// value + record" costs the record, not the whole text area. Any other append
// copies first. The storage is ours, or a host's (Storage), so that a value read
// across the library boundary is not held a second time on this side.
//
// A view stays valid until the next Append to any copy of the value.
// Not thread-safe: the copies of one value belong to one thread at a time.
#ifndef BRUMO01_HOST_TEXT_H_
#define BRUMO01_HOST_TEXT_H_

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/memory/growable.h"

namespace brumo01 {

class Text {
 public:
  // Characters that copies of a Text share. Append adds at the end (it may move
  // the characters, and may raise Failure or std::bad_alloc); nothing else changes them.
  class Storage {
   public:
    virtual ~Storage() = default;
    virtual const char16_t* data() const = 0;
    virtual std::size_t size() const = 0;
    virtual void Append(std::u16string_view s) = 0;
  };

  Text() = default;
  Text(std::u16string_view s) { Append(s); }                 // NOLINT(google-explicit-constructor)
  Text(const char16_t* s) : Text(std::u16string_view(s)) {}  // NOLINT(google-explicit-constructor)
  // The value that is all of `storage` as it stands.
  explicit Text(std::shared_ptr<Storage> storage)
      : storage_(std::move(storage)), size_(storage_ ? storage_->size() : 0) {}

  std::u16string_view view() const {
    return size_ == 0 ? std::u16string_view() : std::u16string_view(storage_->data(), size_);
  }
  operator std::u16string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  std::u16string str() const { return std::u16string(view()); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The storage, for a host that hands it on instead of copying; null when empty.
  Storage* storage() const { return storage_.get(); }

  void Append(std::u16string_view s);

  friend bool operator==(const Text& a, std::u16string_view b) { return a.view() == b; }

 private:
  class OwnStorage;

  std::shared_ptr<Storage> storage_;
  std::size_t size_ = 0;
};

// The storage of values made on this side: one block that grows by remapping.
class Text::OwnStorage final : public Text::Storage {
 public:
  OwnStorage() = default;
  OwnStorage(const OwnStorage&) = delete;
  OwnStorage& operator=(const OwnStorage&) = delete;
  ~OwnStorage() override { memory::Release(data_); }

  const char16_t* data() const override { return data_; }
  std::size_t size() const override { return size_; }
  void Append(std::u16string_view s) override {
    if (s.empty()) return;
    if (capacity_ - size_ < s.size()) {
      // `s` may lie inside this very block, which growing can move.
      const bool inside = data_ != nullptr && std::less_equal<>()(data_, s.data()) &&
                          std::less<>()(s.data(), data_ + size_);
      const std::size_t offset = inside ? static_cast<std::size_t>(s.data() - data_) : 0;
      const std::size_t capacity = memory::NextCapacity(capacity_, size_ + s.size());
      data_ = static_cast<char16_t*>(memory::Grow(data_, capacity * sizeof(char16_t)));
      capacity_ = capacity;
      if (inside) s = std::u16string_view(data_ + offset, s.size());
    }
    std::memcpy(data_ + size_, s.data(), s.size() * sizeof(char16_t));
    size_ += s.size();
  }

 private:
  char16_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

inline void Text::Append(std::u16string_view s) {
  if (s.empty()) return;
  std::shared_ptr<Storage> old;  // keeps `s` alive if it lies in the storage we leave
  if (!storage_ || storage_->size() != size_) {
    // Another copy has grown the shared storage past our end (or there is none): diverge.
    auto own = std::make_shared<OwnStorage>();
    own->Append(view());
    old = std::exchange(storage_, std::move(own));
  }
  storage_->Append(s);
  size_ += s.size();
}

}  // namespace brumo01

#endif  // BRUMO01_HOST_TEXT_H_
