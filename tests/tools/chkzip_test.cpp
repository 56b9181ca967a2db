// CHKZIP, run as the machine's own program after the own unpacker or without it: what the
// unpacker wrote from exactly the archive that CHKZIP opens stands in for decoding it again,
// and gives the same verdict in the same words.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "machine/machine.h"
#include "machine/services/own_program.h"
#include "tests/e2e/stored_arc.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"
#include "tools/archivers/unpack_record.h"
#include "tools/archivers/zip_building.h"
#include "tools/own_programs.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using Members = std::vector<std::pair<std::string, std::string>>;

const Members kMembers = {{"A.TXT", "the first member\r\n"}, {"B.TXT", "and the second one\r\n"}};

std::string ZipOf(const Members& members) {
  std::vector<tools::NewMember> added;
  for (const auto& [name, content] : members)
    added.push_back({name,
                     false,
                     {reinterpret_cast<const uint8_t*>(content.data()), content.size()},
                     e2e::kStoredDate,
                     e2e::kStoredTime});
  std::string why;
  const auto zip = tools::BuildZip({}, {}, added, why);
  if (!zip) throw std::runtime_error(why);
  return std::string(zip->begin(), zip->end());
}

// The ZIP with a field of its central record of `name` (at `offset` in it, 4 bytes) made
// one more.
std::string WithCentralFieldRaised(std::string zip, const std::string& name, size_t offset) {
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
       at = zip.find("PK\x01\x02", at + 4)) {
    if (zip.compare(at + 46, name.size(), name) == 0) {
      ++zip[at + offset];
      return zip;
    }
  }
  throw std::runtime_error("no central record of " + name);
}

class Chkzip : public ::testing::Test {
 protected:
  Chkzip() {
    fs::create_directories(c_ / "DL");
    fs::create_directories(c_ / "TEMP" / "W");
    setup_.config.drives = {{'C', c_}};
    setup_.config.host_cwd = c_ / "DL";
    setup_.config.own_programs = programs_;
    machine_.emplace(setup_.config);
    scope_.emplace(*machine_);
  }
  // Runs the own program with the tail; its exit code, and what it wrote to standard error.
  std::pair<int, std::string> Run(std::string_view program, const std::string& tail) {
    const size_t before = setup_.errors.Bytes().size();
    const machine::OwnProgram* own = machine::FindOwnProgram(programs_, program);
    EXPECT_EQ(machine_->ExecOwn(*own, testing_support::ExactTail(tail)), 0);
    return {machine_->ChildExitCode() & 0xFF, setup_.errors.Bytes().substr(before)};
  }
  void Unpack() {
    fs::remove_all(c_ / "TEMP" / "W");
    fs::create_directories(c_ / "TEMP" / "W");
    EXPECT_EQ(Run("PKUNPAK", " C:\\DL\\X.ARC C:\\TEMP\\W").first, 0);
  }
  std::pair<int, std::string> Check() { return Run("CHKZIP", " PKUNPAK C:\\DL\\X.ARC X.ZIP"); }
  // Writes the file in place (truncated), dated long ago, so that a write after it shows.
  void Put(const std::string& name, const std::string& bytes) {
    const fs::path path = c_ / "DL" / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(24 * 365));
  }
  tools::FileIdentity Identity(const std::string& name) {
    const auto identity = machine::IdentityAt(c_ / "DL" / name);
    EXPECT_TRUE(identity);
    return identity.value_or(tools::FileIdentity{});
  }

  const std::vector<machine::OwnProgram> programs_ = tools::OwnPrograms();
  testing_support::TestMachineSetup setup_;
  const fs::path c_ = setup_.root.path() / "c";
  std::optional<machine::Machine> machine_;
  std::optional<machine::MachineScope> scope_;
};

// The unpacker leaves each member under its name as written, with its size and CRC-32; the
// record goes with the first CHKZIP of the archive.
TEST_F(Chkzip, TheUnpackerRecordsWhatItWroteAndCheckingTakesTheRecord) {
  Put("X.ARC", e2e::StoredArc({{"a.txt", "abc"}, {"long name.txt", ""}}));
  Put("X.ZIP", ZipOf({{"A.TXT", "abc"}, {"long name.txt", ""}}));
  Unpack();
  const auto record = tools::TakeUnpackRecord(Identity("X.ARC"), archive::ReadArc);
  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(record->complete);
  ASSERT_EQ(record->members.size(), 2u);
  EXPECT_EQ(record->members[0].name, "A.TXT");
  EXPECT_EQ(record->members[0].size, 3u);
  EXPECT_EQ(record->members[0].crc32, 0x352441C2u);
  EXPECT_EQ(record->members[1].name, "long name.txt");
  EXPECT_EQ(record->members[1].size, 0u);
  EXPECT_EQ(record->members[1].crc32, 0u);
  EXPECT_FALSE(tools::TakeUnpackRecord(Identity("X.ARC"), archive::ReadArc).has_value());

  Unpack();
  EXPECT_EQ(Check(), std::make_pair(0, std::string()));
  EXPECT_FALSE(tools::TakeUnpackRecord(Identity("X.ARC"), archive::ReadArc).has_value());
}

// Every verdict and its words are those of decoding the archive again.
TEST_F(Chkzip, TheRecordGivesTheVerdictOfDecoding) {
  struct Case {
    const char* what;
    std::string zip;
    const char* err;  // empty: exit 0
  };
  const std::string whole = ZipOf(kMembers);
  const Case cases[] = {
      {"complete", whole, ""},
      {"complete in other letters", ZipOf({{"a.txt", kMembers[0].second}, kMembers[1]}), ""},
      {"missing", ZipOf({kMembers[0]}),
       "C:\\DL\\X.ARC: C:\\DL\\X.ZIP lacks its member B.TXT (20 bytes, CRC-32 E8F2949E)\r\n"},
      {"wrong size", WithCentralFieldRaised(whole, "B.TXT", 24),
       "C:\\DL\\X.ARC: C:\\DL\\X.ZIP lacks its member B.TXT (20 bytes, CRC-32 E8F2949E)\r\n"},
      {"wrong CRC", WithCentralFieldRaised(whole, "A.TXT", 16),
       "C:\\DL\\X.ARC: C:\\DL\\X.ZIP lacks its member A.TXT (18 bytes, CRC-32 1F66A0B0)\r\n"},
      {"renamed", ZipOf({kMembers[0], {"C.TXT", kMembers[1].second}}),
       "C:\\DL\\X.ARC: C:\\DL\\X.ZIP lacks its member B.TXT (20 bytes, CRC-32 E8F2949E)\r\n"},
  };
  Put("X.ARC", e2e::StoredArc(kMembers));
  for (const Case& c : cases) {
    Put("X.ZIP", c.zip);
    const auto decoded = Check();
    Unpack();
    ASSERT_EQ(tools::UnpackRecordCount(), 1u) << c.what;
    const auto recorded = Check();
    EXPECT_EQ(tools::UnpackRecordCount(), 0u) << c.what;
    EXPECT_EQ(decoded, std::make_pair(c.err[0] == '\0' ? 0 : 1, std::string(c.err))) << c.what;
    EXPECT_EQ(recorded, decoded) << c.what;
  }
}

// An archive that is not the one unpacked, under the same name, is decoded: replaced by
// another file, or rewritten in place with as many bytes.
TEST_F(Chkzip, AnArchiveReplacedOrRewrittenAfterTheUnpackIsDecoded) {
  const Members other = {kMembers[0], {"B.TXT", "and the second ONE\r\n"}};
  const std::string lacks =
      "C:\\DL\\X.ARC: C:\\DL\\X.ZIP lacks its member B.TXT (20 bytes, CRC-32 B14C5244)\r\n";
  for (const bool replaced : {true, false}) {
    Put("X.ARC", e2e::StoredArc(kMembers));
    Put("X.ZIP", ZipOf(kMembers));
    Unpack();
    const tools::FileIdentity unpacked = Identity("X.ARC");
    if (replaced) {
      Put("NEW.ARC", e2e::StoredArc(other));
      fs::rename(c_ / "DL" / "NEW.ARC", c_ / "DL" / "X.ARC");
      EXPECT_NE(Identity("X.ARC").inode, unpacked.inode);
    } else {
      std::ofstream(c_ / "DL" / "X.ARC", std::ios::binary | std::ios::trunc)
          << e2e::StoredArc(other);
      EXPECT_EQ(Identity("X.ARC").inode, unpacked.inode);
    }
    EXPECT_EQ(Check(), std::make_pair(1, lacks)) << replaced;
  }
}

// Records that no CHKZIP takes do not pile up.
TEST_F(Chkzip, RecordsThatAreNeverTakenStayFew) {
  for (int i = 0; i < 20; ++i) {
    Put("X" + std::to_string(i) + ".ARC", e2e::StoredArc(kMembers));
    fs::remove_all(c_ / "TEMP" / "W");
    fs::create_directories(c_ / "TEMP" / "W");
    EXPECT_EQ(Run("PKUNPAK", " C:\\DL\\X" + std::to_string(i) + ".ARC C:\\TEMP\\W").first, 0);
  }
  EXPECT_LE(tools::UnpackRecordCount(), 4u);
  while (tools::UnpackRecordCount() > 0)
    for (int i = 0; i < 20; ++i)
      tools::TakeUnpackRecord(Identity("X" + std::to_string(i) + ".ARC"), archive::ReadArc);
}

}  // namespace
