// Lookups of names without the whole listing: LookUpName and LookUpHostName must give what a
// search of the directory's full listing gives, on real directories, and kept names must
// follow the changes that the host makes.
#include "machine/names/name_lookup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "machine/names/directory_cache.h"
#include "machine/names/directory_listing.h"
#include "machine/names/dos_name.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using machine::AssignDosNames;
using machine::DirectoryEntry;

// What a search of the listing finds for a component: the host name that equals it exactly
// when it is another case variant of the DOS name, else the entry shown under the DOS name.
const DirectoryEntry* FindEntry(const std::vector<DirectoryEntry>& entries,
                                std::string_view component, std::string_view dos_name) {
  const auto shown = [&](const DirectoryEntry& e) { return e.dos_name == dos_name; };
  const auto exact = [&](const DirectoryEntry& e) {
    return e.host_name == component && component != dos_name &&
           machine::UpperCase(component) == dos_name;
  };
  auto found = std::find_if(entries.begin(), entries.end(), exact);
  if (found == entries.end()) found = std::find_if(entries.begin(), entries.end(), shown);
  return found != entries.end() ? &*found : nullptr;
}

const DirectoryEntry* FindHostEntry(const std::vector<DirectoryEntry>& entries,
                                    std::string_view host_name) {
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const DirectoryEntry& e) {
    return e.host_name == host_name;
  });
  return found != entries.end() ? &*found : nullptr;
}

// "host=DOS", or "none".
std::string Shown(const DirectoryEntry* entry) {
  return entry ? entry->host_name + "=" + entry->dos_name : "none";
}
std::string Shown(const std::optional<DirectoryEntry>& entry) {
  return Shown(entry ? &*entry : nullptr);
}

const std::vector<std::vector<std::string>> kDirectories = {
    {"F0000001.ARC", "F0000002.ZIP", "TMP$DRU"},
    {"f0000001.zip"},
    {"f0000001.ZIP", "F0000001.zip"},
    {"F0000001.ZIP", "f0000001.zip"},
    {"dancing to chips.mod", "DANCIN~1.MOD"},
    {"dancing to chips.mod", "nul", ".hidden", "README.TXT"},
    // Case twins in the base: the upper-case base keeps the name part.
    {"f0000001.arc", "F0000001.ZIP"},
    {"f0000001.arc", "F0000001.zip"},
};

// Component and the DOS name it is read as.
const std::vector<std::pair<std::string, std::string>> kQueries = {
    {"F0000001.ZIP", "F0000001.ZIP"}, {"f0000001.zip", "F0000001.ZIP"},
    {"F0000001.zip", "F0000001.ZIP"}, {"f0000001.ZIP", "F0000001.ZIP"},
    {"F0000001.ARC", "F0000001.ARC"}, {"TMP$DRU", "TMP$DRU"},
    {"DANCIN~1.MOD", "DANCIN~1.MOD"}, {"DANCIN~2.MOD", "DANCIN~2.MOD"},
    {"README.TXT", "README.TXT"},     {"HIDDEN~1", "HIDDEN~1"},
    {"NOSUCH.ZIP", "NOSUCH.ZIP"},     {"NUL~1", "NUL~1"},
    {"f0000001.arc", "F0000001.ARC"}, {"F0000001.ARC", "F0000001.ARC"},
    {"F0000~1.ARC", "F0000~1.ARC"},   {"F0000~1.ZIP", "F0000~1.ZIP"},
};

const std::vector<std::string> kHostNames = {
    "F0000001.ARC", "f0000001.zip", "F0000001.ZIP", "DANCIN~1.MOD", "dancing to chips.mod",
    "nul",          "TMP$DRU",      "NOSUCH.ZIP",   "f0000001.arc", "F0000001.zip"};

// Enough entries beside the names that single lookups cost less than reading them all.
void Fill(const fs::path& dir) {
  for (int i = 0; i < 300; ++i) std::ofstream(dir / ("FILL" + std::to_string(1000 + i) + ".DAT"));
}

TEST(LookUpName, GivesWhatTheFullListingGivesOnRealDirectories) {
  for (const auto& names : kDirectories) {
    for (bool filled : {false, true}) {
      testing_support::TempDir temp;
      for (const std::string& name : names) {
        if (name == "TMP$DRU")
          fs::create_directory(temp.path() / name);
        else
          temp.Write(name, "x");
      }
      if (filled) Fill(temp.path());
      const auto listing = AssignDosNames(*machine::ReadHostListing(temp.path()));
      for (const auto& [component, dos_name] : kQueries) {
        const machine::NameLookup lookup = machine::LookUpName(temp.path(), component, dos_name);
        EXPECT_TRUE(lookup.readable);
        EXPECT_EQ(Shown(lookup.entry), Shown(FindEntry(listing, component, dos_name)))
            << names.front() << (filled ? " filled: " : ": ") << component;
      }
      for (const std::string& host_name : kHostNames)
        EXPECT_EQ(Shown(machine::LookUpHostName(temp.path(), host_name).entry),
                  Shown(FindHostEntry(listing, host_name)))
            << names.front() << ": " << host_name;
    }
  }
}

TEST(LookUpName, ADirectoryThatIsNotThereCannotBeRead) {
  testing_support::TempDir temp;
  for (const auto& [component, dos_name] : kQueries)
    EXPECT_FALSE(machine::LookUpName(temp.path() / "gone", component, dos_name).readable);
  EXPECT_FALSE(machine::LookUpHostName(temp.path() / "gone", "F0000001.ARC").readable);
  temp.Write("FILE", "x");
  EXPECT_FALSE(machine::LookUpName(temp.path() / "FILE", "A", "A").readable);
}

TEST(KeptNames, FollowTheChangesOfTheDirectoryAndOfThePath) {
  testing_support::TempDir temp;
  const fs::path dir = temp.path() / "DL";
  fs::create_directory(dir);
  std::ofstream(dir / "OLD.ARC");
  std::ofstream(dir / "MOVED.ARC");
  std::ofstream(dir / "cased.arc");
  ASSERT_NE(machine::CurrentNames(dir), nullptr);
  ASSERT_NE(machine::KeptNames(dir), nullptr);

  std::ofstream(dir / "NEW.ZIP");
  fs::remove(dir / "OLD.ARC");
  fs::rename(dir / "MOVED.ARC", dir / "moved.arc");
  fs::rename(dir / "cased.arc", dir / "CASED.ARC");
  std::ofstream(dir / "long name.txt");
  const auto kept = machine::KeptNames(dir);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(Shown(kept->Find("NEW.ZIP", "NEW.ZIP")), "NEW.ZIP=NEW.ZIP");
  EXPECT_EQ(Shown(kept->Find("OLD.ARC", "OLD.ARC")), "none");
  // The names that the renamed entries had stay with the names they were shown for.
  EXPECT_EQ(Shown(kept->Find("MOVED.ARC", "MOVED.ARC")), "none");
  EXPECT_EQ(Shown(kept->FindHost("moved.arc")), "moved.arc=MOVED~1.ARC");
  EXPECT_EQ(Shown(kept->FindHost("CASED.ARC")), "CASED.ARC=CASED~1.ARC");
  EXPECT_EQ(Shown(kept->FindHost("long name.txt")), "long name.txt=LONGNA~1.TXT");

  // The path comes to name another directory: its names, not the kept ones.
  fs::rename(dir, temp.path() / "DL.OLD");
  fs::create_directory(dir);
  std::ofstream(dir / "OTHER.ARC");
  std::ofstream(dir / "moved.arc");
  const auto other = machine::CurrentNames(dir);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Shown(other->Find("NEW.ZIP", "NEW.ZIP")), "none");
  EXPECT_EQ(Shown(other->Find("OTHER.ARC", "OTHER.ARC")), "OTHER.ARC=OTHER.ARC");
  EXPECT_EQ(Shown(other->FindHost("moved.arc")), "moved.arc=MOVED.ARC");

  fs::remove_all(dir);
  EXPECT_EQ(machine::KeptNames(dir), nullptr);
  EXPECT_EQ(machine::CurrentNames(dir), nullptr);
}

// Each change that another process makes between two uses is seen at the second, round
// after round: the host's signal of the first report after a reading is turned on again
// by every reading.
TEST(KeptNames, SeeEveryChangeOfAnotherProcessBetweenUses) {
  testing_support::TempDir temp;
  const fs::path dir = temp.path() / "DL";
  fs::create_directory(dir);
  ASSERT_NE(machine::CurrentNames(dir), nullptr);
  const auto name = [](int round) { return "F" + std::to_string(round) + ".TXT"; };
  for (int round = 0; round < 24; ++round) {
    // Odd rounds make two changes, even ones one.
    const fs::path made = dir / name(round);
    const fs::path gone = dir / name(round - 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 || close(fd) != 0) _exit(1);
      _exit(round % 2 == 1 && unlink(gone.c_str()) != 0 ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto kept = machine::KeptNames(dir);
    ASSERT_NE(kept, nullptr) << "round " << round;
    EXPECT_EQ(Shown(kept->FindHost(name(round))), name(round) + "=" + name(round))
        << "round " << round;
    if (round % 2 == 1) {
      EXPECT_EQ(Shown(kept->FindHost(name(round - 1))), "none") << "round " << round;
    }
  }
}

// Read again after the kept listing was dropped (more directories than are kept), a
// directory shows every entry under the name it had, beside what came meanwhile.
TEST(KeptNames, ADirectoryReadAgainKeepsItsNames) {
  testing_support::TempDir temp;
  const fs::path dir = temp.path() / "DL";
  fs::create_directory(dir);
  for (const char* name : {"dancing to chips.arc", "dancing tunes.arc", "t.arc"})
    std::ofstream(dir / name);
  const auto first = machine::CurrentNames(dir);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Shown(first->FindHost("dancing tunes.arc")), "dancing tunes.arc=DANCIN~2.ARC");
  EXPECT_EQ(Shown(first->FindHost("t.arc")), "t.arc=T.ARC");

  fs::remove(dir / "dancing to chips.arc");
  std::ofstream(dir / "T.ARC");
  std::ofstream(dir / "dancing queen.arc");
  for (int i = 0; i < 40; ++i) {
    const fs::path other = temp.path() / ("D" + std::to_string(i));
    fs::create_directory(other);
    ASSERT_NE(machine::CurrentNames(other), nullptr);
  }
  EXPECT_EQ(machine::KeptNames(dir), nullptr);
  const auto again = machine::CurrentNames(dir);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Shown(again->FindHost("dancing tunes.arc")), "dancing tunes.arc=DANCIN~2.ARC");
  EXPECT_EQ(Shown(again->FindHost("dancing queen.arc")), "dancing queen.arc=DANCIN~3.ARC");
  EXPECT_EQ(Shown(again->Find("T.ARC", "T.ARC")), "t.arc=T.ARC");
  EXPECT_EQ(Shown(again->FindHost("T.ARC")), "T.ARC=T~1.ARC");
  EXPECT_EQ(Shown(machine::LookUpName(dir, "T.ARC", "T.ARC").entry), "t.arc=T.ARC");
  EXPECT_EQ(Shown(machine::LookUpHostName(dir, "T.ARC").entry), "T.ARC=T~1.ARC");
}

}  // namespace
