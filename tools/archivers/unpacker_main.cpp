/*
 * Holds a table of unpacker commands and one routine that runs any of them. Run checks the command
 * tail against the table entry, resolves the archive and the target directory to host paths, and
 * hands both with the entry's reader to Unpack. A wrong command line exits with 2, a path that
 * cannot be resolved with 1.
 */
#include "tools/archivers/unpacker_main.h"

#include <algorithm>
#include <array>

#include "archive/arc_reader.h"
#include "archive/mdcd.h"
#include "archive/zoo.h"
#include "machine/drives/file_system.h"
#include "machine/names/dos_name.h"
#include "tools/archivers/dos_arguments.h"
#include "tools/archivers/unpack.h"
#include "tools/program_output.h"

namespace tools {
namespace {

struct Unpacker {
  std::string_view name;
  const char* subcommand;  // the word before the archive, or null
  bool into_current_directory;
  ArchiveReader reader;
  const char* usage;
};

// Subcommands are in upper case because Run raises the typed word before comparing. PKUNPAK and
// PAK share a reader, so TakeUnpackRecord, which compares readers, does not tell their records
// apart.
constexpr std::array<Unpacker, 4> kUnpackers{{
    {"PKUNPAK", nullptr, false, archive::ReadArc, "PKUNPAK archive directory"},
    {"PAK", "E", false, archive::ReadArc, "PAK e archive directory"},
    {"ZOO", "X", true, archive::ReadZoo, "ZOO x archive"},
    {"MDCD", "D", false, archive::ReadMdcd, "MDCD d archive directory"},
}};

int Run(const Unpacker& unpacker, machine::Machine& machine) {
  std::vector<std::string> words = TailWords(machine);
  if (unpacker.subcommand != nullptr) {
    // A missing or different subcommand empties the list, so the count check below fails and
    // prints the usage.
    if (words.empty() || machine::UpperCase(words.front()) != unpacker.subcommand)
      words.clear();
    else
      words.erase(words.begin());
  }
  const size_t wanted = unpacker.into_current_directory ? 1 : 2;
  if (words.size() != wanted) {
    ErrorLine(std::string(unpacker.name) + ": usage: " + unpacker.usage);
    return 2;
  }
  std::string why;
  auto archive_file = ExistingHostFile(machine, words[0], why);
  std::optional<std::filesystem::path> target;
  if (unpacker.into_current_directory) {
    target = ExistingHostPath(machine, ".", Use::kWrite, why);
  } else if (archive_file) {
    // Looked up only once the archive is found, so that why still holds the archive's reason
    // otherwise.
    target = ExistingHostPath(machine, words[1], Use::kWrite, why);
  }
  if (!archive_file || !target || target->empty()) {
    ErrorLine(std::string(unpacker.name) + ": " + why);
    return 1;
  }
  machine.CheckBreak();
  // Unpack gets a bare pointer to the opened entry; archive_file owns it until the call returns.
  return Unpack(std::string(unpacker.name).c_str(), unpacker.reader, words[0], archive_file->path,
                archive_file->opened.get(), *target);
}

}  // namespace

ArchiveReader ReaderOfUnpacker(std::string_view name) {
  const std::string upper = machine::UpperCase(name);
  for (const Unpacker& unpacker : kUnpackers)
    if (unpacker.name == upper) return unpacker.reader;
  return nullptr;
}

int UnpackerMain(std::string_view name) {
  const auto unpacker = std::find_if(kUnpackers.begin(), kUnpackers.end(),
                                     [&](const Unpacker& entry) { return entry.name == name; });
  return Run(*unpacker, machine::Dos());
}

}  // namespace tools
