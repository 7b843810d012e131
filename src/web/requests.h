// The page host's requests as the server decodes them, before they reach a page:
// the JSON bodies of events, answers and the unload beacon, and the query
// parameters of uploads, their slices and the fetch of a large value. Each
// decoder gives the request, or the refusal (status and text) the server answers
// instead; none of them throws, whatever the bytes.
//
// An upload is declared first (its name, its size and how many slices it comes
// in, at most kMaxSlices) and then comes as slices: slice i is the bytes
// [i * slice_bytes, min(size, (i + 1) * slice_bytes)) of the file, each sent whole
// as its own body, in any order or at once. SlicesOf fixes that partition, the
// same for the server and the page.
#ifndef BRUMO01_WEB_REQUESTS_H_
#define BRUMO01_WEB_REQUESTS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "host/public_ids.h"

namespace brumo01::web {

// Query parameters by name, as the HTTP library parses them (httplib::Params).
using QueryParams = std::multimap<std::string, std::string>;

struct Refusal {
  int status;
  std::string text;
};
template <typename Request>
using Decoded = std::variant<Request, Refusal>;

struct EventRequest {
  EventSource source;
  std::int32_t dispid;
  std::vector<std::pair<Element, std::u16string>> values;
  bool stream = false;  // the text area's value to go in the records stream
};
struct AnswerRequest {
  std::uint64_t box;
  std::u16string text;
};
struct UploadRequest {
  std::u16string name;  // the picked file's own name, without a folder
  std::uint64_t size;
  std::uint32_t slices;
};
struct SliceRequest {
  std::uint64_t upload;
  std::uint32_t index;
};
struct ValueRequest {
  Element element;
};
struct FolderRequest {
  std::u16string folder;
};
struct TableSaveRequest {
  bool xlsx;
  std::u16string name;  // a file name, without a folder
  bool replace;
};

inline constexpr std::uint32_t kMaxSlices = 4;
inline constexpr std::size_t kMaxNameBytes = 1024;

// {"source": NAME, "event": "click"|"change", "values": {ELEMENT: TEXT, ...},
// "stream": B} ("values" and "stream" may be left out).
Decoded<EventRequest> DecodeEvent(std::string_view body);
// {"box": N, "text": T} ("text" may be left out: empty).
Decoded<AnswerRequest> DecodeAnswer(std::string_view body);
// {"folder": T}
Decoded<FolderRequest> DecodeFolder(std::string_view body);
// {"format": "xlsx"|"csv", "name": T, "replace": B} ("replace" may be left out:
// false); a name that is empty or holds a folder is refused.
Decoded<TableSaveRequest> DecodeTableSave(std::string_view body);
// name=NAME&size=N&slices=K; a size over `max_bytes` is refused with 413.
Decoded<UploadRequest> DecodeUpload(const QueryParams& params, std::uint64_t max_bytes);
// upload=U&index=I
Decoded<SliceRequest> DecodeSlice(const QueryParams& params);
// element=NAME
Decoded<ValueRequest> DecodeValue(const QueryParams& params);
// The token an unload beacon's body {"token": T} carries, or nothing.
std::optional<std::string> BeaconToken(std::string_view body);

// The partition of an upload of `size` bytes asked for in `slices`: every slice
// but the last holds `slice_bytes`, none is empty (so there may be fewer than
// asked), and a file of no bytes has none.
struct SlicePlan {
  std::uint64_t slice_bytes;
  std::uint32_t slices;
  std::uint64_t Offset(std::uint32_t index) const { return index * slice_bytes; }
  std::uint64_t Length(std::uint32_t index, std::uint64_t size) const {
    const std::uint64_t offset = Offset(index);
    return size - offset < slice_bytes ? size - offset : slice_bytes;
  }
};
SlicePlan SlicesOf(std::uint64_t size, std::uint32_t slices);

// The names of the page's elements and event sources on the wire ("txt_buffer").
std::string_view WireName(Element element);
std::optional<Element> ValueElementNamed(std::string_view name);
std::optional<EventSource> SourceNamed(std::string_view name);
std::optional<std::int32_t> DispidNamed(std::string_view event);

// Digits only: no sign, no spaces, no overflow.
bool ParseDecimal(std::string_view text, std::uint64_t* value);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_REQUESTS_H_
