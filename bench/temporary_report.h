// TemporaryReport: a generated report on disk for the benchmarks, one per size.
//
// Written on first use into a private temporary folder, which goes when the program
// ends. The file is written once, then read by every run, so it stays in the page
// cache and the benchmarks measure the reader, not the disk.
#ifndef BRUMO01_BENCH_TEMPORARY_REPORT_H_
#define BRUMO01_BENCH_TEMPORARY_REPORT_H_

#include <cstdint>
#include <string>

namespace brumo01::bench {

struct TemporaryReport {
  std::u16string path;  // as the component takes a path
  std::uint64_t bytes = 0;
};

// The report of `size` bytes (seed 1); not thread-safe.
const TemporaryReport& ReportOfSize(std::uint64_t size);

}  // namespace brumo01::bench

#endif  // BRUMO01_BENCH_TEMPORARY_REPORT_H_
