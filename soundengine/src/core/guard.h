// No exception leaves the engine: every exported function is a function-try-block whose
// handler returns resultOfException(), so a failed allocation or a fault of the engine's
// own reaches the caller as a result code, also from a command-line worker thread, instead
// of ending the process.
#pragma once

#include <new>

#include "soundengine/soundengine.h"

namespace cve {

/// Call only inside a catch handler: the result code for the exception being handled.
inline EngineResult resultOfException() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return ENGINE_ERR_MEMORY;
    } catch (...) {
        return ENGINE_ERR_INTERNAL;
    }
}

} // namespace cve
