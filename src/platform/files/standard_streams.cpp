/*
 * Does nothing, so that shared start-up code can call it on POSIX too.
 */
#include "platform/files/standard_streams.h"

namespace brumo01::files {

void UseBinaryStandardStreams() {}

}  // namespace brumo01::files
