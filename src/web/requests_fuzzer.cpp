// Fuzzes the page host's request decoding: the JSON bodies of events, answers
// and the unload beacon, and the query parameters of uploads, slices and value
// fetches, as the server decodes them before a page sees them.
//
// Input: one byte that picks the request, then its body, or its query parameters
// as NAME=VALUE pieces ended by NUL bytes (the values as the HTTP library hands
// them over, any bytes at all). Whatever the bytes, a decoder gives a request or
// a refusal of 400 or 413; a request it gives is one the server can act on (known
// elements and sources, a slice index and partition within bounds), and encoded
// again as the page would send it, it decodes to the same request. The texts it
// carries go back to the page as valid JSON strings of the same text, and in the
// code page exactly when the code page holds them.
// scripts/fuzz runs it (fuzz/corpus/requests_fuzzer holds its seeds).
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "platform/codepage/codepage.h"
#include "platform/codepage/printable.h"
#include "platform/codepage/utf8.h"
#include "web/json_string.h"
#include "web/requests.h"

namespace {

using brumo01::web::Decoded;
using brumo01::web::QueryParams;
using brumo01::web::Refusal;
using nlohmann::json;

constexpr std::uint64_t kMaxUpload = std::uint64_t{4} << 30;

void AbortUnless(bool condition) {
  if (!condition) std::abort();
}

QueryParams ParamsOf(std::string_view input) {
  QueryParams params;
  while (!input.empty()) {
    const std::size_t end = std::min(input.find('\0'), input.size());
    const std::string_view piece = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    const std::size_t eq = piece.find('=');
    params.emplace(std::string(piece.substr(0, eq)), eq == std::string_view::npos
                                                         ? std::string()
                                                         : std::string(piece.substr(eq + 1)));
  }
  return params;
}

// A refusal is one of the statuses the decoders give; a request is returned.
template <typename Request>
const Request* Accepted(const Decoded<Request>& decoded) {
  if (const Refusal* refusal = std::get_if<Refusal>(&decoded)) {
    AbortUnless(refusal->status == 400 || refusal->status == 413);
    AbortUnless(!refusal->text.empty());
    return nullptr;
  }
  return &std::get<Request>(decoded);
}

// A text the page sent goes back to it: as a JSON string that reads as the same
// text, and in the code page only when that loses nothing.
void CheckTextGoesBack(std::u16string_view text) {
  const std::string utf8 = brumo01::codepage::ToUtf8Text(text);
  AbortUnless(brumo01::codepage::FromUtf8Text(utf8) == text);
  std::string literal;
  brumo01::web::AppendJsonString(text, literal);
  const json parsed = json::parse(literal, nullptr, false);
  AbortUnless(parsed.is_string() && parsed.get<std::string>() == utf8);
  std::string ansi;
  if (brumo01::codepage::AppendEncodedExactly(text, ansi)) {
    AbortUnless(brumo01::codepage::Decode(ansi) == text);
  } else {
    AbortUnless(ansi.empty());
  }
}

void Event(std::string_view body) {
  const auto decoded = brumo01::web::DecodeEvent(body);
  const auto* event = Accepted(decoded);
  if (event == nullptr) return;
  json again = {{"source", brumo01::web::WireName(static_cast<brumo01::Element>(event->source))},
                {"event", event->dispid == brumo01::kDispidClick ? "click" : "change"},
                {"values", json::object()}};
  for (const auto& [element, value] : event->values) {
    AbortUnless(brumo01::web::ValueElementNamed(brumo01::web::WireName(element)) == element);
    CheckTextGoesBack(value);
    again["values"][std::string(brumo01::web::WireName(element))] =
        brumo01::codepage::ToUtf8Text(value);
  }
  const auto redecoded = brumo01::web::DecodeEvent(again.dump());
  const auto* same = Accepted(redecoded);
  AbortUnless(same != nullptr && same->source == event->source && same->dispid == event->dispid);
  // Repeated names keep the last value, as the JSON library reads an object.
  for (const auto& [element, value] : same->values) {
    bool found = false;
    for (const auto& [e, v] : event->values) found = found || (e == element && v == value);
    AbortUnless(found);
  }
}

void Answer(std::string_view body) {
  const auto decoded = brumo01::web::DecodeAnswer(body);
  const auto* answer = Accepted(decoded);
  if (answer == nullptr) return;
  CheckTextGoesBack(answer->text);
  const json again = {{"box", answer->box}, {"text", brumo01::codepage::ToUtf8Text(answer->text)}};
  const auto redecoded = brumo01::web::DecodeAnswer(again.dump());
  const auto* same = Accepted(redecoded);
  AbortUnless(same != nullptr && same->box == answer->box && same->text == answer->text);
}

void Upload(std::string_view query) {
  const auto decoded = brumo01::web::DecodeUpload(ParamsOf(query), kMaxUpload);
  const auto* upload = Accepted(decoded);
  if (upload == nullptr) return;
  AbortUnless(!upload->name.empty());
  AbortUnless(upload->slices >= 1 && upload->slices <= brumo01::web::kMaxSlices);
  AbortUnless(upload->size <= kMaxUpload);
  const brumo01::web::SlicePlan plan = brumo01::web::SlicesOf(upload->size, upload->slices);
  AbortUnless(plan.slices <= upload->slices && (plan.slices == 0) == (upload->size == 0));
  std::uint64_t covered = 0;
  for (std::uint32_t i = 0; i < plan.slices; ++i) {
    AbortUnless(plan.Offset(i) == covered && plan.Length(i, upload->size) > 0);
    covered += plan.Length(i, upload->size);
  }
  AbortUnless(covered == upload->size);
  // Bytes that are not UTF-8 come back longer (as U+FFFD), maybe past the bound.
  const std::string name = brumo01::codepage::ToUtf8Text(upload->name);
  if (name.size() > brumo01::web::kMaxNameBytes) return;
  const QueryParams again = {{"name", name},
                             {"size", std::to_string(upload->size)},
                             {"slices", std::to_string(upload->slices)}};
  const auto redecoded = brumo01::web::DecodeUpload(again, kMaxUpload);
  const auto* same = Accepted(redecoded);
  AbortUnless(same != nullptr && same->name == upload->name && same->size == upload->size &&
              same->slices == upload->slices);
}

void Slice(std::string_view query) {
  const auto decoded = brumo01::web::DecodeSlice(ParamsOf(query));
  const auto* slice = Accepted(decoded);
  if (slice == nullptr) return;
  AbortUnless(slice->index < brumo01::web::kMaxSlices);
}

void Value(std::string_view query) {
  const auto decoded = brumo01::web::DecodeValue(ParamsOf(query));
  const auto* value = Accepted(decoded);
  if (value == nullptr) return;
  AbortUnless(brumo01::web::ValueElementNamed(brumo01::web::WireName(value->element)) ==
              value->element);
}

void Beacon(std::string_view body) {
  const std::optional<std::string> token = brumo01::web::BeaconToken(body);
  if (!token) return;
  AbortUnless(brumo01::web::BeaconToken(json{{"token", *token}}.dump()) == token);
}

// What a request may bring into a log line stays one printable line.
void LogLine(std::string_view bytes) {
  const std::string shown = brumo01::codepage::Printable(bytes);
  for (const char c : shown) {
    const auto b = static_cast<unsigned char>(c);
    AbortUnless(b >= 0x20 && b != 0x7F);
  }
  const std::u16string text = brumo01::codepage::FromUtf8Text(shown);
  AbortUnless(brumo01::codepage::ToUtf8Text(text) == shown);
  for (const char16_t c : text) AbortUnless(c < 0x80 || c > 0x9F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 7) {
    case 0:
      Event(input);
      break;
    case 1:
      Answer(input);
      break;
    case 2:
      Upload(input);
      break;
    case 3:
      Slice(input);
      break;
    case 4:
      Value(input);
      break;
    case 5:
      Beacon(input);
      break;
    default:
      LogLine(input);
  }
  return 0;
}
