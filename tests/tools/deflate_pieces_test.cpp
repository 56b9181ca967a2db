// Pieces deflated on their own join into one raw deflate stream that zlib inflates to the
// bytes they were made of: text, random bytes, zeros, pieces of a byte or none, and pieces
// whose own stream ends on a byte and at every other bit of one.
#include "tools/archivers/deflate_pieces.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::span<const uint8_t> Span(const std::string& bytes, size_t at = 0,
                              size_t count = std::string::npos) {
  const std::string_view view = std::string_view(bytes).substr(at, count);
  return {reinterpret_cast<const uint8_t*>(view.data()), view.size()};
}

// The whole raw deflate stream inflated, or a word on why not: it must end exactly at its
// last byte.
std::string Inflate(const std::vector<uint8_t>& deflated, size_t size) {
  z_stream stream = {};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return "no inflate";
  std::string out(size + 1, '\0');
  stream.next_in = const_cast<Bytef*>(deflated.data());
  stream.avail_in = static_cast<uInt>(deflated.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_FINISH);
  const size_t left = stream.avail_in;
  out.resize(stream.total_out);
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return "inflate ends with " + std::to_string(status);
  if (left != 0) return std::to_string(left) + " bytes left after the stream";
  return out;
}

// The bits left over in the last byte of a whole raw deflate stream.
int UnusedBits(const std::vector<uint8_t>& deflated) {
  z_stream stream = {};
  EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
  std::vector<uint8_t> out(8 << 20);
  stream.next_in = const_cast<Bytef*>(deflated.data());
  stream.avail_in = static_cast<uInt>(deflated.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int unused = -1;
  while (inflate(&stream, Z_BLOCK) == Z_OK) {
    if ((stream.data_type & 192) == 192) {
      unused = stream.data_type & 7;
      break;
    }
  }
  inflateEnd(&stream);
  return unused;
}

std::string Text(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  static const char* const words[] = {"archive", "board", "data", "files", "of",
                                      "old",     "text",  "the",  "with",  "written"};
  std::string text;
  while (text.size() < size) {
    text += words[random() % 10];
    text += random() % 9 == 0 ? "\r\n" : " ";
  }
  text.resize(size);
  return text;
}

TEST(DeflatePieces, PiecesJoinIntoOneStream) {
  std::mt19937 random(3);
  std::string noise((2 << 20) + 100, '\0');
  for (char& b : noise) b = static_cast<char>(random());
  // Pieces of text whose own streams leave 0 to 7 bits of their last byte over, found among
  // a few lengths: the bytes that end each non-last piece depend on how many.
  const std::string text = Text(8 << 20, 5);
  std::string ends;
  std::vector<size_t> ending_pieces;
  std::set<int> unused_seen;
  for (size_t length = 20000, at = 0; unused_seen.size() < 8 && length < 20400; ++length) {
    const auto alone = tools::DeflateStreamPiece(Span(text, at, length), true);
    ASSERT_TRUE(alone);
    if (!unused_seen.insert(UnusedBits(*alone)).second) continue;
    ends += text.substr(at, length);
    ending_pieces.push_back(length);
    at += length;
  }
  ASSERT_EQ(unused_seen, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  ends += "the last";
  ending_pieces.push_back(8);
  // Random bytes are stored, which always ends on a byte.
  ASSERT_EQ(UnusedBits(*tools::DeflateStreamPiece(Span(noise, 0, 1 << 20), true)), 0);
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<size_t> pieces;  // their sizes, in order
  };
  const std::vector<Case> cases = {
      {"text", text.substr(0, (5 << 20) / 2), {1 << 20, 1 << 20, 1 << 19}},
      {"random bytes", noise, {1 << 20, 1 << 20, 100}},
      {"all zero", std::string(3 << 20, '\0'), {1 << 20, 1 << 20, 1 << 20}},
      {"pieces of 1 byte and of none", "abc", {1, 0, 1, 1}},
      {"a single piece of 1 byte", "x", {1}},
      {"text after random bytes", noise.substr(0, 1000) + text.substr(0, 5000), {1000, 5000}},
      {"pieces that end on a byte and within one", ends, ending_pieces},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> joined;
    size_t at = 0;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const auto piece =
          tools::DeflateStreamPiece(Span(c.bytes, at, c.pieces[i]), i + 1 == c.pieces.size());
      ASSERT_TRUE(piece);
      joined.insert(joined.end(), piece->begin(), piece->end());
      at += c.pieces[i];
    }
    ASSERT_EQ(at, c.bytes.size());
    EXPECT_TRUE(Inflate(joined, c.bytes.size()) == c.bytes);
  }
}

// A piece that is not the last ends in an empty stored block, on a byte, so that a stream
// of one such piece does not end; the last is the stream that libdeflate makes, whole.
TEST(DeflatePieces, OnlyTheLastPieceEndsTheStream) {
  const std::string text = Text(100000, 9);
  const auto going_on = tools::DeflateStreamPiece(Span(text), false);
  const auto last = tools::DeflateStreamPiece(Span(text), true);
  ASSERT_TRUE(going_on);
  ASSERT_TRUE(last);
  EXPECT_EQ(Inflate(*last, text.size()).size(), text.size());
  EXPECT_EQ(Inflate(*going_on, text.size()), "inflate ends with " + std::to_string(Z_BUF_ERROR));
  ASSERT_GE(going_on->size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(going_on->end() - 4, going_on->end()),
            (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}));
  EXPECT_GE(going_on->size(), last->size() + 4);
  EXPECT_LE(going_on->size(), last->size() + 5);
  EXPECT_LT(last->size(), text.size() / 2);
}

// The same bytes whichever thread makes them, and every time.
TEST(DeflatePieces, TheSameBytesOnEveryThread) {
  const std::string text = Text(1 << 20, 11);
  const auto here = tools::DeflateStreamPiece(Span(text), false);
  ASSERT_TRUE(here);
  std::vector<std::optional<std::vector<uint8_t>>> made(4);
  std::vector<std::thread> threads;
  for (auto& m : made)
    threads.emplace_back([&m, &text] { m = tools::DeflateStreamPiece(Span(text), false); });
  for (std::thread& t : threads) t.join();
  for (const auto& m : made) EXPECT_TRUE(m == here);
  EXPECT_TRUE(tools::DeflateStreamPiece(Span(text), false) == here);
}

}  // namespace
