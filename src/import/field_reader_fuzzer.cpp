// Fuzzes the field reader against the field rules read one byte at a time.
//
// Input: one byte for the size of the reads the file hands out (0: all at once),
// then the file. The reader must give exactly the fields, in the same order, that
// the plain reading of its rules below gives, whatever the reads' seams; and each
// field as text must be the code page's (or UTF-8's) decoding of its bytes. The
// import's reading of the whole file, spread over threads and cut into pieces of a
// few bytes (sizes from the first byte too), must give the same fields as entries,
// and note for each the line and the comma that the reader tells.
// scripts/fuzz runs it (fuzz/corpus/field_reader_fuzzer holds its seeds).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "import/field_reader.h"
#include "import/line_list.h"
#include "import/report_reader.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/files/file_system.h"

namespace {

struct Fields {
  bool utf8 = false;
  std::vector<std::string> fields;
};

// The rules of field_reader.h, one byte at a time, on the whole file.
Fields Reference(std::string_view in) {
  Fields out;
  std::size_t p = 0;
  if (in.starts_with(brumo01::codepage::kUtf8Bom)) {
    out.utf8 = true;
    p = brumo01::codepage::kUtf8Bom.size();
  }
  const auto peek = [&] { return p < in.size() ? static_cast<unsigned char>(in[p]) : -1; };
  const auto line_end = [&] {
    if (peek() == '\r') {
      ++p;
      if (peek() == '\n') ++p;
    } else if (peek() == '\n') {
      ++p;
    }
  };
  while (p < in.size()) {
    while (peek() == ' ') ++p;
    const int c = peek();
    if (c == '\r' || c == '\n') {
      line_end();
      out.fields.emplace_back();
    } else if (c == ',') {
      ++p;
      out.fields.emplace_back();
    } else if (c < 0) {
      out.fields.emplace_back();
    } else if (c == '"') {
      ++p;
      const std::size_t close = std::min(in.find('"', p), in.size());
      out.fields.emplace_back(in.substr(p, close - p));
      p = close;
      if (peek() == '"') ++p;
      while (peek() == ' ') ++p;
      if (peek() == ',') {
        ++p;
      } else {
        line_end();
      }
    } else {
      const std::size_t end = std::min(in.find_first_of(",\r\n", p), in.size());
      out.fields.emplace_back(in.substr(p, end - p));
      p = end;
      if (peek() == ',') {
        ++p;
      } else {
        line_end();
      }
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brumo01;
  if (size == 0) return 0;
  const std::size_t chunk = data[0] == 0 ? std::string::npos : data[0];
  const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Fields expected = Reference(file);

  files::MemorySource source(file, chunk);
  FieldReader reader(source);
  Fields got;
  // Where each field stood: its line, shifted left by one, bit 0 for a comma.
  std::vector<std::uint64_t> places;
  // Every other input reads the fields as text, so that the decoding is driven too.
  const bool as_text = size % 2 == 0;
  std::size_t n = 0;
  while (!reader.AtEnd()) {
    if (as_text) {
      std::u16string text;
      reader.NextField(text);
      if (n >= expected.fields.size()) std::abort();
      const std::string& bytes = expected.fields[n];
      std::u16string decoded;
      if (reader.utf8()) {
        decoded = codepage::FromUtf8Text(bytes);
      } else {
        for (const char b : bytes) decoded += codepage::DecodeByte(static_cast<unsigned char>(b));
      }
      if (text != decoded) std::abort();
      got.fields.push_back(bytes);
    } else {
      got.fields.emplace_back(reader.NextFieldBytes());
    }
    places.push_back(reader.field_line() << 1 | (reader.ended_by_comma() ? 1 : 0));
    ++n;
  }
  got.utf8 = reader.utf8();
  if (got.utf8 != expected.utf8 || got.fields != expected.fields) std::abort();

  files::MemorySource whole(file);
  LineList lines;
  EntryPlaces noted;
  ReadReport(whole, lines, nullptr, {1 + data[0] % 4, 1u + data[0] % 17, &noted});
  if (lines.Count() != static_cast<std::int32_t>(expected.fields.size())) std::abort();
  if (noted.size() != places.size() || noted.lines != reader.lines()) std::abort();
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (noted.place(i) != places[i]) std::abort();
  }
  for (std::int32_t i = 1; i <= lines.Count(); ++i) {
    const std::string& bytes = expected.fields[static_cast<std::size_t>(i - 1)];
    std::u16string decoded;
    if (expected.utf8) {
      decoded = codepage::FromUtf8Text(bytes);
    } else {
      for (const char b : bytes) decoded += codepage::DecodeByte(static_cast<unsigned char>(b));
    }
    if (lines.Item(i) != decoded) std::abort();
  }
  return 0;
}
