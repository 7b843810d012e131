// RecordStream: the text area's value on its way to the browser while an import
// still writes it, so that the browser has the records, decoded, by the time the
// import ends, instead of fetching them only then.
//
// The page's thread offers the value each time the component writes it (Offer,
// once per record: cheap until a batch of new characters has piled up) and ends
// the stream with the value the event's reply leaves (Finish). What it hands
// over is copied out of the value on that thread, since a Text's copies belong
// to one thread; a worker serving the browser's request takes it (Take) and
// sends it on: as the code page's bytes while the value is held one byte a
// character (an import's records always are: no conversion on the way), else as
// UTF-8, from the first piece on. The stream carries the value from its first character, as the
// reply's large value would: only an append of what has gone can follow, so a
// value that is anything else (another storage, shorter) breaks the stream, which
// then ends unused and the reply carries the value the old way; so does a value
// that stops fitting the code page after its first bytes went in it. A stream nobody
// claimed by then ends unused as well; one whose reader went (Abandon) too.
//
// The reply that ends a used stream names its length in UTF-16 code units and
// its encoding: the browser takes the value only when it decoded exactly that
// many from a stream that ended whole. A stream cut short (Cut: the page went) ends without its
// last chunk, which a browser reports as a failed read.
//
// RecordStreams: the page's streams, made by an import's event and claimed once
// by the browser's request, which may come before the event has made it or just
// after: the event waits a moment for its reader, so that the records go as they
// are written rather than wait in the reply.
//
// Thread-safe, except as said: Offer and Finish on the page's thread only.
#ifndef BRUMO01_WEB_RECORD_STREAM_H_
#define BRUMO01_WEB_RECORD_STREAM_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "host/text.h"

namespace brumo01::web {

class RecordStream {
 public:
  // Characters that pile up before they go as one piece: few copies and
  // chunks a value, about what the browser takes in one read (up to 2 MB),
  // and a first piece soon after an import's first records.
  static constexpr std::size_t kPieceUnits = std::size_t{1} << 20;

  enum class Next {
    kBytes,    // *bytes holds the next bytes
    kEnd,      // every byte has gone: the value is whole
    kUnused,   // the value goes in the reply instead
    kCut,      // the page went, or the reader
    kWaiting,  // nothing new within the wait
  };

  explicit RecordStream(std::size_t piece_units = kPieceUnits) : piece_units_(piece_units) {}
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  // The page's thread. The value as the component wrote it.
  void Offer(const Text& value);
  // The value the reply leaves: the stream's encoding ("windows-1252" or
  // "utf-8") when it carries it whole (its length then goes in the reply); null
  // when the value goes in the reply.
  const char* Finish(const Text& value);
  // Ends unused: the reply carries no value of it.
  void Drop();

  // Anyone. Ends a stream not ended yet without its last chunk.
  void Cut();

  // The reader's side: once only, true the first time.
  bool Claim();
  bool claimed() const;
  // Waits up to `wait` for the reader to claim it; whether it has.
  bool AwaitClaim(std::chrono::milliseconds wait);
  // Waits up to `wait` for what comes next.
  Next Take(std::string* bytes, std::chrono::milliseconds wait);
  // The reader went: what was not taken goes, and nothing more is copied.
  void Abandon();

 private:
  enum class State { kOpen, kEnded, kUnused, kCut };
  struct Piece {
    std::string ansi;     // code page bytes
    std::u16string wide;  // or UTF-16, which goes as UTF-8
  };

  // Copies the value past what has gone as a piece; false once broken.
  bool Publish(const Text& value);
  void EndAs(State state);
  void Encode(Piece piece, bool last, std::string* bytes);

  const std::size_t piece_units_;
  // The page's thread only.
  Text held_;  // keeps the storage that was streamed alive, to compare with
  std::size_t published_ = 0;
  bool broken_ = false;
  const char* encoding_ = nullptr;  // set by the first piece
  // The reader only: a high surrogate that ended a piece, awaiting its pair.
  char16_t pending_high_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> pieces_;
  State state_ = State::kOpen;
  bool claimed_ = false;
  std::atomic<bool> abandoned_{false};
};

class RecordStreams {
 public:
  // A new stream for an import that starts, in place of the one before it.
  std::shared_ptr<RecordStream> Make();
  // The stream not claimed yet, waiting up to `wait` for one; null when none came.
  std::shared_ptr<RecordStream> Claim(std::chrono::milliseconds wait);
  // Cuts the stream there is: the page goes.
  void Close();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<RecordStream> current_;
  bool closed_ = false;
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_RECORD_STREAM_H_
