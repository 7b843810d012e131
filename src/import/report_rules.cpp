// The step itself is in the header, built into each walk with its listeners;
// here is what every walk shares.
#include "import/report_rules.h"

#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"

namespace brumo01 {

// Tries the text as code page bytes, one per unit, written straight into the grown buffer. Only
// the part from `at` on has its commas replaced, since those before it separate fields.
void Record::PutText(std::u16string_view text, bool /*commas*/) {
  if (!wide_) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + text.size());
    char* to = bytes_.data() + at;
    if (codepage::EncodeFitting(text, to) == text.size()) {
      CommasToDashes(at);
      return;
    }
    // A character outside the code page: the record is UTF-16 from here on.
    bytes_.resize(at);
    // The partly written text must be cut off first, or it would be decoded here and appended
    // again below. Slice offsets already told stay true because each byte becomes one unit.
    units_ = codepage::Decode(bytes_);
    bytes_.clear();
    wide_ = true;
  }
  for (char16_t u : text) units_ += u == u',' ? u'-' : u;
}

bool IsHeader(const LineList::Stored& item) {
  using rules_detail::Classify;
  using rules_detail::Kind;
  unsigned found = 0;
  return item.wide ? Classify(TrimSpaces(item.utf16()), found) == Kind::kHeader
                   : Classify(TrimSpaces(item.ansi()), found) == Kind::kHeader;
}

}  // namespace brumo01
