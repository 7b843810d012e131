#include "platform/files/byte_stream.h"

#include "platform/failure/failure.h"

namespace brumo01::files {

std::size_t ByteSource::ReadAt(std::uint64_t, char*, std::size_t) {
  throw Failure(failure_code::kIoError);  // called only where ReadsAt() allows it
}

}  // namespace brumo01::files
