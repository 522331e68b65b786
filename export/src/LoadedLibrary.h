// Libraries that only some jobs need (libsndfile and libsamplerate for the sounds a rebuilt
// bank takes in, libFLAC for FLAC files), loaded at the first such job instead of linked, so
// that a run needing none of them neither maps nor relocates them.
#pragma once

#include <dlfcn.h>

namespace corvane {

/// Function `name` of the loaded `library` into `out`; false when it has none.
template <typename F> bool LookUp(void* library, const char* name, F& out)
{
    out = reinterpret_cast<F>(::dlsym(library, name));
    return out != nullptr;
}

/// The functions `Api` holds, from the library `soname` loaded now and kept loaded for the
/// rest of the run; `fill(library, api)` looks them up and says whether it found all. Null
/// when the library is not installed or lacks one. Call it once, as a static's initialiser.
template <class Api, class Fill> const Api* LoadLibraryApi(const char* soname, Fill fill)
{
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        return nullptr;
    }
    static Api loaded;
    return fill(library, loaded) ? &loaded : nullptr;
}

} // namespace corvane
