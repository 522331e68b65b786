/*
 * Loads libsamplerate once, on first use, and hands out its three converter functions; the load
 * counts only if all three are found.
 */
#include "output/samplerate_library.h"

#include "soundengine/run_time_library.h"

namespace cve {

const SamplerateApi* samplerate()
{
    // A function-local static is set up once, so every later call returns the same pointer, even
    // when that pointer is null.
    static const SamplerateApi* api
        = loadRunTimeLibrary<SamplerateApi>("libsamplerate.so.0", [](void* library, auto& loaded) {
              return lookUp(library, "src_new", loaded.create)
                  && lookUp(library, "src_process", loaded.process)
                  && lookUp(library, "src_delete", loaded.destroy);
          });
    return api;
}

} // namespace cve
