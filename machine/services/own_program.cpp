/*
 * Finds one of the machine's own programs by a typed name: a trailing program extension is cut
 * off, then the table is searched in order without regard to case.
 */
#include "machine/services/own_program.h"

#include <algorithm>
#include "machine/names/dos_name.h"

namespace machine {
namespace {

bool SameLetters(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return UpperCaseChar(x) == UpperCaseChar(y); });
}

// The name without a .COM or .EXE extension.
std::string_view WithoutProgramExtension(std::string_view name) {
  // At most one extension goes, and a name that is nothing but ".COM" stays whole; "pkzip.exe"
  // gives "pkzip".
  for (std::string_view extension : {".COM", ".EXE"})
    if (name.size() > extension.size() &&
        SameLetters(name.substr(name.size() - extension.size()), extension))
      return name.substr(0, name.size() - extension.size());
  return name;
}

}  // namespace

const OwnProgram* FindOwnProgram(std::span<const OwnProgram> programs, std::string_view name) {
  const std::string_view base = WithoutProgramExtension(name);
  const auto found = std::find_if(programs.begin(), programs.end(), [&](const OwnProgram& own) {
    return SameLetters(own.name, base);
  });
  // Points into the caller's table, which must outlive the result.
  return found == programs.end() ? nullptr : &*found;
}

}  // namespace machine
