// Standard input, output and error as byte streams: what is written to them is
// what arrives, CR LF and all. POSIX streams are so already; on Windows the C
// library's are text streams (LF written as CR LF) until told otherwise.
#ifndef BRUMO01_PLATFORM_FILES_STANDARD_STREAMS_H_
#define BRUMO01_PLATFORM_FILES_STANDARD_STREAMS_H_

namespace brumo01::files {

// For a program's start, before anything is read or written: never from the
// library, whose host's streams are the host's.
void UseBinaryStandardStreams();

}  // namespace brumo01::files

#endif  // BRUMO01_PLATFORM_FILES_STANDARD_STREAMS_H_
