/*
 * Checks how DOS names are parsed, matched and given to host names. ParseComponent turns a typed
 * component into a directory form of 11 characters, 8 of name and 3 of extension, padded with
 * blanks, and MatchesPattern compares two such forms. AssignDosNames takes the whole list of host
 * names at once, since the alias of one depends on which names the others hold.
 */
#include "machine/names/dos_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/names/directory_listing.h"

namespace {

using machine::AssignDosNames;
using machine::DirectoryEntry;
using machine::DirectoryName;
using machine::DirectoryNameOf;
using machine::MatchesPattern;
using machine::ParseComponent;

// Keeps the padding blanks, so a comparison covers the full width of both fields.
std::string Text(const DirectoryName& name) { return std::string(name.data(), name.size()); }

// A star fills the rest of its own field with question marks and drops what follows it there:
// A*B.C*D gives A and seven marks, then C and two. Without a dot the extension stays blank.
TEST(ParseComponent, ExpandsPatternsFieldByField) {
  const struct {
    const char* component;
    const char* directory_form;
  } cases[] = {
      {"*.*", "???????????"},    {"*.ARC", "????????ARC"},   {"?.ARC", "?       ARC"},
      {"A*.*", "A??????????"},   {"*", "????????   "},       {"*.", "????????   "},
      {"README", "README     "}, {"old.arc", "OLD     ARC"}, {"A*B.C*D", "A???????C??"},
      {"?????", "?????      "},  {"..", "..         "},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseComponent(c.component, true);
    // Ends the test here, before an empty result would be dereferenced below.
    ASSERT_TRUE(parsed) << c.component;
    EXPECT_EQ(Text(*parsed), c.directory_form) << c.component;
  }
}

TEST(ParseComponent, CutsLongComponentsAndRefusesBadOnes) {
  const auto cut = ParseComponent("verylongname.text", false);
  ASSERT_TRUE(cut);
  EXPECT_EQ(machine::ShortNameOf(*cut), "VERYLONG.TEX");
  // With false as the second argument the wildcards of the last two are refused as well; the
  // patterns above parse because they pass true.
  for (const char* bad : {"A B", "A+B", "", ".X", "A.B.C", "A|B", "A*", "A?B"})
    EXPECT_FALSE(ParseComponent(bad, false)) << bad;
}

TEST(MatchesPattern, QuestionMarkMatchesOneCharacterOrNoneAtTheEndOfAField) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "OLD.ARC", true},     {"*.*", "README", true},   {"*.ARC", "OLD.ARC", true},
      {"*.ARC", "OLD.AR", false},   {"*.ARC", "ARC", false},   {"?.ARC", "A.ARC", true},
      {"?.ARC", "AB.ARC", false},   {"??.ARC", "A.ARC", true}, {"A*.*", "ABC.TXT", true},
      {"A*.*", "BAC.TXT", false},   {"*", "README", true},     {"*", "OLD.ARC", false},
      {"OLD.A?C", "OLD.ARC", true}, {"OLD.A?", "OLD.A", true}, {"*.A??", "X.AB", true},
  };
  for (const auto& c : cases) {
    const auto pattern = ParseComponent(c.pattern, true);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(MatchesPattern(*pattern, DirectoryNameOf(c.name)), c.matches)
        << c.pattern << " against " << c.name;
  }
}

// An alias leaves out blanks and signs such as + and =, and cuts the stem to six characters before
// ~1. Device names such as nul get one too, short as they are. Of the two long names, the one with
// the 2 is numbered first, because a blank sorts before a dot.
TEST(AssignDosNames, ShowsShortNamesAsThemselvesAndAliasesTheRest) {
  const struct {
    std::vector<std::string> host_names;
    std::vector<DirectoryEntry> expected;  // in DOS name order
  } cases[] = {
      {{"dancing to chips.mod"}, {{"dancing to chips.mod", "DANCIN~1.MOD"}}},
      {{"old.arc", "NEW.ARC"}, {{"NEW.ARC", "NEW.ARC"}, {"old.arc", "OLD.ARC"}}},
      // The exact upper-case name keeps the name; the other one is still seen.
      {{"readme.txt", "README.TXT"},
       {{"README.TXT", "README.TXT"}, {"readme.txt", "README~1.TXT"}}},
      // An alias never takes a name that a host entry shows as itself.
      {{"dancing to chips.mod", "DANCIN~1.MOD"},
       {{"DANCIN~1.MOD", "DANCIN~1.MOD"}, {"dancing to chips.mod", "DANCIN~2.MOD"}}},
      {{"a long name.txt", "a long name 2.txt"},
       {{"a long name 2.txt", "ALONGN~1.TXT"}, {"a long name.txt", "ALONGN~2.TXT"}}},
      {{".profile"}, {{".profile", "PROFIL~1"}}},
      {{"archive.tar.gz"}, {{"archive.tar.gz", "ARCHIV~1.GZ"}}},
      {{"nul", "con.txt"}, {{"con.txt", "CON~1.TXT"}, {"nul", "NUL~1"}}},
      {{"x+y=z;1"}, {{"x+y=z;1", "XYZ1~1"}}},
      {{"toolongname"}, {{"toolongname", "TOOLON~1"}}},
      {{"name.html"}, {{"name.html", "NAME~1.HTM"}}},
  };
  for (const auto& c : cases) {
    const std::vector<DirectoryEntry> got = AssignDosNames(c.host_names);
    // Equal sizes must be certain before the loop indexes both lists.
    ASSERT_EQ(got.size(), c.expected.size()) << c.host_names.front();
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].host_name, c.expected[i].host_name);
      EXPECT_EQ(got[i].dos_name, c.expected[i].dos_name) << got[i].host_name;
    }
  }
}

// Stem, tilde and number share 8 characters, so the tenth alias gives up one more letter of the
// stem: DANCIN~9, then DANCI~10.
TEST(AssignDosNames, NumbersPastNineShortenTheName) {
  std::vector<std::string> names;
  for (char c = 'a'; c <= 'k'; ++c) names.push_back(std::string("dancing ") + c + ".mod");
  const std::vector<DirectoryEntry> got = AssignDosNames(names);
  ASSERT_EQ(got.size(), 11u);
  EXPECT_EQ(got[0].dos_name, "DANCIN~1.MOD");
  EXPECT_EQ(got[0].host_name, "dancing a.mod");
  EXPECT_EQ(got[8].dos_name, "DANCIN~9.MOD");
  EXPECT_EQ(got[9].dos_name, "DANCI~10.MOD");
  EXPECT_EQ(got[9].host_name, "dancing j.mod");
  EXPECT_EQ(got[10].dos_name, "DANCI~11.MOD");
}

// Both long names shorten to LONGNA, so their numbers would swap if they followed the order of the
// list.
TEST(AssignDosNames, AliasesDependOnTheNamesAloneNotOnTheirOrder) {
  const auto forward = AssignDosNames({"long name one.txt", "long name two.txt", "b.txt"});
  const auto backward = AssignDosNames({"b.txt", "long name two.txt", "long name one.txt"});
  ASSERT_EQ(forward.size(), backward.size());
  for (size_t i = 0; i < forward.size(); ++i) {
    EXPECT_EQ(forward[i].host_name, backward[i].host_name);
    EXPECT_EQ(forward[i].dos_name, backward[i].dos_name);
  }
}

}  // namespace
