// Text: a UTF-16 value of the page (an element's value), cheap to copy and to grow.
//
// A Text behaves as an immutable string: copies never see each other's changes.
// Copies share one buffer, and a value whose end is the end of that buffer appends
// in place, so "read the text area, write back old value + record" costs the
// record, not the whole text area. Any other append copies first.
//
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
  Text() = default;
  Text(std::u16string_view s) { Append(s); }  // NOLINT(google-explicit-constructor)
  Text(const char16_t* s) : Text(std::u16string_view(s)) {}  // NOLINT(google-explicit-constructor)

  std::u16string_view view() const {
    return buf_ ? std::u16string_view(buf_->data, size_) : std::u16string_view();
  }
  operator std::u16string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  std::u16string str() const { return std::u16string(view()); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void Append(std::u16string_view s);

  friend bool operator==(const Text& a, std::u16string_view b) { return a.view() == b; }

 private:
  // The characters the copies share; only ever appended to.
  struct Buffer {
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { memory::Release(data); }
    char16_t* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
  };

  std::shared_ptr<Buffer> buf_;
  std::size_t size_ = 0;
};

inline void Text::Append(std::u16string_view s) {
  if (s.empty()) return;
  std::shared_ptr<Buffer> old;  // keeps `s` alive if it lies in the buffer we leave
  if (!buf_ || buf_->size != size_) {
    // Another copy has grown the shared buffer past our end (or there is none): diverge.
    auto fresh = std::make_shared<Buffer>();
    if (size_ > 0) {
      fresh->data = static_cast<char16_t*>(memory::Grow(nullptr, (size_ + s.size()) * 2));
      fresh->capacity = size_ + s.size();
      std::memcpy(fresh->data, buf_->data, size_ * 2);
      fresh->size = size_;
    }
    old = std::exchange(buf_, std::move(fresh));
  }
  Buffer& b = *buf_;
  if (b.capacity - b.size < s.size()) {
    // `s` may lie inside this very buffer, which growing can move.
    const bool inside = b.data != nullptr && std::less_equal<>()(b.data, s.data()) &&
                        std::less<>()(s.data(), b.data + b.size);
    const std::size_t offset = inside ? static_cast<std::size_t>(s.data() - b.data) : 0;
    const std::size_t capacity = memory::NextCapacity(b.capacity, b.size + s.size());
    b.data = static_cast<char16_t*>(memory::Grow(b.data, capacity * 2));
    b.capacity = capacity;
    if (inside) s = std::u16string_view(b.data + offset, s.size());
  }
  std::memcpy(b.data + b.size, s.data(), s.size() * 2);
  b.size += s.size();
  size_ = b.size;
}

}  // namespace brumo01

#endif  // BRUMO01_HOST_TEXT_H_
