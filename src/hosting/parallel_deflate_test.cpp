// The parallel deflate read back by zlib's own inflate, beside zlib's one-pass
// deflate of the same bytes, across the blocks' edges.
#include "hosting/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <random>
#include <string>

namespace brumo01::hosting {
namespace {

// A raw deflate stream inflated; fails the test when it is not one whole stream.
std::string Inflated(const std::string& deflated) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  stream.avail_in = static_cast<uInt>(deflated.size());
  int status = Z_OK;
  while (status == Z_OK) {
    char piece[1 << 16];
    stream.next_out = reinterpret_cast<Bytef*>(piece);
    stream.avail_out = sizeof piece;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(piece, sizeof piece - stream.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the stream's end";
  inflateEnd(&stream);
  return out;
}

// zlib in one pass: the stream as a single deflate would make it.
std::string OnePass(const std::string& bytes) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

// Text that deflates as a sheet does, with stretches of noise that do not.
std::string Sample(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes;
  while (bytes.size() < size) {
    bytes += "<c r=\"B" + std::to_string(random() % 100000) + "\" t=\"inlineStr\"><is><t>";
    for (int i = 0; i < 40; ++i) bytes += static_cast<char>(random() % 7 == 0 ? random() : 'A');
    bytes += "</t></is></c>";
  }
  bytes.resize(size);
  return bytes;
}

TEST(ParallelDeflateTest, ReadsBackAsZlibsOnePassAcrossBlockEdges) {
  constexpr std::size_t kBlock = 4096;
  const std::size_t sizes[] = {0,          1,          kBlock - 1,     kBlock,
                               kBlock + 1, 2 * kBlock, 7 * kBlock + 5, 100 * kBlock + 3};
  for (const std::size_t size : sizes) {
    const std::string bytes = Sample(size);
    ASSERT_EQ(Inflated(OnePass(bytes)), bytes);
    std::string first;  // the stream at one thread: every count gives the same bytes
    for (const int threads : {1, 2, 8}) {
      // Written in uneven pieces, each of them across a block's edge or within one.
      for (const std::size_t write : {std::size_t{1000}, kBlock + 17}) {
        std::string deflated;
        ParallelDeflate deflate(
            threads, [&](std::string_view block) { deflated += block; }, kBlock);
        for (std::size_t at = 0; at < size; at += write) {
          deflate.Write(std::string_view(bytes).substr(at, write));
        }
        const DeflatedSize whole = deflate.Finish(true);
        EXPECT_EQ(whole.bytes, size);
        EXPECT_EQ(whole.crc, SizeOf(bytes).crc) << size;
        EXPECT_EQ(Inflated(deflated), bytes) << size << " at " << threads;
        if (first.empty()) first = deflated;
        EXPECT_EQ(deflated, first) << size << " at " << threads;
      }
    }
  }
}

// A stream left joinable goes on in a block deflated after it, and the CRC of
// the two is their joined one: the sheet's body between its head and its tail.
TEST(ParallelDeflateTest, AJoinableStreamGoesOnInTheNextBlock) {
  const std::string head = "<sheetData>";
  const std::string body = Sample(50000);
  const std::string tail = "</sheetData>";
  for (const std::size_t size : {std::size_t{0}, body.size()}) {
    std::string deflated = DeflateBlock(head, false);
    ParallelDeflate deflate(
        4, [&](std::string_view block) { deflated += block; }, 4096);
    deflate.Write(std::string_view(body).substr(0, size));
    const DeflatedSize middle = deflate.Finish(false);
    deflated += DeflateBlock(tail, true);
    const std::string whole = head + body.substr(0, size) + tail;
    EXPECT_EQ(Inflated(deflated), whole);
    const DeflatedSize joined = Joined(Joined(SizeOf(head), middle), SizeOf(tail));
    EXPECT_EQ(joined.bytes, whole.size());
    EXPECT_EQ(joined.crc, SizeOf(whole).crc);
  }
}

// What the output raises ends the stream and comes back from it.
TEST(ParallelDeflateTest, TheOutputsFailureComesBack) {
  for (const int threads : {1, 4}) {
    int blocks = 0;
    ParallelDeflate deflate(
        threads,
        [&](std::string_view) {
          if (++blocks == 2) throw std::runtime_error("disk full");
        },
        1024);
    EXPECT_THROW(
        {
          deflate.Write(Sample(20 * 1024));
          deflate.Finish(true);
        },
        std::runtime_error);
    EXPECT_EQ(blocks, 2) << "no block is put after the failure";
  }
}

}  // namespace
}  // namespace brumo01::hosting
