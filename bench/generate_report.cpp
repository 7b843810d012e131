// generate_report: writes a made-up company registry report of a given size.
//
//   generate_report --size 100M [--seed N] [--output FILE]
//
// What the report holds is described in report_generator.h. Sizes take the decimal
// suffixes K, M and G (100M is 10^8 bytes).
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "report_generator.h"

namespace {

// "100M" -> 100000000; false for anything that is not a positive size.
bool ParseSize(const std::string& text, std::uint64_t* size) {
  std::size_t used = 0;
  unsigned long long value = 0;
  try {
    value = std::stoull(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  std::uint64_t unit = 1;
  const std::string rest = text.substr(used);
  if (rest == "K" || rest == "k") {
    unit = 1000;
  } else if (rest == "M" || rest == "m") {
    unit = 1000 * 1000;
  } else if (rest == "G" || rest == "g") {
    unit = 1000 * 1000 * 1000;
  } else if (!rest.empty()) {
    return false;
  }
  if (value == 0 || value > (std::uint64_t{1} << 40) / unit) return false;
  *size = value * unit;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a made-up company registry report of the given size."};
  std::string size_text;
  std::uint64_t seed = 1;
  std::string output = "-";
  app.add_option("--size", size_text, "size in bytes, with K, M or G (decimal): 100M")->required();
  app.add_option("--seed", seed, "the same seed gives the same report");
  app.add_option("-o,--output", output, "file to write, - for standard output");
  CLI11_PARSE(app, argc, argv);

  std::uint64_t size = 0;
  if (!ParseSize(size_text, &size)) {
    std::fprintf(stderr, "generate_report: not a size: %s\n", size_text.c_str());
    return 2;
  }
  std::FILE* out = output == "-" ? stdout : std::fopen(output.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "generate_report: cannot create %s: %s\n", output.c_str(),
                 std::strerror(errno));
    return 1;
  }
  const bool written = brumo01::bench::GenerateReport(size, seed, [out](std::string_view piece) {
    return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
  });
  const bool closed = (out == stdout ? std::fflush(out) : std::fclose(out)) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "generate_report: cannot write %s: %s\n", output.c_str(),
                 std::strerror(errno));
    return 1;
  }
  return 0;
}
