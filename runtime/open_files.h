// The files that the append service holds open.
#pragma once

namespace runtime {

// Writes out what is buffered and closes every open file, as CloseFile does.
void CloseOpenFiles();

}  // namespace runtime
