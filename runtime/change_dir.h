// Changing the current directory of a drive.
#pragma once

#include "runtime/text.h"

namespace runtime {

// Makes the directory the current directory of the drive that the path names (or of the
// current drive); the current drive stays. Access denied raises 75, any other failure 76.
void ChangeDir(const Text& path);

}  // namespace runtime
