/*
 * Turns JSON bodies and query parameters into typed requests, or into a refusal that carries a
 * status and a text. A body passes through ParseObject, a parameter through OneParam and, for
 * numbers, NumberParam; the decoders then check presence, type and range before they read a value,
 * which keeps the JSON library from throwing. Names are looked up in two constant tables, and
 * texts are converted to UTF-16 after their checks. No state is kept between calls, so a slice is
 * checked without knowledge of its upload.
 */
#include "web/requests.h"

#include <nlohmann/json.hpp>

#include "platform/codepage/utf8.h"
#include "web/json_string.h"

namespace brumo01::web {

namespace {

using nlohmann::json;

// The elements whose values travel between the page and the host.
constexpr std::pair<std::string_view, Element> kValueElements[] = {
    {"txt_buffer", Element::kTxtBuffer},
    {"txt_nomearq", Element::kTxtNomearq},
    {"FUpld_varzel", Element::kFUpldVarzel},
};

// WireName searches this table for elements too, so a value element needs a row here as well as in
// kValueElements. "test" has a row here alone: it can be an event's source but is refused as a key
// of "values".
constexpr std::pair<std::string_view, EventSource> kSources[] = {
    {"test", EventSource::kTest},
    {"btn_salvar", EventSource::kBtnSalvar},
    {"txt_buffer", EventSource::kTxtBuffer},
    {"txt_nomearq", EventSource::kTxtNomearq},
    {"FUpld_varzel", EventSource::kFUpldVarzel},
};

Refusal BadRequest(std::string text) { return Refusal{400, std::move(text)}; }

// The body as a JSON object, or null.
std::optional<json> ParseObject(std::string_view body) {
  // The last argument turns exceptions off: malformed text, a string of invalid UTF-8 included,
  // yields a discarded value instead of a throw.
  json parsed = json::parse(body.begin(), body.end(), nullptr, false);
  // Valid JSON such as [1] or null is refused too, so the decoders can look members up by name
  // without checking again.
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// The one value of parameter `name`: absent and repeated are both refused, so that
// the server and whatever sits between it and the page cannot read it differently.
const std::string* OneParam(const QueryParams& params, const char* name) {
  if (params.count(name) != 1) return nullptr;
  return &params.find(name)->second;
}

std::optional<std::uint64_t> NumberParam(const QueryParams& params, const char* name) {
  const std::string* text = OneParam(params, name);
  std::uint64_t value = 0;
  if (text == nullptr || !ParseDecimal(*text, &value)) return std::nullopt;
  return value;
}

}  // namespace

bool ParseDecimal(std::string_view text, std::uint64_t* value) {
  // Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
  // 18446744073709551615, so the loop cannot wrap. Leading zeros count as digits, and twenty
  // digits are refused even where the number would fit.
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t parsed = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *value = parsed;
  return true;
}

std::string_view WireName(Element element) {
  for (const auto& [name, source] : kSources) {
    // The two enums are compared by number, so this holds only while an Element and the
    // EventSource of the same name share one value.
    if (static_cast<int>(source) == static_cast<int>(element)) return name;
  }
  return "?";
}

std::optional<Element> ValueElementNamed(std::string_view name) {
  for (const auto& [n, e] : kValueElements) {
    if (n == name) return e;
  }
  return std::nullopt;
}

std::optional<EventSource> SourceNamed(std::string_view name) {
  for (const auto& [n, s] : kSources) {
    if (n == name) return s;
  }
  return std::nullopt;
}

std::optional<std::int32_t> DispidNamed(std::string_view event) {
  if (event == "click") return kDispidClick;
  if (event == "change") return kDispidChange;
  return std::nullopt;
}

Decoded<EventRequest> DecodeEvent(std::string_view body) {
  std::optional<json> object = ParseObject(body);
  if (!object) return BadRequest("the body is not a JSON object");
  const auto source = object->find("source");
  const auto event = object->find("event");
  std::optional<EventSource> s;
  std::optional<std::int32_t> d;
  // get_ref throws on a value of another type, so is_string has to come first; a missing or
  // non-string member ends in the refusal below.
  if (source != object->end() && source->is_string()) {
    s = SourceNamed(source->get_ref<const std::string&>());
  }
  if (event != object->end() && event->is_string()) {
    d = DispidNamed(event->get_ref<const std::string&>());
  }
  if (!s || !d) return BadRequest("unknown source or event");
  EventRequest request{*s, *d, {}};
  if (const auto stream = object->find("stream"); stream != object->end()) {
    if (!stream->is_boolean()) return BadRequest("stream is not true or false");
    request.stream = stream->get<bool>();
  }
  const auto given = object->find("values");
  if (given != object->end()) {
    if (!given->is_object()) return BadRequest("values is not an object");
    // The parsed object holds each name once, a repeated one with its last value, so an element
    // appears at most once in `request.values`.
    for (const auto& [name, value] : given->items()) {
      std::optional<Element> element = ValueElementNamed(name);
      if (!element || !value.is_string()) return BadRequest("bad value for " + name);
      request.values.emplace_back(*element,
                                  codepage::FromUtf8Text(value.get_ref<const std::string&>()));
    }
  }
  return request;
}

Decoded<AnswerRequest> DecodeAnswer(std::string_view body) {
  std::optional<json> object = ParseObject(body);
  if (!object) return BadRequest("the body is not a JSON object");
  const auto box = object->find("box");
  const auto text = object->find("text");
  // is_number_unsigned takes 7 but not -7, 7.0 or "7", so the read as uint64 below is exact.
  if (box == object->end() || !box->is_number_unsigned() ||
      (text != object->end() && !text->is_string())) {
    return BadRequest("an answer needs a box number and a text");
  }
  return AnswerRequest{box->get<std::uint64_t>(),
                       text == object->end()
                           ? std::u16string()
                           : codepage::FromUtf8Text(text->get_ref<const std::string&>())};
}

Decoded<FolderRequest> DecodeFolder(std::string_view body) {
  std::optional<json> object = ParseObject(body);
  if (!object) return BadRequest("the body is not a JSON object");
  const auto folder = object->find("folder");
  if (folder == object->end() || !folder->is_string()) return BadRequest("a folder is needed");
  return FolderRequest{codepage::FromUtf8Text(folder->get_ref<const std::string&>())};
}

Decoded<TableSaveRequest> DecodeTableSave(std::string_view body) {
  std::optional<json> object = ParseObject(body);
  if (!object) return BadRequest("the body is not a JSON object");
  const auto format = object->find("format");
  const auto name = object->find("name");
  const auto replace = object->find("replace");
  if (format == object->end() || !format->is_string() || name == object->end() ||
      !name->is_string() || (replace != object->end() && !replace->is_boolean())) {
    return BadRequest("a table to save needs its format and its name");
  }
  const std::string& f = format->get_ref<const std::string&>();
  const std::string& n = name->get_ref<const std::string&>();
  if (f != "xlsx" && f != "csv") return BadRequest("format must be csv or xlsx");
  // Only a name: the folder is the last save's, never one the request names.
  if (n.empty() || n.size() > kMaxNameBytes || n.find_first_of("\\/:") != std::string::npos ||
      n == "." || n == "..") {
    return BadRequest("the table's name must be a file name");
  }
  return TableSaveRequest{f == "xlsx", codepage::FromUtf8Text(n),
                          replace != object->end() && replace->get<bool>()};
}

Decoded<UploadRequest> DecodeUpload(const QueryParams& params, std::uint64_t max_bytes) {
  const std::string* name = OneParam(params, "name");
  if (name == nullptr || name->empty() || name->size() > kMaxNameBytes ||
      name->find('\0') != std::string::npos) {
    return BadRequest("an upload needs the file's name");
  }
  const std::optional<std::uint64_t> size = NumberParam(params, "size");
  const std::optional<std::uint64_t> slices = NumberParam(params, "slices");
  // The upper bound also makes the cast to 32 bits below lossless. A size of 0 passes and later
  // gives a plan without slices.
  if (!size || !slices || *slices < 1 || *slices > kMaxSlices) {
    return BadRequest("an upload needs its size and a number of slices from 1 to " +
                      std::to_string(kMaxSlices));
  }
  if (*size > max_bytes) return Refusal{413, "the file is too large"};
  return UploadRequest{codepage::FromUtf8Text(*name), *size, static_cast<std::uint32_t>(*slices)};
}

Decoded<SliceRequest> DecodeSlice(const QueryParams& params) {
  const std::optional<std::uint64_t> upload = NumberParam(params, "upload");
  const std::optional<std::uint64_t> index = NumberParam(params, "index");
  // Only the general limit can be checked here: index 3 passes even for an upload whose own plan
  // has slices 0 to 2, so the plan has to be consulted where the upload is known.
  if (!upload || !index || *index >= kMaxSlices) {
    return BadRequest("a slice needs its upload and its index");
  }
  return SliceRequest{*upload, static_cast<std::uint32_t>(*index)};
}

Decoded<ValueRequest> DecodeValue(const QueryParams& params) {
  const std::string* name = OneParam(params, "element");
  std::optional<Element> element = name ? ValueElementNamed(*name) : std::nullopt;
  if (!element) return BadRequest("no such element");
  return ValueRequest{*element};
}

// Every bad body gives nothing, without a reason. A string token is returned as it came, even when
// empty, and is compared with nothing here.
std::optional<std::string> BeaconToken(std::string_view body) {
  std::optional<json> object = ParseObject(body);
  if (!object) return std::nullopt;
  const auto token = object->find("token");
  if (token == object->end() || !token->is_string()) return std::nullopt;
  return token->get<std::string>();
}

SlicePlan SlicesOf(std::uint64_t size, std::uint32_t slices) {
  if (size == 0 || slices == 0) return SlicePlan{0, 0};
  // Adding the remainder test rounds up without forming size + slices - 1, which could overflow
  // near the 64-bit limit. For 5 bytes in 4 slices, 5 / 4 + 1 gives 2 bytes a slice, then 5 / 2 +
  // 1 gives 3 slices, of 2, 2 and 1 bytes. `bytes` is at least 1 here, so the second division is
  // defined, and the count never exceeds the number asked for.
  const std::uint64_t bytes = size / slices + (size % slices != 0);
  return SlicePlan{bytes, static_cast<std::uint32_t>(size / bytes + (size % bytes != 0))};
}

}  // namespace brumo01::web
