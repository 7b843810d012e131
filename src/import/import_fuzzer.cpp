// Fuzzes the import road: bytes -> report -> fields -> records, in memory.
//
// scripts/fuzz runs it (fuzz/corpus/import_fuzzer holds its seeds); by hand:
//   cmake --preset fuzz && cmake --build --preset fuzz
//   build/fuzz/bin/import_fuzzer -max_total_time=60 fuzz/corpus/import_fuzzer
//
// Every input must import without a crash, a leak or undefined behaviour, end with
// no message at all, and leave in txt_buffer only whole records, each ending in "<br>".
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/memory_host.h"
#include "import/line_list.h"
#include "import/report_converter.h"
#include "import/report_loader.h"
#include "platform/files/file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brumo01;
  files::MemoryFileSystem files;
  // Small reads put the reader's block seams inside the input.
  files.AddFile(u"rel.txt", std::string(reinterpret_cast<const char*>(data), size),
                size % 7 == 0 ? 1 : std::string::npos);
  MemoryHost host;
  LineList lines;
  host.set_value(Element::kFUpldVarzel, u"rel.txt");
  ImportChosenReport(host, lines, files, nullptr, nullptr, [&](std::uint64_t& records) {
    ConvertSinks sinks;
    sinks.written = &records;
    ConvertReport(lines, host, nullptr, DefaultConvertOptions(), sinks);
  });
  const std::u16string buffer = host.value(Element::kTxtBuffer);
  if (!host.messages.empty()) std::abort();
  if (!buffer.empty() && !buffer.ends_with(u"<br>")) std::abort();
  return 0;
}
