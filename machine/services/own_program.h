// The machine's own programs (the command interpreter and the archivers): part of the host
// program, registered from above by name, and run by 4B00h inside the machine, in this process.
#pragma once

#include <span>
#include <string_view>

namespace machine {

struct OwnProgram {
  // The name in upper case, without an extension: "PKZIP". A typed name finds it in any case,
  // with or without .COM or .EXE.
  std::string_view name;
  // Runs on Dos() as the program; it ends by returning (exit code 0) or with EndProcess.
  void (*entry)();
};

// The program of the table that a typed name stands for; null when there is none.
const OwnProgram* FindOwnProgram(std::span<const OwnProgram> programs, std::string_view name);

}  // namespace machine
