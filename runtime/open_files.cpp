#include "runtime/open_files.h"

namespace runtime {

void CloseOpenFiles() {}

}  // namespace runtime
