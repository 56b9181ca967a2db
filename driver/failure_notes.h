// What a conversion that fails leaves behind: one line on standard error that says why,
// and one line in the failure log.
#pragma once

#include "runtime/text.h"

namespace driver {

// "C:\DL\OLD.ARC: why" on standard error: the archive with its drive and directory, so that
// a run over many directories says which one.
void SayWhy(const runtime::Text& archive_path, const runtime::Text& why);
// "C:\DL\OLD.ARC phrase" on standard error, for a phrase that follows the archive's name
// ("is read-only").
void SayOf(const runtime::Text& archive_path, const runtime::Text& phrase);

// The failure's line appended to VORT_BAD.LOG beside the work subdirectory.
void LogFailure(const runtime::Text& archive_name, const runtime::Text& zip_name);

// After a run in which archives were logged: one line on standard error that says how many
// and where the log lies on the host.
void SayHowManyNotConverted();

// The log's path when a line went to it since the last call, else "".
runtime::Text LogWrittenSinceAsked();

}  // namespace driver
