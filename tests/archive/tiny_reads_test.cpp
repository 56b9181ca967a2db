// The readers take their archive through bounded buffers: fed one byte per read (and in
// odd pieces), every fixture and every kept fuzz input decodes to the same members, bytes
// and problems as when it is read in one piece.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "archive/byte_source.h"
#include "archive/mdcd.h"
#include "archive/zoo.h"
#include "tests/archive/mdcd_builder.h"
#include "tests/archive/recording_sink.h"

namespace {

using Reader = archive::ReadResult (*)(archive::ByteSource&, archive::MemberSink&);
using Bytes = std::vector<uint8_t>;

// Members stating more than 8 MiB are declined, as in the fuzz target (a run-length bomb
// among the fuzz inputs states hundreds of MB); the fixtures are all smaller.
class BoundedSink : public archive_test::RecordingSink {
 public:
  // The limit of 8,388,608 bytes is itself still accepted. For a larger member the base Begin
  // isn't called, so no record is made; a Write after the refusal would land on the previous
  // record.
  bool Begin(const archive::MemberInfo& info) override {
    return info.original_size <= (8u << 20) && RecordingSink::Begin(info);
  }
};

// Needs to be fresh for each decode, because the sink appends to what it already holds.
struct Decoded {
  archive::ReadResult result;
  BoundedSink sink;
};

// Fills `decoded` in place; `chunk` sets the size of the pieces the source hands out.
void Decode(Reader read, const Bytes& bytes, size_t chunk, Decoded& decoded) {
  archive::SpanSource source(bytes, chunk);
  decoded.result = read(source, decoded.sink);
}

// The stream buffer iterators take the raw bytes, whitespace included. A file that can't be opened
// gives an empty vector.
Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes `bytes` whole and in pieces of 1, 3 and 4099 bytes; the outcomes must agree.
void ExpectSameInPieces(Reader read, const Bytes& bytes) {
  Decoded whole;
  // A chunk one larger than the input holds it in one piece and stays above zero for an empty
  // file.
  Decode(read, bytes, bytes.size() + 1, whole);
  for (const size_t chunk : {size_t{1}, size_t{3}, size_t{4099}}) {
    SCOPED_TRACE("pieces of " + std::to_string(chunk));
    Decoded pieces;
    Decode(read, bytes, chunk, pieces);
    EXPECT_EQ(pieces.result.ok, whole.result.ok);
    EXPECT_EQ(pieces.result.problems, whole.result.problems);
    // Guards the indexing below. A mismatch leaves this function at once, and the remaining piece
    // sizes are not tried, but the caller goes on to its next file.
    ASSERT_EQ(pieces.sink.members.size(), whole.sink.members.size());
    for (size_t i = 0; i < whole.sink.members.size(); ++i) {
      const auto& a = whole.sink.members[i];
      const auto& b = pieces.sink.members[i];
      EXPECT_EQ(b.path(), a.path());
      EXPECT_EQ(b.ok, a.ok) << a.path();
      EXPECT_EQ(b.reason, a.reason) << a.path();
      // Comparing inside EXPECT_TRUE makes a failure print the two sizes instead of dumping both
      // contents.
      EXPECT_TRUE(b.bytes == a.bytes)
          << a.path() << ": " << b.bytes.size() << " bytes, not " << a.bytes.size();
    }
    ASSERT_EQ(pieces.sink.directories.size(), whole.sink.directories.size());
    for (size_t i = 0; i < whole.sink.directories.size(); ++i)
      EXPECT_EQ(pieces.sink.directories[i].name, whole.sink.directories[i].name);
  }
}

// The match is case-sensitive and a null result means the file is no archive to read, which the
// caller must test before decoding.
Reader ReaderOf(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".ARC" || ext == ".PAK") return archive::ReadArc;
  if (ext == ".ZOO") return archive::ReadZoo;
  return nullptr;
}

TEST(TinyReads, EveryFixtureDecodesAlikeInPieces) {
  int archives = 0, members = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(VORT_FIXTURES)) {
    const Reader read = ReaderOf(file.path());
    if (!file.is_regular_file() || read == nullptr) continue;
    SCOPED_TRACE(file.path().string());
    const Bytes bytes = ReadFile(file.path());
    ExpectSameInPieces(read, bytes);
    // Decoded once more to count the members, as ExpectSameInPieces keeps its results to itself.
    Decoded whole;
    Decode(read, bytes, 1, whole);
    members += static_cast<int>(whole.sink.members.size());
    ++archives;
  }
  // Without these floors a wrong or empty fixture directory would pass, since the loop would have
  // nothing to compare.
  EXPECT_GT(archives, 20);
  EXPECT_GT(members, 35);
}

TEST(TinyReads, EveryFuzzInputDecodesAlikeInPieces) {
  const std::pair<const char*, Reader> folders[] = {
      {"arc", archive::ReadArc}, {"zoo", archive::ReadZoo}, {"mdcd", archive::ReadMdcd}};
  for (const auto& [folder, read] : folders) {
    int inputs = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(std::filesystem::path(VORT_FUZZ_INPUTS) / folder)) {
      // The note kept beside the inputs is not counted, so it can't satisfy the check below by
      // itself.
      if (file.path().filename() == "README.md") continue;
      SCOPED_TRACE(file.path().string());
      ExpectSameInPieces(read, ReadFile(file.path()));
      ++inputs;
    }
    EXPECT_GT(inputs, 0) << folder;
  }
}

TEST(TinyReads, MdcdMembersDecodeAlikeInPieces) {
  using mdcd_test::FirstZooMember;
  using mdcd_test::FromZoo;
  const Bytes archive = mdcd_test::Archive({FromZoo(FirstZooMember("ZOO/DEFAULT.ZOO"), "A.TXT"),
                                            FromZoo(FirstZooMember("ZOO/STORE.ZOO"), "B.TXT")});
  Decoded decoded;
  Decode(archive::ReadMdcd, archive, 1, decoded);
  // Agreement between piece sizes would also hold if all of them failed alike, so success is
  // established first.
  ASSERT_TRUE(decoded.result.ok) << decoded.result.problems.front();
  ASSERT_EQ(decoded.sink.members.size(), 2u);
  EXPECT_GT(decoded.sink.members[0].bytes.size(), 0u);
  ExpectSameInPieces(archive::ReadMdcd, archive);
}

// The buffer reads on past a member's data; going back and forth within it and past it
// gives the source's bytes.
TEST(TinyReads, AStreamGivesTheSourceBytesWhereverItIsReset) {
  Bytes bytes(1000);
  // i * 7 alone repeats after 256 bytes; the i / 256 term shifts each block, so byte 0 is 0 and
  // byte 256 is 1, and a read that is off by 256 shows.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  // The last size exceeds the 1000 bytes, so the source can hand them over at once.
  for (const size_t chunk : {size_t{1}, size_t{64}, size_t{4096}}) {
    archive::SpanSource source(bytes, chunk);
    archive::ByteStream stream(source, 10, 20);
    Bytes got(10);
    ASSERT_TRUE(stream.Read(got));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 10));
    uint8_t byte = 0;
    EXPECT_FALSE(stream.Next(byte));  // the stretch ends at 20
    // The stretches go backwards, far ahead, past the end of the source and back to its start, all
    // on the same stream.
    for (const auto& [from, to] : {std::pair{5, 9}, {990, 2000}, {15, 40}, {0, 1}}) {
      stream.Reset(static_cast<uint64_t>(from), static_cast<uint64_t>(to));
      Bytes all;
      // An empty piece marks the end of the stretch, so the loop doesn't depend on how long each
      // piece is.
      for (auto piece = stream.Take(3); !piece.empty(); piece = stream.Take(3))
        all.insert(all.end(), piece.begin(), piece.end());
      // For 990 to 2000 the source ends first, at 1000, and ten bytes are expected.
      const size_t end = std::min<size_t>(static_cast<size_t>(to), bytes.size());
      EXPECT_TRUE(all == Bytes(bytes.begin() + from, bytes.begin() + static_cast<long>(end)))
          << from << " to " << to << " in pieces of " << chunk;
    }
    stream.Reset(100, 200);
    // Skipping 99 from 100 leads to 199, the last byte of the stretch.
    EXPECT_TRUE(stream.Skip(99));
    EXPECT_TRUE(stream.Next(byte));
    EXPECT_EQ(byte, bytes[199]);
    stream.Reset(100, 200);
    // One more than the 100 bytes there are: the skip fails and still uses up the stretch.
    EXPECT_FALSE(stream.Skip(101));
    EXPECT_EQ(stream.left(), 0u);
  }
}

}  // namespace
