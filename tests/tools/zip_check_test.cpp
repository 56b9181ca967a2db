// The test of a built ZIP: real ZIP files made by Info-ZIP zip, intact and with one fault each.
#include "tools/archivers/zip_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/host/plain_file.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tools/archivers/zip_building.h"
#include "tools/archivers/zip_directory.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The same 200 numbered lines on each call, so that tests can build the expected bytes again
// instead of keeping them. The lines are much alike, which makes deflate worthwhile.
std::string TextMember() {
  std::string text;
  for (int line = 0; line < 200; ++line)
    text += "line " + std::to_string(line) + " of the text\r\n";
  return text;
}

// Bytes that deflate cannot shrink, so that zip stores them.
std::string NoiseMember() {
  std::string noise;
  // The fixed seed gives the same noise in each run and call. The unsigned arithmetic wraps at 32
  // bits, and the top byte is taken because the low bits of such a generator repeat after short
  // periods.
  uint32_t state = 12345;
  for (int i = 0; i < 3000; ++i) {
    state = state * 1103515245 + 12345;
    noise.push_back(static_cast<char>(state >> 24));
  }
  return noise;
}

// Makes T.ZIP anew for each test and keeps its intact bytes in bytes_ and its parsed directory in
// entries_. Tests damage copies of bytes_, so the offsets taken from entries_ keep pointing at the
// right places.
class ZipCheck : public ::testing::Test {
 protected:
  ZipCheck() {
    dir_.Write("TEXT.TXT", TextMember());
    dir_.Write("NOISE.BIN", NoiseMember());
    // Run inside the directory so that the member names carry no path. TEXT.TXT is named first and
    // therefore comes first in the ZIP, which later tests count on when they use fixed positions.
    const auto made = testing_support::RunHostProgram(
        {"/usr/bin/zip", {"-q", "-X", "T.ZIP", "TEXT.TXT", "NOISE.BIN"}, dir_.path()});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(machine::ReadPlainFile(zip(), bytes_), std::nullopt);
    entries_ = *tools::ParseZipDirectory(bytes_);
  }
  fs::path zip() const { return dir_.path() / "T.ZIP"; }
  // The reference points into entries_; a test that wants other values changes a copy. An unknown
  // name throws, which fails the test at once.
  const tools::ZipEntry& Entry(const std::string& name) const {
    for (const tools::ZipEntry& entry : entries_)
      if (entry.name == name) return entry;
    throw std::runtime_error("no member " + name);
  }
  // Skips the local header: 30 fixed bytes, then the name and the extra field, whose little-endian
  // lengths stand at 26 and 28. With a name of 8 bytes and no extra field, the data begins at
  // local_offset + 38. The lengths come from the local header because the central record's extra
  // field may have another length.
  size_t DataOf(const tools::ZipEntry& entry) const {
    const size_t at = entry.local_offset;
    return at + 30 + (bytes_[at + 26] | bytes_[at + 27] << 8) +
           (bytes_[at + 28] | bytes_[at + 29] << 8);
  }
  // Where the member's central record begins.
  size_t CentralOf(const tools::ZipEntry& entry) const {
    const auto directory = tools::ReadZipDirectory(bytes_);
    // Moves byte by byte to the record's signature, with the name expected 46 bytes in. The bound
    // keeps both the fixed part and the name inside bytes_.
    for (size_t at = directory->offset; at + 46 + entry.name.size() <= bytes_.size(); ++at)
      if (bytes_[at] == 'P' && bytes_[at + 1] == 'K' && bytes_[at + 2] == 1 &&
          bytes_[at + 3] == 2 && std::equal(entry.name.begin(), entry.name.end(), &bytes_[at + 46]))
        return at;
    throw std::runtime_error("no central record of " + entry.name);
  }
  void Save(const std::vector<uint8_t>& bytes) const {
    // The stream is a temporary, closed at the end of this statement, so a check that opens the
    // file next finds all the bytes. Truncating matters when the new bytes are fewer than those of
    // the case before.
    std::ofstream(zip(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }

  TempDir dir_;
  std::vector<uint8_t> bytes_;
  std::vector<tools::ZipEntry> entries_;
};

TEST_F(ZipCheck, TheMembersAreOneDeflatedAndOneStored) {
  // Method 8 is deflate and 0 is stored. The damage cases need one of each, since a changed stored
  // byte shows up only in the CRC while broken deflate data fails in decoding.
  EXPECT_EQ(Entry("TEXT.TXT").method, 8);
  EXPECT_EQ(Entry("NOISE.BIN").method, 0);
  EXPECT_EQ(Entry("TEXT.TXT").size, TextMember().size());
}

TEST_F(ZipCheck, AnIntactZipHasNoFault) { EXPECT_EQ(tools::ZipFault(zip()), std::nullopt); }

// A member holds its own bytes only: not those of another size, nor other bytes of its size
// and CRC-32 (the text's last four bytes changed to keep its CRC), nor its bytes encrypted.
TEST_F(ZipCheck, AMemberHoldsItsOwnBytesOnly) {
  auto bytes = [](const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  std::string forged = TextMember();
  // Only the first letter changes, from l to L, so the size stays equal.
  forged[0] = 'L';
  const std::vector<uint8_t> text = bytes(TextMember()), noise = bytes(NoiseMember());
  EXPECT_TRUE(tools::MemberHolds(bytes_, Entry("TEXT.TXT"), text));
  EXPECT_TRUE(tools::MemberHolds(bytes_, Entry("NOISE.BIN"), noise));
  EXPECT_FALSE(tools::MemberHolds(bytes_, Entry("TEXT.TXT"), noise));
  EXPECT_FALSE(tools::MemberHolds(bytes_, Entry("NOISE.BIN"), bytes(NoiseMember() + "x")));
  // With the forged text's CRC-32 in a copy of the entry, size and digest both agree with the
  // forged bytes. Only a comparison with the decoded member can still tell them apart.
  tools::ZipEntry same_digest = Entry("TEXT.TXT");
  same_digest.crc32 = tools::Digest(bytes(forged)).crc32;
  EXPECT_FALSE(tools::MemberHolds(bytes_, same_digest, bytes(forged)));
  tools::ZipEntry encrypted = Entry("NOISE.BIN");
  // The data stays as it was and matched above, so the flag alone must cause the refusal.
  encrypted.flags |= tools::kEncryptedFlag;
  EXPECT_FALSE(tools::MemberHolds(bytes_, encrypted, noise));
}

TEST_F(ZipCheck, EachFaultNamesTheMemberAndWhatIsWrong) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string fault;
  };
  const tools::ZipEntry& noise = Entry("NOISE.BIN");
  const tools::ZipEntry& text = Entry("TEXT.TXT");
  // In a central record the CRC-32 stands at 16, the compressed size at 20 and the full size at
  // 24, lowest byte first. The text has 4290 bytes, 0x10C2, so one less or one more changes just
  // the low byte, to C1 or C3. An end record without a comment is 22 bytes long, so cutting 22
  // removes it whole.
  const std::vector<Case> cases = {
      {"a stored byte changed", [&](auto& b) { b[DataOf(noise) + 100] ^= 0x01; },
       "NOISE.BIN: bad CRC"},
      {"the deflated data cut short",
       [&](auto& b) {
         // A first byte of 0xFF asks for the reserved block type 3, so decoding fails at the very
         // first block.
         std::fill_n(b.begin() + static_cast<long>(DataOf(text)), text.compressed_size,
                     uint8_t{0xFF});
       },
       "TEXT.TXT: bad deflated data"},
      {"the local header gone", [&](auto& b) { b[text.local_offset] = 0; },
       "TEXT.TXT: no local header"},
      {"the deflated member's stated CRC-32 changed",
       [&](auto& b) { b[CentralOf(text) + 16] ^= 1; }, "TEXT.TXT: bad CRC"},
      {"the deflated member's stated size one less", [&](auto& b) { --b[CentralOf(text) + 24]; },
       "TEXT.TXT: wrong size"},
      {"the deflated member's stated size one more", [&](auto& b) { ++b[CentralOf(text) + 24]; },
       "TEXT.TXT: wrong size"},
      {"a byte behind the deflated data", [&](auto& b) { ++b[CentralOf(text) + 20]; },
       "TEXT.TXT: bad deflated data"},
      {"the end record gone", [&](auto& b) { b.resize(b.size() - 22); },
       "no ZIP directory that can be read"},
  };
  for (const Case& c : cases) {
    // Each case starts from the intact bytes, so that one fault never hides another.
    std::vector<uint8_t> damaged = bytes_;
    c.damage(damaged);
    Save(damaged);
    EXPECT_EQ(tools::ZipFault(zip()), c.fault) << c.what;
  }
  EXPECT_EQ(tools::ZipFault(dir_.path() / "NONE.ZIP"), "cannot be read");
}

// A ZIP built from an older one: the older members are not decoded (their method may be one
// that PKZIP does not know), but their records must stand as they were; the new member is.
TEST_F(ZipCheck, AZipBuiltFromAnOlderOneKeepsItsRecordsAndDecodesTheNewMembers) {
  std::vector<uint8_t> older = bytes_;
  const tools::ZipEntry& text = Entry("TEXT.TXT");
  const auto directory = tools::ReadZipDirectory(older);
  ASSERT_TRUE(directory);
  // TEXT.TXT of a method 99, in its local header and its central record.
  older[text.local_offset + 8] = 99;
  // The method stands at 10 in a central record but at 8 in a local header. The first letter of
  // the name, at 46, is enough to tell TEXT.TXT from NOISE.BIN.
  for (size_t at = directory->offset; at + 4 < older.size(); ++at)
    if (older[at] == 'P' && older[at + 1] == 'K' && older[at + 2] == 1 && older[at + 3] == 2 &&
        older[at + 46] == 'T')
      older[at + 10] = 99;
  // Checked by itself, the ZIP has each method examined, so 99 is a fault; given the older ZIP to
  // compare with, as below, it passes.
  EXPECT_EQ(tools::ZipFault(older), "TEXT.TXT: unknown method 99");
  const std::string added = "a new member";
  const std::vector<tools::NewMember> members = {
      {"NEW.TXT",
       false,
       {reinterpret_cast<const uint8_t*>(added.data()), added.size()},
       0x5021,
       0}};
  std::string why;
  const auto built = tools::BuildZip(older, *tools::ReadZipDirectory(older), members, why);
  ASSERT_TRUE(built) << why;
  EXPECT_EQ(tools::ZipFault(*built, older), std::nullopt);
  const auto made = tools::ReadZipDirectory(*built);
  ASSERT_TRUE(made);
  ASSERT_EQ(made->entries.size(), 3u);
  // The two older members keep their places in front, so the new one has index 2.
  const tools::ZipEntry& fresh = made->entries[2];
  EXPECT_EQ(fresh.name, "NEW.TXT");
  struct Case {
    const char* what;
    size_t at;
    std::string fault;
  };
  // Byte 40 of the first record lies behind 30 bytes of header and 8 of name. Offset 20 in the
  // first central record is the low byte of a compressed size. For the new member, 30 + 7 + 3
  // passes the header and the letters of NEW.TXT and lands on the fourth byte of its data.
  const std::vector<Case> cases = {
      {"an older record's byte", text.local_offset + 40, "the older members' records changed"},
      {"an older central record's byte", made->offset + 20,
       "the older members' central records changed"},
      {"the new member's byte", fresh.local_offset + 30 + 7 + 3, "NEW.TXT: bad CRC"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = *built;
    damaged[c.at] ^= 0x20;
    EXPECT_EQ(tools::ZipFault(damaged, older), c.fault) << c.what;
  }
}

// Members enough to be checked on a few threads at once, two of them damaged: the fault is
// the first of them in the directory's order, whichever is checked first.
TEST_F(ZipCheck, OfSeveralFaultsTheFirstMemberWithOneIsNamed) {
  std::vector<std::string> contents;
  for (int i = 0; i < 6; ++i) {
    std::string text;
    // Each text grows to at least 1,572,864 bytes, about 9 MiB for the six together.
    for (int line = 0; text.size() < (3u << 20) / 2; ++line)
      text += "line " + std::to_string(line * (i + 1)) + " of member " + std::to_string(i) + "\r\n";
    contents.push_back(text);
  }
  // The members only view the strings in contents, which must therefore be complete before this
  // loop and outlive the calls to BuildZip.
  std::vector<tools::NewMember> members;
  for (size_t i = 0; i < contents.size(); ++i)
    members.push_back({"M" + std::to_string(i) + ".TXT",
                       false,
                       {reinterpret_cast<const uint8_t*>(contents[i].data()), contents[i].size()},
                       0x5021,
                       0});
  std::string why;
  const auto built = tools::BuildZip({}, {}, members, why);
  ASSERT_TRUE(built) << why;
  EXPECT_EQ(tools::ZipFault(*built), std::nullopt);
  const auto directory = tools::ReadZipDirectory(*built);
  ASSERT_TRUE(directory);
  // Same sum as DataOf, but over the built ZIP, since DataOf reads the fixture's bytes_. With no
  // older ZIP in front, entry i is member i.
  auto data_of = [&](size_t i) {
    const size_t at = directory->entries[i].local_offset;
    return at + 30 + ((*built)[at + 26] | (*built)[at + 27] << 8) +
           ((*built)[at + 28] | (*built)[at + 29] << 8);
  };
  struct Case {
    std::vector<size_t> damaged;
    std::string fault;
  };
  // The pair 5 and 2 is damaged in reverse order, yet M2 must be named: neither the order of
  // damage nor that of checking may count.
  const std::vector<Case> cases = {
      {{4}, "M4.TXT: bad deflated data"},
      {{1, 4}, "M1.TXT: bad deflated data"},
      {{5, 2}, "M2.TXT: bad deflated data"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = *built;
    // Overwriting starts behind the local header, which stays intact, so the fault found is in the
    // data and not a missing header.
    for (const size_t i : c.damaged)
      std::fill_n(damaged.begin() + static_cast<long>(data_of(i)), 64, uint8_t{0xFF});
    EXPECT_EQ(tools::ZipFault(damaged), c.fault) << c.damaged.size() << " damaged";
  }
}

}  // namespace
