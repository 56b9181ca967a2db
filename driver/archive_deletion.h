// The deletion of converted archives. An archive goes only once its ZIP's data and name are
// on the disk, and a commit that brings them there costs the disk milliseconds: so the
// archives of many conversions wait for one commit that covers all of their ZIPs. They
// wait until so many wait, or the first has waited a few tenths of a second, and at the
// end of the run, however it ends (the driver's exit procedure). An archive is deleted
// only while it is the file that was converted, unchanged.
#pragma once

#include <cstdint>

#include "runtime/text.h"

namespace driver {

struct ConvertedArchive {
  runtime::Text archive_name;  // OLD.ARC
  runtime::Text zip_name;      // OLD.ZIP
  runtime::Text archive_path;  // C:\DL\OLD.ARC
  runtime::Text zip_path;      // C:\DL\OLD.ZIP
  int16_t archive_keep;        // the archive as it was unpacked (dos::KeepFile)
};

// The archive waits for its deletion; those that wait go now when enough of them wait or
// the first has waited long enough.
void AwaitDeletion(const ConvertedArchive& converted);

// Brings the ZIPs of all that wait onto the disk (and the log's new lines), then deletes their
// archives and counts them. An archive whose ZIP cannot be committed, or that changed since its
// conversion, stays, with a line on standard error and in the failure log; a read-only one stays
// with a line on standard error and counts, as its conversion did all it could, and sets
// RunState::ConvertedArchiveStayed.
void DeleteConvertedArchives();

}  // namespace driver
