// CHKZIP unpacker archive zipname: whether the ZIP of that name beside the archive holds
// every member of the archive, as the unpacker's reader finds them, each under the name
// that its conversion gives it, with its size and CRC-32. Exit code 0 when it does, 1 when
// not (with one line on standard error that names the archive and what is wrong), 2 for a
// wrong command line.
#pragma once

namespace tools {

int ChkzipMain();

}  // namespace tools
