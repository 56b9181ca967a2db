// Lookups of names without the whole listing: DirectoryNames, LookUpName and LookUpHostName
// must give what a search of the directory's full listing gives, on real directories, and
// kept names must follow the changes that the host makes.
#include "machine/name_lookup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "machine/directory_cache.h"
#include "machine/directory_listing.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using machine::AssignDosNames;
using machine::DirectoryEntry;
using machine::DirectoryNames;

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
};

// Component and the DOS name it is read as.
const std::vector<std::pair<std::string, std::string>> kQueries = {
    {"F0000001.ZIP", "F0000001.ZIP"}, {"f0000001.zip", "F0000001.ZIP"},
    {"F0000001.zip", "F0000001.ZIP"}, {"f0000001.ZIP", "F0000001.ZIP"},
    {"F0000001.ARC", "F0000001.ARC"}, {"TMP$DRU", "TMP$DRU"},
    {"DANCIN~1.MOD", "DANCIN~1.MOD"}, {"DANCIN~2.MOD", "DANCIN~2.MOD"},
    {"README.TXT", "README.TXT"},     {"HIDDEN~1", "HIDDEN~1"},
    {"NOSUCH.ZIP", "NOSUCH.ZIP"},     {"NUL~1", "NUL~1"},
};

const std::vector<std::string> kHostNames = {
    "F0000001.ARC",         "f0000001.zip", "F0000001.ZIP", "DANCIN~1.MOD",
    "dancing to chips.mod", "nul",          "TMP$DRU",      "NOSUCH.ZIP"};

TEST(DirectoryNames, FindAsTheFullListingDoesBeforeAndAfterChanges) {
  struct Change {
    bool add;
    std::string name;
  };
  const std::vector<std::vector<Change>> steps = {
      {},
      {{true, "F0000001.ZIP"}},
      {{false, "f0000001.zip"}, {true, "long name.txt"}},
      {{false, "F0000001.ZIP"}, {true, "f0000001.ZIP"}, {false, "dancing to chips.mod"}},
  };
  for (const auto& names : kDirectories) {
    DirectoryNames kept(names);
    std::set<std::string> now(names.begin(), names.end());
    for (size_t step = 0; step < steps.size(); ++step) {
      for (const Change& change : steps[step]) {
        if (change.add) {
          kept.Add(change.name);
          now.insert(change.name);
        } else {
          kept.Remove(change.name);
          now.erase(change.name);
        }
      }
      const auto listing = AssignDosNames({now.begin(), now.end()});
      for (const auto& [component, dos_name] : kQueries)
        EXPECT_EQ(Shown(kept.Find(component, dos_name)),
                  Shown(machine::FindEntry(listing, component, dos_name)))
            << names.front() << " step " << step << ": " << component;
      for (const std::string& host_name : kHostNames)
        EXPECT_EQ(Shown(kept.FindHost(host_name)),
                  Shown(machine::FindHostEntry(listing, host_name)))
            << names.front() << " step " << step << ": " << host_name;
      EXPECT_EQ(kept.Entries().size(), listing.size());
    }
  }
}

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
      const auto listing = AssignDosNames(*machine::ReadHostNames(temp.path()));
      for (const auto& [component, dos_name] : kQueries) {
        const machine::NameLookup lookup = machine::LookUpName(temp.path(), component, dos_name);
        EXPECT_TRUE(lookup.readable);
        EXPECT_EQ(Shown(lookup.entry), Shown(machine::FindEntry(listing, component, dos_name)))
            << names.front() << (filled ? " filled: " : ": ") << component;
      }
      for (const std::string& host_name : kHostNames)
        EXPECT_EQ(Shown(machine::LookUpHostName(temp.path(), host_name).entry),
                  Shown(machine::FindHostEntry(listing, host_name)))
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
  ASSERT_NE(machine::CurrentNames(dir), nullptr);
  ASSERT_NE(machine::KeptNames(dir), nullptr);

  std::ofstream(dir / "NEW.ZIP");
  fs::remove(dir / "OLD.ARC");
  fs::rename(dir / "MOVED.ARC", dir / "moved.arc");
  std::ofstream(dir / "long name.txt");
  const auto kept = machine::KeptNames(dir);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(Shown(kept->Find("NEW.ZIP", "NEW.ZIP")), "NEW.ZIP=NEW.ZIP");
  EXPECT_EQ(Shown(kept->Find("OLD.ARC", "OLD.ARC")), "none");
  EXPECT_EQ(Shown(kept->Find("MOVED.ARC", "MOVED.ARC")), "moved.arc=MOVED.ARC");
  EXPECT_EQ(Shown(kept->FindHost("long name.txt")), "long name.txt=LONGNA~1.TXT");

  // The path comes to name another directory: its names, not the kept ones.
  fs::rename(dir, temp.path() / "DL.OLD");
  fs::create_directory(dir);
  std::ofstream(dir / "OTHER.ARC");
  const auto other = machine::CurrentNames(dir);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Shown(other->Find("NEW.ZIP", "NEW.ZIP")), "none");
  EXPECT_EQ(Shown(other->Find("OTHER.ARC", "OTHER.ARC")), "OTHER.ARC=OTHER.ARC");

  fs::remove_all(dir);
  EXPECT_EQ(machine::KeptNames(dir), nullptr);
  EXPECT_EQ(machine::CurrentNames(dir), nullptr);
}

}  // namespace
