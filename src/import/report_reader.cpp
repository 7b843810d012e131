#include "import/report_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "import/field_reader.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/memory/growable.h"
#include "platform/parallel/parallel.h"
#include "platform/scan/scan.h"

namespace brumo01 {

namespace {

// As much as one read asks for: the observer hears each, and a file cut short
// while read is found out at the read after the cut.
constexpr std::size_t kReadBytes = std::size_t{1} << 20;
// Below this, faulting the block in ahead is not worth its threads.
constexpr std::size_t kPrefaultFrom = std::size_t{16} << 20;
// Helpers faulting ahead of the read loop: past a few, they only wait on each other.
constexpr int kMostPrefaultHelpers = 4;
// Pieces per thread, so that an uneven piece does not hold the others up.
constexpr std::size_t kPiecesPerThread = 4;
constexpr std::size_t kSmallestPiece = std::size_t{256} << 10;
constexpr std::size_t kLargestPiece = std::size_t{64} << 20;
// Stretches of a file read at offsets, per thread, and the smallest worth one.
constexpr std::size_t kStretchesPerThread = 2;
constexpr std::size_t kSmallestStretch = std::size_t{1} << 20;

// The report's bytes, in a block of memory::Grow until the list takes it.
struct Block {
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { memory::Release(data); }
  char* Release() { return std::exchange(data, nullptr); }

  char* data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
};

// Runs `read`, which fills `block`: a failure of the medium (or of memory for the
// block) ends the reading and is returned; what was read before it stays.
template <typename Read>
std::optional<Failure> Reading(Block& block, Read read) {
  try {
    return read();
  } catch (const Failure& failure) {
    return failure;
  } catch (const std::bad_alloc&) {
    if (block.data == nullptr) throw;
    return Failure(failure_code::kOutOfMemory);
  }
}

// Reads on from the block's end to the end of `source`, in turn or at offsets,
// growing the block when it is full (the helpers of `prefault` leave it first).
void ReadOn(files::ByteSource& source, bool at_offsets, Block& block, ProgressObserver* observer,
            std::optional<memory::Prefault>& prefault) {
  for (;;) {
    if (block.size == block.capacity) {
      // More than was told (a pipe, a file that grew).
      prefault.reset();
      const std::size_t capacity = memory::NextCapacity(block.capacity, block.size + kReadBytes);
      block.data = static_cast<char*>(memory::Grow(block.data, capacity));
      block.capacity = capacity;
    }
    char* const to = block.data + block.size;
    const std::size_t most = std::min(kReadBytes, block.capacity - block.size);
    const std::size_t n = at_offsets ? source.ReadAt(block.size, to, most) : source.Read(to, most);
    if (n == 0) return;
    block.size += n;
    if (observer != nullptr) observer->OnReading(block.size, 0);
  }
}

// Reads all of `source` into `block` by one loop of reads in turn, while `helpers`
// threads fault the block in ahead of it.
std::optional<Failure> ReadAll(files::ByteSource& source, Block& block, ProgressObserver* observer,
                               int helpers) {
  return Reading(block, [&]() -> std::optional<Failure> {
    const std::uint64_t hint = source.SizeHint();
    // One byte more than the size told, so that the read that finds the end has room.
    block.capacity =
        hint > 0 && hint < SIZE_MAX / 2 ? static_cast<std::size_t>(hint) + 1 : kReadBytes;
    block.data = static_cast<char*>(memory::Grow(nullptr, block.capacity));
    std::optional<memory::Prefault> prefault;
    if (block.capacity >= kPrefaultFrom) {
      if (helpers > 0) {
        prefault.emplace(block.data, block.capacity, helpers);
      } else {
        memory::Populate(block.data, block.capacity, 1);
      }
    }
    ReadOn(source, false, block, observer, prefault);
    return std::nullopt;
  });
}

// Reads all of a source that reads at offsets into `block`: the size it tells, in
// stretches side by side on `threads` threads (the caller's among them), each
// faulting in its own part of the block as it fills it; then on from there in turn,
// for a file that has grown since it was opened. What the block holds is what one
// loop of reads in turn would have read: up to the first stretch that came short,
// and the failure that ended that one, if any, is returned.
std::optional<Failure> ReadAllAt(files::ByteSource& source, std::uint64_t told, Block& block,
                                 ProgressObserver* observer, int threads,
                                 std::size_t stretch_bytes) {
  return Reading(block, [&]() -> std::optional<Failure> {
    const auto size = static_cast<std::size_t>(told);
    block.capacity = size + 1;
    block.data = static_cast<char*>(memory::Grow(nullptr, block.capacity));
    if (stretch_bytes == 0) {
      stretch_bytes = std::max(
          kSmallestStretch, size / (static_cast<std::size_t>(threads) * kStretchesPerThread) + 1);
    }
    struct Stretch {
      std::size_t got = 0;
      std::optional<Failure> failure;
    };
    std::vector<Stretch> stretches((size + stretch_bytes - 1) / stretch_bytes);
    // The stretches are read on every thread at once: the observer hears that the
    // reading has begun, and then where it ended.
    if (observer != nullptr) observer->OnReading(0, 0);
    parallel::ForEachIndex(stretches.size(), threads, [&](std::size_t k) {
      const std::size_t from = k * stretch_bytes;
      const std::size_t length = std::min(stretch_bytes, size - from);
      Stretch& stretch = stretches[k];
      try {
        while (stretch.got < length) {
          const std::size_t n = source.ReadAt(from + stretch.got, block.data + from + stretch.got,
                                              length - stretch.got);
          if (n == 0) break;
          stretch.got += n;
        }
      } catch (const Failure& failure) {
        stretch.failure = failure;
      } catch (...) {
        stretch.failure = Failure(failure_code::kIoError);
      }
    });
    for (std::size_t k = 0; k < stretches.size(); ++k) {
      const std::size_t length = std::min(stretch_bytes, size - k * stretch_bytes);
      if (stretches[k].got == length) continue;
      block.size = k * stretch_bytes + stretches[k].got;
      if (observer != nullptr) observer->OnReading(block.size, 0);
      return stretches[k].failure;
    }
    block.size = size;
    if (observer != nullptr) observer->OnReading(block.size, 0);
    std::optional<memory::Prefault> none;
    ReadOn(source, true, block, observer, none);
    return std::nullopt;
  });
}

// The positions at which the pieces start: `start`, then one just after the first
// line end (a CR LF pair kept whole) in each stretch of `piece_bytes` from there
// on, or, in a stretch without one, just after its first comma. Either is where a
// field starts, unless it stands inside double quotes (and the piece before then
// tells).
std::vector<std::size_t> Cuts(std::string_view report, std::size_t start, std::size_t piece_bytes) {
  std::vector<std::size_t> cuts = {start};
  const char* base = report.data();
  for (std::size_t nominal = start + piece_bytes; nominal < report.size(); nominal += piece_bytes) {
    const char* last = base + std::min(report.size(), nominal + piece_bytes);
    const char* at = scan::FindAnyOf(base + nominal, last, '\r', '\n', '\n');
    if (at == last) at = scan::FindAnyOf(base + nominal, last, ',', ',', ',');
    if (at == last) continue;
    std::size_t cut = static_cast<std::size_t>(at - base) + 1;
    if (*at == '\r' && cut < report.size() && report[cut] == '\n') ++cut;
    if (cut >= report.size()) break;
    if (cut > cuts.back()) cuts.push_back(cut);
  }
  return cuts;
}

// A piece of the report as one reader read it.
struct Piece {
  std::size_t from = 0;  // where its reader began
  std::size_t stop = 0;  // it reads the fields that begin before this
  std::size_t end = 0;   // where the next field begins
  LineList::Segment entries;
  std::exception_ptr failure;  // what ended it early (the entries before it stand)
  // Noted only when asked: per entry as EntryPlaces has it, its line counted from
  // the piece's start; the line ends read; whether the last line has none.
  std::vector<std::uint64_t> places;
  std::uint64_t line_ends = 0;
  bool open_line = false;
};

void ReadPiece(std::string_view report, const Failure* cut_short, bool note_places, Piece& piece) {
  FieldReader reader(report, piece.from, cut_short);
  try {
    // Every field but one at the end takes at least a byte: one block of room, never
    // moved (growing blocks on many threads at once makes them wait on each other).
    if (piece.from < piece.stop) {
      piece.entries.Reserve(piece.stop - piece.from + 1);
      if (note_places) piece.places.reserve(piece.stop - piece.from + 1);
    }
    const auto add = [&](std::string_view field) {
      piece.entries.AddBytes(
          field.empty() ? 0 : static_cast<std::size_t>(field.data() - report.data()), field.size());
    };
    if (note_places) {
      while (reader.position() < piece.stop) {
        const std::string_view field = reader.NextFieldBytes();
        piece.places.push_back(reader.field_line() << 1 | (reader.ended_by_comma() ? 1 : 0));
        add(field);
      }
    } else {
      while (reader.position() < piece.stop) add(reader.NextFieldBytes());
    }
  } catch (...) {
    piece.failure = std::current_exception();
  }
  piece.end = reader.position();
  piece.line_ends = reader.line_ends();
  piece.open_line = reader.lines() > reader.line_ends();
}

// The places of the pieces read (the first `count`, `first` the index of each
// one's first among all), one after the other, each piece's lines moved on by the
// line ends before it, into `to`, whose type holds every one.
template <typename Place>
void JoinInto(std::vector<Piece>& pieces, std::size_t count, const std::vector<std::size_t>& first,
              const std::vector<std::uint64_t>& line_ends_before, int threads,
              std::vector<Place>& to) {
  // Millions of entries: their fresh pages are faulted in side by side, rather
  // than one by one on this thread as they are cleared.
  to.reserve(first[count]);
  memory::Populate(to.data(), first[count] * sizeof(Place), threads);
  to.resize(first[count]);
  parallel::ForEachIndex(count, threads, [&](std::size_t k) {
    const std::uint64_t shift = line_ends_before[k] << 1;
    Place* at = to.data() + first[k];
    for (const std::uint64_t place : pieces[k].places) *at++ = static_cast<Place>(place + shift);
    // Each piece's own places go as soon as they are joined.
    std::vector<std::uint64_t>().swap(pieces[k].places);
  });
}

// The places of the pieces read (the first `count`), one after the other, each
// piece's lines moved on by the line ends before it.
void JoinPlaces(std::vector<Piece>& pieces, std::size_t count, int threads, EntryPlaces& places) {
  std::vector<std::size_t> first(count + 1, 0);
  std::vector<std::uint64_t> line_ends_before(count + 1, 0);
  places.lines = 0;
  for (std::size_t k = 0; k < count; ++k) {
    first[k + 1] = first[k] + pieces[k].places.size();
    line_ends_before[k + 1] = line_ends_before[k] + pieces[k].line_ends;
    // The reader that read last tells whether the last line has an end: a piece
    // read again from the report's end reads nothing.
    if (pieces[k].end > pieces[k].from) places.lines = pieces[k].open_line ? 1 : 0;
  }
  places.lines += line_ends_before[count];
  places.narrow.clear();
  places.wide.clear();
  if (places.lines >= std::uint64_t{1} << 31) {
    if (count == 1) {
      places.wide = std::move(pieces[0].places);
      return;
    }
    JoinInto(pieces, count, first, line_ends_before, threads, places.wide);
    return;
  }
  JoinInto(pieces, count, first, line_ends_before, threads, places.narrow);
}

bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The fields of a UTF-8 report as text: each that is not plain ASCII becomes code
// page bytes in place (never longer than its UTF-8) or, with a character outside
// the code page, UTF-16 of its own. Returns how many are done: all, unless memory
// ran out.
std::size_t DecodeUtf8(char* block, LineList::Segment& entries) noexcept {
  std::size_t i = 0;
  try {
    std::u16string text;
    std::string narrow;
    for (; i < entries.size(); ++i) {
      const LineList::Stored field = entries.Get(i, block);
      if (field.wide || IsAscii(field.ansi())) continue;
      text = codepage::FromUtf8Text(field.ansi());
      narrow.resize(text.size());
      if (codepage::EncodeFitting(text, narrow.data()) == text.size()) {
        const auto offset = static_cast<std::size_t>(static_cast<const char*>(field.data) - block);
        std::memcpy(block + offset, narrow.data(), narrow.size());
        entries.SetBytes(i, offset, narrow.size());
      } else {
        entries.SetUtf16(i, text);
      }
    }
  } catch (const std::bad_alloc&) {
    // The entry at `i` is still its UTF-8 bytes: the decoded ones end before it.
  }
  return i;
}

}  // namespace

ReadOptions DefaultReadOptions() { return {parallel::Cores(), 0, nullptr, 0}; }

void ReadReport(files::ByteSource& source, LineList& lines, ProgressObserver* observer,
                const ReadOptions& options) {
  const int threads = std::max(options.threads, 1);
  Block block;
  const std::uint64_t told = source.SizeHint();
  const std::optional<Failure> cut_short =
      threads > 1 && told > 0 && told < SIZE_MAX / 2 && source.ReadsAt()
          ? ReadAllAt(source, told, block, observer, threads, options.stretch_bytes)
          : ReadAll(source, block, observer, std::min(threads - 1, kMostPrefaultHelpers));
  // A reader of the medium looks at three bytes for the mark before any field.
  if (cut_short && block.size < codepage::kUtf8Bom.size()) throw *cut_short;
  const std::string_view report(block.data, block.size);
  const bool utf8 = report.starts_with(codepage::kUtf8Bom);
  const std::size_t start = utf8 ? codepage::kUtf8Bom.size() : 0;
  const Failure* failure = cut_short ? &*cut_short : nullptr;

  std::size_t piece_bytes = options.piece_bytes;
  if (piece_bytes == 0) {
    piece_bytes =
        threads == 1
            ? report.size()
            : std::clamp(report.size() / (static_cast<std::size_t>(threads) * kPiecesPerThread),
                         kSmallestPiece, kLargestPiece);
  }
  const std::vector<std::size_t> cuts = Cuts(report, start, std::max<std::size_t>(piece_bytes, 1));
  std::vector<Piece> pieces(cuts.size());
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    pieces[k].from = cuts[k];
    pieces[k].stop = k + 1 < cuts.size() ? cuts[k + 1] : report.size();
  }
  const bool note_places = options.places != nullptr;
  parallel::ForEachIndex(pieces.size(), threads, [&](std::size_t k) {
    ReadPiece(report, failure, note_places, pieces[k]);
  });

  // Each piece in turn, from where the one before really ended.
  std::vector<LineList::Segment> segments;
  segments.reserve(pieces.size());
  std::exception_ptr ended;
  std::size_t expected = start;
  for (Piece& piece : pieces) {
    if (piece.from != expected) {
      Piece again;
      again.from = expected;
      again.stop = piece.stop;
      ReadPiece(report, failure, note_places, again);
      piece = std::move(again);
    }
    segments.push_back(std::move(piece.entries));
    if (piece.failure) {
      ended = piece.failure;
      break;
    }
    expected = piece.end;
  }
  if (utf8) {
    std::vector<std::size_t> decoded(segments.size());
    parallel::ForEachIndex(segments.size(), threads, [&](std::size_t k) {
      decoded[k] = DecodeUtf8(block.data, segments[k]);
    });
    for (std::size_t k = 0; k < segments.size(); ++k) {
      if (decoded[k] == segments[k].size()) continue;
      segments[k].Truncate(decoded[k]);
      segments.resize(k + 1);
      ended = std::make_exception_ptr(std::bad_alloc());
      break;
    }
  }
  if (note_places && !ended && !cut_short) {
    JoinPlaces(pieces, segments.size(), threads, *options.places);
  }
  const std::size_t size = block.size;
  const std::size_t capacity = block.capacity;
  lines.Adopt(block.Release(), size, capacity, std::move(segments));
  if (observer != nullptr) observer->OnReading(size, static_cast<std::uint64_t>(lines.Count()));
  if (ended) std::rethrow_exception(ended);
  if (cut_short) throw *cut_short;
}

std::size_t EntryPlaces::FirstFrom(std::uint64_t line) const {
  const auto first = [&](const auto& places) {
    return static_cast<std::size_t>(std::lower_bound(places.begin(), places.end(), line << 1) -
                                    places.begin());
  };
  return narrow.empty() ? first(wide) : first(narrow);
}

}  // namespace brumo01
