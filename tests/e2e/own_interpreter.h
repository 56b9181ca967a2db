// A program of the test's own in place of the interpreter (COMSPEC): a shell script that
// gets the command tail as $1 ("/C PKUNPAK archive directory > NUL", "/C PKZIP -m -eb4 -ea4
// zipfile directory\*.* > NUL") and finds the host directories of C: through the
// VORT_MACHINE_* entries. Its steps are shell commands: the unpack step runs in the work
// directory; the zip step too, with $zip naming the ZIP's host path.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace e2e {

inline constexpr const char* kWriteNewMember = "printf 'the new member' > NEW.TXT";

// Writes the script at `at`, executable.
inline void PutOwnInterpreter(const std::filesystem::path& at, const std::string& zip_step,
                              const std::string& unpack_step = kWriteNewMember) {
  std::filesystem::create_directories(at.parent_path());
  std::ofstream(at) << "#!/bin/sh\n"
                       "set -f\n"
                       "root=${VORT_MACHINE_C#*:*:}\n"
                       "host() { printf '%s/%s' \"$root\" \"$(printf '%s' \"${1#C:\\\\}\" | "
                       "tr '\\\\' /)\"; }\n"
                       "set -- $1\n"
                       "case $2 in\n"
                       "PKUNPAK) cd \"$(host \"$4\")\" || exit 9\n"
                    << unpack_step
                    << "\n  ;;\n"
                       "PKZIP) zip=$(host \"$6\"); cd \"$(host \"${7%\\\\*.*}\")\" || exit 9\n"
                    << zip_step
                    << "\n  ;;\n"
                       "*) exit 8 ;;\n"
                       "esac\n";
  std::filesystem::permissions(at, std::filesystem::perms::owner_all);
}

}  // namespace e2e
