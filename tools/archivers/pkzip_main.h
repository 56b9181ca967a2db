// PKZIP, the zipper command, as a program of the machine.
#pragma once

namespace tools {

// PKZIP as the running program of the machine; its exit code (see zip_maker.h).
int PkzipMain();

}  // namespace tools
