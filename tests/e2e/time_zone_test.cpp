// Conversions in a zone with summer time as in UTC, on both sides of each change: the ZIP
// gets the archive's instant, and its members the local times that the archive states.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/e2e/shelf.h"
#include "tests/e2e/stored_arc.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/arc_archives.h"
#include "tests/support/time_zone.h"

namespace {

namespace fs = std::filesystem;
using testing_support::kZonedInstants;
using testing_support::ZonedInstant;

// The time of the ZIP's only member as unzip lists it in the zone: "YYYY-MM-DD hh:mm:ss".
std::string MemberTime(const fs::path& zip, const std::string& zone) {
  const auto listing = testing_support::RunHostProgram({.program = "/usr/bin/unzip",
                                                        .arguments = {"-Z", "-T", zip.string()},
                                                        .environment = {{"TZ", zone}}});
  static const std::regex kStamp(R"( (\d{4})(\d\d)(\d\d)\.(\d\d)(\d\d)(\d\d) )");
  std::smatch m;
  if (!std::regex_search(listing.out, m, kStamp)) return "no member in " + listing.out;
  return m.str(1) + "-" + m.str(2) + "-" + m.str(3) + " " + m.str(4) + ":" + m.str(5) + ":" +
         m.str(6);
}

TEST(TimeZones, AConversionKeepsTheInstantsOnBothSidesOfSummerTime) {
  for (const ZonedInstant& instant : kZonedInstants) {
    SCOPED_TRACE(instant.local.Text() + " in " + instant.zone);
    e2e::Shelf shelf;
    const std::time_t when = instant.utc.AsUtc();
    const fs::path archive = shelf.dl() / "T.ARC";
    testing_support::MakeArc(archive, {{"M.TXT", "a member"}}, when, instant.zone);
    const auto stamp =
        fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(when));
    fs::last_write_time(archive, stamp);
    const auto result = shelf.Vort({}, {{"TZ", instant.zone}});
    ASSERT_EQ(result.out, e2e::kBanner + e2e::Progress("T.ARC") + "Done.\r\n" + e2e::Closing(1));
    EXPECT_EQ(fs::last_write_time(shelf.dl() / "T.ZIP"), stamp);
    EXPECT_EQ(MemberTime(shelf.dl() / "T.ZIP", instant.zone), instant.local.Text());
  }
}

// A local time that the zone skips has no instant: the member keeps the archive's words.
TEST(TimeZones, AMemberDatedInTheSkippedHourKeepsItsWords) {
  const testing_support::WallTime skipped{2021, 3, 14, 2, 30, 0};
  const char* zone = "America/New_York";
  e2e::Shelf shelf;
  std::ofstream(shelf.dl() / "T.ARC", std::ios::binary)
      << e2e::StoredArc({{"M.TXT", "a member"}}, skipped.DosDate(), skipped.DosTime());
  const auto result = shelf.Vort({}, {{"TZ", zone}});
  ASSERT_EQ(result.out, e2e::kBanner + e2e::Progress("T.ARC") + "Done.\r\n" + e2e::Closing(1));
  const auto listed = testing_support::RunHostProgram(
      {.program = "/usr/bin/python3",
       .arguments = {"-c",
                     "import sys, zipfile\n"
                     "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                     "  print(i.filename, *i.date_time)",
                     (shelf.dl() / "T.ZIP").string()}});
  EXPECT_EQ(listed.out, "M.TXT 2021 3 14 2 30 0\n") << listed.err;
}

}  // namespace
