/*
 * Hands a path to the MS-DOS change-directory call and turns a refusal into a run-time error.
 */
#include "runtime/change_dir.h"

#include <string>

#include "machine/machine.h"
#include "machine/services/call_site.h"
#include "runtime/run_time_error.h"

namespace runtime {

void ChangeDir(const Text& path) {
  // Recorded first, so that an error raised below reports the program's call of ChangeDir as its
  // site.
  const machine::CallSite site(__builtin_return_address(0));
  const std::string dos_path = path.bytes() + '\0';
  const machine::ErrorCode result = machine::Dos().ChangeDirectory(dos_path.c_str());
  if (result == machine::dos_error::kNone) return;
  RaiseError(result == machine::dos_error::kAccessDenied ? error::kPathFileAccessError
                                                         : error::kPathNotFound);
}

}  // namespace runtime
