// The Windows writer replaces its files through the system's own calls and never
// gathers pieces past the cache: only the holder of no piece is needed there.
#include <cstdlib>

#include "platform/files/direct_pieces.h"

namespace brumo01::files {

void DirectPieces::Free::operator()(char* piece) const { std::free(piece); }

}  // namespace brumo01::files
