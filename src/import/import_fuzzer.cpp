// Fuzzes the import road: bytes -> report file -> fields -> records.
//
//   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DBRUMO01_FUZZ=ON
//   cmake --build build/fuzz --target import_fuzzer && build/fuzz/bin/import_fuzzer
//   -max_total_time=60
//
// Every input must import without a crash, a leak or undefined behaviour, end with
// no message at all, and leave in txt_buffer only whole records, each ending in "<br>".
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/memory_host.h"
#include "page/varzel01.h"
#include "platform/files/path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One file for the whole run, gone when the fuzzer ends.
  static const struct ScratchFile {
    std::string path = "/tmp/brumo01-fuzz-" + std::to_string(::getpid()) + ".txt";
    ~ScratchFile() { ::unlink(path.c_str()); }
  } scratch;
  const std::string& path = scratch.path;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  brumo01::MemoryHost host;
  brumo01::varzel01 page;
  page.Bind(&host);
  host.set_value(brumo01::Element::kFUpldVarzel, brumo01::files::FromUtf8(path));
  page.OnEvent(brumo01::EventSource::kFUpldVarzel, brumo01::kDispidChange);
  const std::u16string buffer = host.value(brumo01::Element::kTxtBuffer);
  if (!host.messages.empty()) std::abort();
  if (!buffer.empty() && !buffer.ends_with(u"<br>")) std::abort();
  return 0;
}
