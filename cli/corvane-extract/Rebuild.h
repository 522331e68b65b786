// --replace and --replace-from: one bank rebuilt with new sounds in place of some of its
// sub-sounds, written into the output folder under its own file name.
#pragma once

#include "Options.h"

namespace corvane::cli {

/// Exit status: 0 when the new bank was written (or nothing differed), 1 on any refusal,
/// with nothing written.
int RunRebuild(const Options& options);

} // namespace corvane::cli
