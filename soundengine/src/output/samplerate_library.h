// libsamplerate, loaded at run time by the first output opened, not linked: the command line
// and anything else that only reads and decodes banks never loads it.
#pragma once

#include <samplerate.h>

namespace cve {

/// The converter functions the mixer calls, looked up in the loaded library.
struct SamplerateApi {
    decltype(&::src_new) create = nullptr;
    decltype(&::src_process) process = nullptr;
    decltype(&::src_delete) destroy = nullptr;
};

/// The library, loaded at the first call and kept for the rest of the run; null when it
/// cannot be loaded.
const SamplerateApi* samplerate();

} // namespace cve
