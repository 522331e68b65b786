// Runs the banks of one command line on worker threads and prints their lines in order.
#pragma once

#include "Options.h"

namespace corvane::cli {

/// Exit status: 0 when everything was written or listed, 1 when something failed.
int Run(const Options& options);

/// The whole program: options, help, version, usage errors (status 2), then Run.
int Main(int argc, char** argv);

} // namespace corvane::cli
