#include "driver/conversion_run.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "driver/archive_conversion.h"
#include "driver/archive_deletion.h"
#include "driver/archive_marker.h"
#include "driver/command_words.h"
#include "driver/dos_paths.h"
#include "driver/failure_notes.h"
#include "driver/run_state.h"
#include "driver/spec_resolution.h"
#include "driver/work_directory.h"
#include "runtime/console.h"
#include "runtime/error_output.h"
#include "runtime/exit_procedure.h"
#include "runtime/run_time_error.h"

namespace driver {
namespace {

using runtime::Text;

constexpr const char* kBannerLine1 =
    "VORT    .ARC/.MD/.PAK/.ZOO to .ZIP conversion utility!   Version 1.1   89.02.12";
constexpr const char* kBannerLine2 =
    "Copyright (C) 2026 the vort developers.  Free software: copy it and pass it on.";

constexpr int16_t kOrdinaryFiles = 0;
constexpr int16_t kDirectories = 0x10;
// "C:\" and at most 63 characters of directories: the longest directory a DOS path reaches.
constexpr int16_t kLongestDirectoryPath = 3 + 63;

RunState g_run;

Text WorkSubdirPath() { return PathText(WorkSubdir()); }

// The name pattern of a word: what follows its last backslash, or its drive.
Text NamePatternOf(const Text& word) {
  for (int16_t position = runtime::TextLength(word); position >= 1; --position) {
    const Text at = runtime::MidPart(word, position, 1);
    if (runtime::TextEquals(at, "\\") || (position == 2 && runtime::TextEquals(at, ":")))
      return runtime::MidPart(word, static_cast<int16_t>(position + 1), runtime::TextLength(word));
  }
  return word;
}

// Whether the canonical directory is the work subdirectory or one set aside beside it
// (TMP$DRU.001 and on), which a recursive search never enters.
bool IsWorkDirectory(const Text& canonical, const Text& name) {
  const std::string_view view = name.view();
  const bool work_name =
      view == "TMP$DRU" ||
      (view.size() == 11 && view.starts_with("TMP$DRU.") &&
       std::all_of(view.begin() + 8, view.end(), [](char c) { return c >= '0' && c <= '9'; }));
  return work_name && runtime::TextEquals(TrueName(Run().WorkDir + name), canonical);
}

// The subdirectories of the directory that the prefix ("C:\DL\", "C:OLD\") names, each as
// its canonical path, in the order of their names; one that a DOS path cannot reach is
// named on standard error and left out.
std::vector<Text> SubdirectoriesOf(const Text& prefix) {
  std::vector<dos::DirectoryEntry> entries;
  int16_t result = 0;
  dos::ListEntries(PathText(prefix + "*.*").bytes(), kDirectories, entries, result);
  std::sort(
      entries.begin(), entries.end(),
      [](const dos::DirectoryEntry& a, const dos::DirectoryEntry& b) { return a.name < b.name; });
  std::vector<Text> subdirectories;
  for (const dos::DirectoryEntry& entry : entries) {
    if (!(entry.attributes & kDirectories)) continue;
    const Text canonical = TrueName(prefix + Text(entry.name));
    if (runtime::TextEquals(canonical, "") ||
        runtime::TextLength(canonical) > kLongestDirectoryPath) {
      runtime::PrintErrorLine("vort: " + prefix + Text(entry.name) +
                              " lies too deep for a DOS path; its archives are passed over");
      Run().DirectoryPassedOver = true;
      continue;
    }
    if (!IsWorkDirectory(canonical, Text(entry.name))) subdirectories.push_back(canonical);
  }
  return subdirectories;
}

// What a run does with the entries that one search specification finds: convert them, or
// list them. True when the search found a file.
using DirectoryStep = bool (*)(const Text& search_spec);

// The canonical directory with one backslash after it ("C:\DL\", and "C:\" for a root).
Text AsPrefix(const Text& dir) {
  return runtime::TextEquals(runtime::RightPart(dir, 1), "\\") ? dir : dir + "\\";
}

// The word's own directory, then, with -r, every directory below it, each once.
bool SearchWord(const Text& word, DirectoryStep step) {
  bool found = step(word);
  if (!Run().Options.recursive) return found;
  const Text pattern = NamePatternOf(word);
  // Canonical paths: a link back up the tree is not entered again.
  std::set<std::string> seen = {std::string(TrueName(Run().PathPrefix + ".").view())};
  std::vector<Text> pending = SubdirectoriesOf(Run().PathPrefix);
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    const Text dir = pending.back();
    pending.pop_back();
    if (!seen.insert(std::string(dir.view())).second) continue;
    found = step(AsPrefix(dir) + pattern) || found;
    std::vector<Text> below = SubdirectoriesOf(AsPrefix(dir));
    pending.insert(pending.end(), below.rbegin(), below.rend());
  }
  return found;
}

// Converts every entry that the search delivers. The archives of the words before go
// first, so that a word that names one of them again finds it gone. The work directory is
// held from the first search that finds a file on.
bool ConvertIn(const Text& search_spec) {
  DeleteConvertedArchives();
  ResolveSearchSpec(search_spec);
  int16_t status = 0;
  dos::FindFirst(PathText(search_spec).bytes(), kOrdinaryFiles, status);
  if (status != 0) return false;
  RunState& run = Run();
  if (!run.WorkDirHeld) {
    HoldWorkDir();
    run.WorkDirHeld = true;
  }
  int16_t failed = 0;
  dos::RemoveDir(WorkSubdirPath().bytes(), failed);
  dos::MakeDir(WorkSubdirPath().bytes(), failed);
  run.WorkSubdirOurs = ClaimWorkSubdir();
  while (status == 0) {
    Text name_text = runtime::Blanks(12);
    int16_t length = 0;
    dos::FoundName(name_text.bytes(), length);
    ConvertFoundEntry(name_text, length);
    dos::FindNext(status);
  }
  return true;
}

// A dry run's state: the archives listed and the ZIPs that they would make, canonical.
std::set<std::string> g_listed;
std::set<std::string> g_planned_zips;
int32_t g_listed_count = 0;

// Lists each archive that the search delivers: its host path, its DOS name and its ZIP,
// new or one that it would add to. Nothing is touched.
bool ListIn(const Text& search_spec) {
  ResolveSearchSpec(search_spec);
  int16_t status = 0;
  dos::FindFirst(PathText(search_spec).bytes(), kOrdinaryFiles, status);
  const bool found = status == 0;
  for (; status == 0; dos::FindNext(status)) {
    Text name_text = runtime::Blanks(12);
    int16_t length = 0;
    dos::FoundName(name_text.bytes(), length);
    if (!MarksAnArchive(name_text)) continue;
    const Text archive_name = runtime::LeftPart(name_text, length);
    // A file without its format's marker is passed over, as a run would pass it over.
    if (PassedOverAsNoArchive(archive_name, Run().PathPrefix + archive_name)) continue;
    const Text dos_name = TrueName(Run().PathPrefix + archive_name);
    if (runtime::TextEquals(dos_name, "") || !g_listed.insert(std::string(dos_name.view())).second)
      continue;
    std::string host;
    int16_t result = 0;
    dos::HostPathOf(PathText(dos_name).bytes(), host, result);
    const Text zip_path =
        runtime::LeftPart(dos_name, static_cast<int16_t>(runtime::TextLength(dos_name) -
                                                         runtime::TextLength(archive_name))) +
        ZipNameOf(archive_name);
    const bool adds = !runtime::TextEquals(TrueName(zip_path), "") ||
                      !g_planned_zips.insert(std::string(zip_path.view())).second;
    runtime::PrintLine(Text(host) + "  " + dos_name + (adds ? "  adds to " : "  new ") + zip_path);
    ++g_listed_count;
  }
  return found;
}

// The words in their order, the first one "*.*" when there is none; a word that finds
// nothing is named on standard error.
void SearchWords(DirectoryStep step) {
  int16_t word_number = 1;
  Text word = CommandWord(word_number);
  const bool default_word = runtime::TextEquals(word, "");
  if (default_word) word = "*.*";
  while (!runtime::TextEquals(word, "")) {
    if (!SearchWord(word, step) && !default_word) {
      runtime::PrintErrorLine("vort: nothing matches '" + word + "'");
      Run().WordMatchedNothing = true;
    }
    ++word_number;
    word = CommandWord(word_number);
  }
}

[[noreturn]] void DryRun() {
  g_listed.clear();
  g_planned_zips.clear();
  g_listed_count = 0;
  SearchWords(ListIn);
  runtime::PrintText(g_listed_count == 1 ? "1 archive"
                                         : Text(std::to_string(g_listed_count)) + " archives");
  runtime::PrintLine(" would be converted.");
  runtime::EndProgram(Run().WordMatchedNothing || Run().DirectoryPassedOver ? 1 : 0);
}

}  // namespace

RunState& Run() { return g_run; }

void ConversionRun(const RunOptions& options) {
  RunState& run = Run();
  run = RunState{};
  run.Options = options;
  run.WorkDir = runtime::EnvValue("VORT") + "\\";
  if (options.dry_run) DryRun();
  // Converted archives that wait for their deletion go however the run ends.
  runtime::SetExitProcedure(DeleteConvertedArchives);

  runtime::PrintLine("");
  runtime::PrintLine(kBannerLine1);
  runtime::PrintLine(kBannerLine2);
  runtime::PrintLine("");

  SearchWords(ConvertIn);

  DeleteConvertedArchives();
  int16_t failed = 0;
  if (run.WorkDirHeld) dos::RemoveDir(WorkSubdirPath().bytes(), failed);

  runtime::PrintLine("");
  runtime::PrintText("Finished!   ");
  runtime::PrintNumber(run.ConvertedCount);
  runtime::PrintLine("files converted.");
  SayHowManyNotConverted();
  const bool all_converted = run.NotConvertedCount == 0 && !run.ConvertedArchiveStayed &&
                             !run.WordMatchedNothing && !run.DirectoryPassedOver;
  runtime::EndProgram(all_converted ? 0 : 1);
}

}  // namespace driver
