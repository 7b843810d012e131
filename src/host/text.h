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
#include <memory>
#include <string>
#include <string_view>

namespace brumo01 {

class Text {
 public:
  Text() = default;
  Text(std::u16string_view s)  // NOLINT(google-explicit-constructor): a text is its characters
      : buf_(s.empty() ? nullptr : std::make_shared<std::u16string>(s)), size_(s.size()) {}
  Text(const char16_t* s) : Text(std::u16string_view(s)) {}  // NOLINT(google-explicit-constructor)

  std::u16string_view view() const {
    return buf_ ? std::u16string_view(buf_->data(), size_) : std::u16string_view();
  }
  operator std::u16string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  std::u16string str() const { return std::u16string(view()); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void Append(std::u16string_view s);

  friend bool operator==(const Text& a, std::u16string_view b) { return a.view() == b; }

 private:
  std::shared_ptr<std::u16string> buf_;
  std::size_t size_ = 0;
};

inline void Text::Append(std::u16string_view s) {
  if (s.empty()) return;
  if (!buf_ || buf_->size() != size_) {
    // Another copy has grown the shared buffer past our end (or there is none): diverge.
    auto fresh = std::make_shared<std::u16string>();
    fresh->reserve(size_ + s.size());
    fresh->append(view());
    buf_ = std::move(fresh);
  }
  buf_->append(s.data(), s.size());  // std::basic_string::append copes with s inside *buf_
  size_ = buf_->size();
}

}  // namespace brumo01

#endif  // BRUMO01_HOST_TEXT_H_
