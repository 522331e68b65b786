// The names one run has written: the rule lives with the export core, which the window
// shares.
#pragma once

#include "export/NameClaims.h"

namespace corvane::cli {

using corvane::InsertBeforeExtension;
using corvane::NameClaims;

} // namespace corvane::cli
