// GenerateReport: made-up company registry reports, for the benchmarks.
//
// The report looks like the monthly listings users import: pages with a title and
// rules, company blocks of fixed-column lines, names and places with Portuguese
// accents in Windows-1252, amounts and addresses with commas (some inside double
// quotes, most not), lines that are missing or repeated, blank lines, mostly CR LF
// line ends with a few LF and CR ones. The same seed and size give the same bytes; a
// larger size with the same seed begins with the bytes of the smaller one. The report
// stops after the first company block that reaches `size` bytes.
#ifndef BRUMO01_BENCH_REPORT_GENERATOR_H_
#define BRUMO01_BENCH_REPORT_GENERATOR_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace brumo01::bench {

// Takes the next piece of the report (a few MB); false stops the report.
using ReportSink = std::function<bool(std::string_view piece)>;

// Hands the report to `sink` piece by piece; false when the sink stopped it.
bool GenerateReport(std::uint64_t size, std::uint64_t seed, const ReportSink& sink);
// The whole report in memory.
std::string GenerateReport(std::uint64_t size, std::uint64_t seed);

}  // namespace brumo01::bench

#endif  // BRUMO01_BENCH_REPORT_GENERATOR_H_
