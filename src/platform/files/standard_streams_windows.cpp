/*
 * Switches the C library's three standard descriptors to binary, which stops its newline
 * translation.
 */
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/files/standard_streams.h"

namespace brumo01::files {

void UseBinaryStandardStreams() {
  for (std::FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
}

}  // namespace brumo01::files
