// libFuzzer target: any bytes through the ARC/PAK reader, with the sink that checks the
// reader's promises. Members stating more than 8 MiB are declined: run-length bombs then
// decode to their full stated size, which is right but too slow for fuzzing.
#include "archive/arc_reader.h"
#include "tests/fuzz/checking_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  archive_fuzz::CheckingSink sink(8 << 20);
  sink.Finish(archive::ReadArc({data, size}, sink));
  return 0;
}
