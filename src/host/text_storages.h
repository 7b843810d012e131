// The storages of the values made on this side (text.h), which only Text makes:
// one block of its own, or what a value held before its first piece followed by
// pieces, kept by others or in blocks of its own. Each starts with no holder; the
// Text given it holds it from then on.
#ifndef BRUMO01_HOST_TEXT_STORAGES_H_
#define BRUMO01_HOST_TEXT_STORAGES_H_

#include "host/text.h"

namespace brumo01::text_storages {

// Empty: code page bytes until a character does not fit, UTF-16 from then on, in
// one block that grows by remapping. Raises std::bad_alloc.
Text::Storage* NewOwn();
// `base`, shared, not copied, then the pieces appended; one byte a character
// until a character outside the code page joins it all. Raises std::bad_alloc.
Text::Storage* NewPieced(Text base);

}  // namespace brumo01::text_storages

#endif  // BRUMO01_HOST_TEXT_STORAGES_H_
