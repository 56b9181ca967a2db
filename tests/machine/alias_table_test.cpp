// The DOS names of a directory over changes: a name once shown stays with its host name,
// deleted names stay reserved, case twins and long stems get names of their own, and a new
// entry takes the host name of the base whose name part its DOS name has.
#include "machine/names/alias_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/names/directory_listing.h"

namespace {

using machine::AliasTable;
using machine::DirectoryNames;

// One directory as one process sees it: the names it held when first read, then changes.
class Directory {
 public:
  explicit Directory(std::vector<std::string> host_names)
      : names_(machine::HostListing(host_names), std::make_shared<AliasTable>()) {}
  void Add(const std::string& host_name) { names_.Add(host_name, machine::ListedKind::kOther); }
  void Remove(const std::string& host_name) { names_.Remove(host_name); }
  // "host=DOS" for every entry, in DOS name order.
  std::string Shown() const {
    std::string shown;
    for (const auto& entry : names_.Entries())
      shown += (shown.empty() ? "" : " ") + entry.host_name + "=" + entry.dos_name;
    return shown;
  }
  std::string NewHostName(const std::string& dos_name) {
    return names_.NewHostName(dos_name).value_or("refused");
  }
  std::vector<std::string> HostNames() const {
    std::vector<std::string> host_names;
    for (const auto& entry : names_.Entries()) host_names.push_back(entry.host_name);
    return host_names;
  }
  // The host name that shows under the DOS name; empty for none.
  std::string HostNameOf(const std::string& dos_name) const {
    const auto entry = names_.Find(dos_name, dos_name);
    return entry ? entry->host_name : "";
  }

 private:
  DirectoryNames names_;
};

TEST(AliasTable, NamesStayWithTheirHostNamesWhateverChangesBeside) {
  struct Step {
    char change;  // '+' adds the host name, '-' removes it
    std::string host_name;
    std::string shown;  // every entry after the step
  };
  const struct {
    std::vector<std::string> first;
    std::vector<Step> steps;
  } cases[] = {
      {{"dancing to chips.arc", "dancing tunes.arc"},
       {{'-', "dancing to chips.arc", "dancing tunes.arc=DANCIN~2.ARC"},
        // The deleted entry's part stays reserved: the newcomer gets the next number.
        {'+', "dancing queen.arc", "dancing tunes.arc=DANCIN~2.ARC dancing queen.arc=DANCIN~3.ARC"},
        {'+', "dancing to chips.arc",
         "dancing to chips.arc=DANCIN~1.ARC dancing tunes.arc=DANCIN~2.ARC "
         "dancing queen.arc=DANCIN~3.ARC"},
        {'-', "dancing queen.arc",
         "dancing to chips.arc=DANCIN~1.ARC dancing tunes.arc=DANCIN~2.ARC"},
        // A host name of a base shows under the base's part, whatever else changed.
        {'+', "dancing tunes.zip",
         "dancing to chips.arc=DANCIN~1.ARC dancing tunes.arc=DANCIN~2.ARC "
         "dancing tunes.zip=DANCIN~2.ZIP"},
        {'+', "dancing queen.zip",
         "dancing to chips.arc=DANCIN~1.ARC dancing tunes.arc=DANCIN~2.ARC "
         "dancing tunes.zip=DANCIN~2.ZIP dancing queen.zip=DANCIN~3.ZIP"},
        // A plain name shows as itself where it is free, and the counter steps over it.
        {'+', "DANCIN~4.ARC",
         "dancing to chips.arc=DANCIN~1.ARC dancing tunes.arc=DANCIN~2.ARC "
         "dancing tunes.zip=DANCIN~2.ZIP dancing queen.zip=DANCIN~3.ZIP DANCIN~4.ARC=DANCIN~4.ARC"},
        {'+', "dancing x.arc",
         "dancing to chips.arc=DANCIN~1.ARC dancing tunes.arc=DANCIN~2.ARC "
         "dancing tunes.zip=DANCIN~2.ZIP dancing queen.zip=DANCIN~3.ZIP "
         "DANCIN~4.ARC=DANCIN~4.ARC dancing x.arc=DANCIN~5.ARC"}}},
      // Case twins: the exact upper-case name keeps the name; the other one an alias, also
      // when only the bases are twins. With neither exact, the first in byte order keeps it.
      {{"t.arc", "T.ARC", "x.arc", "X.zip", "Readme.txt", "readme.txt"},
       {{'-', "T.ARC",
         "Readme.txt=README.TXT readme.txt=README~1.TXT t.arc=T~1.ARC X.zip=X.ZIP x.arc=X~1.ARC"},
        {'+', "T.ZIP",
         "Readme.txt=README.TXT readme.txt=README~1.TXT T.ZIP=T.ZIP t.arc=T~1.ARC "
         "X.zip=X.ZIP x.arc=X~1.ARC"}}},
      // A name shown first stays with its host name when its exact twin comes later.
      {{"t.arc"}, {{'+', "T.ARC", "t.arc=T.ARC T.ARC=T~1.ARC"}}},
      // Extensions that are cut to the same three characters, or that differ in case.
      {{"dancing tunes.arc", "dancing tunes.arcx", "x.ARC", "x.arc"},
       {{'-', "x.ARC",
         "dancing tunes.arc=DANCIN~1.ARC dancing tunes.arcx=DANCIN~2.ARC x.arc=X~1.ARC"}}},
  };
  for (const auto& c : cases) {
    Directory directory(c.first);
    for (const Step& step : c.steps) {
      if (step.change == '+')
        directory.Add(step.host_name);
      else
        directory.Remove(step.host_name);
      EXPECT_EQ(directory.Shown(), step.shown) << step.change << step.host_name;
    }
  }
}

TEST(AliasTable, NumbersPastNineShortenTheStemAndTheCounterSkipsTakenParts) {
  std::vector<std::string> names = {"DANCIN~3.MOD", "DANC~101.MOD"};
  for (int i = 1; i <= 101; ++i) {
    const std::string number = std::to_string(1000 + i).substr(1);
    names.push_back("dancing " + number + ".mod");
  }
  names.push_back("dancing 050.txt");  // a second host name of a base shares its part
  std::map<std::string, std::string> shown;
  for (const auto& entry : machine::AssignDosNames(names)) shown[entry.host_name] = entry.dos_name;
  EXPECT_EQ(shown["DANCIN~3.MOD"], "DANCIN~3.MOD");
  EXPECT_EQ(shown["dancing 001.mod"], "DANCIN~1.MOD");
  EXPECT_EQ(shown["dancing 002.mod"], "DANCIN~2.MOD");
  EXPECT_EQ(shown["dancing 003.mod"], "DANCIN~4.MOD");
  EXPECT_EQ(shown["dancing 008.mod"], "DANCIN~9.MOD");
  EXPECT_EQ(shown["dancing 009.mod"], "DANCI~10.MOD");
  EXPECT_EQ(shown["dancing 050.mod"], "DANCI~51.MOD");
  EXPECT_EQ(shown["dancing 050.txt"], "DANCI~51.TXT");
  EXPECT_EQ(shown["dancing 098.mod"], "DANCI~99.MOD");
  EXPECT_EQ(shown["dancing 099.mod"], "DANC~100.MOD");
  EXPECT_EQ(shown["dancing 100.mod"], "DANC~102.MOD");
  EXPECT_EQ(shown["dancing 101.mod"], "DANC~103.MOD");
}

// Aliases are numbered as the bases sort with a dot behind each, also where bases agree on
// their first 8 or 16 bytes and one of them, with its dot, ends there; in whatever order the
// host lists the names.
TEST(AliasTable, AliasesAreNumberedInTheOrderOfTheBasesWithTheirDots) {
  const struct {
    std::vector<std::string> names;
    std::string shown;
  } cases[] = {
      {{"dan cin.. x.ab", "dan cin.html"}, "dan cin.html=DANCIN~1.HTM dan cin.. x.ab=DANCIN~2.AB"},
      {{"dancing tunes 1.. x.ab", "dancing tunes 1.mod"},
       "dancing tunes 1.mod=DANCIN~1.MOD dancing tunes 1.. x.ab=DANCIN~2.AB"},
      {{"dancing tunes 1.mod", "dancing tunes 1-x.ab"},
       "dancing tunes 1-x.ab=DANCIN~1.AB dancing tunes 1.mod=DANCIN~2.MOD"},
      {{"dancing tunes 10.arc", "dancing tunes 1.zip", "dancing tunes 1.arc"},
       "dancing tunes 1.arc=DANCIN~1.ARC dancing tunes 1.zip=DANCIN~1.ZIP "
       "dancing tunes 10.arc=DANCIN~2.ARC"},
      {{"dancing tunes 1", "dancing tunes 1.arc", "dancing tunes 1-"},
       "dancing tunes 1-=DANCIN~1 dancing tunes 1=DANCIN~2 dancing tunes 1.arc=DANCIN~2.ARC"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names = c.names;
    std::sort(names.begin(), names.end());
    do {
      EXPECT_EQ(Directory(names).Shown(), c.shown) << names.front();
    } while (std::next_permutation(names.begin(), names.end()));
  }
}

TEST(AliasTable, ANewEntryTakesTheHostNameOfTheBaseWhosePartItsNameHas) {
  const struct {
    std::vector<std::string> names;
    std::string dos_name;
    std::string host_name;  // "refused" for none
  } cases[] = {
      {{"dancing to chips.arc"}, "DANCIN~1.ZIP", "dancing to chips.zip"},
      {{"cpm.arc"}, "CPM.ZIP", "cpm.zip"},
      {{"CPM.ARC"}, "CPM.ZIP", "CPM.ZIP"},
      {{"Dancing Tunes.Arc"}, "DANCIN~1.ZIP", "Dancing Tunes.Zip"},
      {{"DANCING TUNES.ARC"}, "DANCIN~1.ZIP", "DANCING TUNES.ZIP"},
      {{"Dancing Tunes.aRc"}, "DANCIN~1.ZIP", "Dancing Tunes.ZIP"},
      {{"readme"}, "README.TXT", "readme.txt"},
      {{"t.arc", "T.ARC"}, "T~1.ZIP", "t.zip"},
      {{"t.arc", "T.ARC"}, "T.ZIP", "T.ZIP"},
      {{"archive.tar.gz"}, "ARCHIV~1.ZIP", "archive.tar.zip"},
      {{".profile"}, "PROFIL~1.OLD", ".profile.old"},
      {{"NEW.ARC"}, "OTHER.TXT", "OTHER.TXT"},
      {{"dancing to chips.arc"}, "DANCIN~7.ZIP", "DANCIN~7.ZIP"},
      // A part that a plain host name owns.
      {{"name.html", "NAME~1.TXT"}, "NAME~1.TX", "NAME~1.TX"},
  };
  for (const auto& c : cases) {
    Directory directory(c.names);
    EXPECT_EQ(directory.NewHostName(c.dos_name), c.host_name)
        << c.names.front() << " " << c.dos_name;
  }
}

TEST(AliasTable, ANewEntryShowsUnderTheNameItWasMadeWith) {
  Directory directory({"name.html", "dancing tunes.arc", "dancing tunes.arcx"});
  ASSERT_EQ(directory.Shown(),
            "dancing tunes.arc=DANCIN~1.ARC dancing tunes.arcx=DANCIN~2.ARC name.html=NAME~1.HTM");
  // Named now, these host names would show under other names; made under these, they keep
  // them.
  const std::string made = directory.NewHostName("NAME~1.TXT");
  EXPECT_EQ(made, "name.txt");
  directory.Add(made);
  const std::string second = directory.NewHostName("DANCIN~2.ZIP");
  EXPECT_EQ(second, "dancing tunes.zip");
  directory.Add(second);
  EXPECT_EQ(directory.Shown(),
            "dancing tunes.arc=DANCIN~1.ARC dancing tunes.arcx=DANCIN~2.ARC "
            "dancing tunes.zip=DANCIN~2.ZIP name.html=NAME~1.HTM name.txt=NAME~1.TXT");
  // A deleted entry's name brings back its host name.
  directory.Remove("dancing tunes.zip");
  EXPECT_EQ(directory.NewHostName("DANCIN~2.ZIP"), "dancing tunes.zip");
  // Where both host names that could take the name show under others, it is refused.
  directory.Add("NAME.TXT");
  EXPECT_EQ(directory.NewHostName("NAME.TXT"), "refused");
}

// The programs of a run are processes of their own: each reads the directory afresh, and
// must show every entry as the run shows it while its archives become ZIPs. Here PKZIP makes
// the ZIP under the archive's DOS name, the run sees it come and deletes the archive.
TEST(AliasTable, AFreshReadingAgreesWithTheNamesKeptWhileArchivesBecomeZips) {
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> converted;  // DOS names, in order
  } cases[] = {
      {{"dancing to chips.arc", "dancing tunes.arc", "dancing queen.arc", "cpm.arc", "MOD.ARC"},
       {"CPM.ARC", "DANCIN~1.ARC", "DANCIN~2.ARC", "DANCIN~3.ARC", "MOD.ARC"}},
      {{"t.arc", "T.ARC"}, {"T.ARC", "T~1.ARC"}},
      {{"cpm.arc", "CPM.ZIP", "DANCIN~1.MOD", "dancing tunes.arc", "dancing tunes.zip"},
       {"CPM~1.ARC", "DANCIN~2.ARC"}},
      {{"x.arc", "X.ZIP", "a long name.arc", "a long name 2.arc", "Mixed Case.Arc"},
       {"ALONGN~1.ARC", "X~1.ARC", "ALONGN~2.ARC", "MIXEDC~1.ARC"}},
  };
  for (const auto& c : cases) {
    Directory run(c.names);
    for (const std::string& archive : c.converted) {
      SCOPED_TRACE(c.names.front() + ": " + archive);
      Directory pkzip(run.HostNames());
      ASSERT_EQ(pkzip.Shown(), run.Shown());
      const std::string zip = archive.substr(0, archive.find('.')) + ".ZIP";
      if (pkzip.HostNameOf(zip).empty()) run.Add(pkzip.NewHostName(zip));
      ASSERT_NE(run.HostNameOf(zip), "");
      run.Remove(run.HostNameOf(archive));
    }
    EXPECT_EQ(Directory(run.HostNames()).Shown(), run.Shown());
  }
}

}  // namespace
