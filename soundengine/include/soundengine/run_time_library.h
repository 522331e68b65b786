// Libraries that only some jobs need (SDL 2 and libsamplerate for the output, the encoders of
// a rebuild, libsndfile and libFLAC for the files a caller reads or writes), loaded at their
// first use instead of linked, so that listing and extracting never load them. C++ only: the
// engine and the export library share it; it is no part of the engine's C interface.
#pragma once

#include <dlfcn.h>

namespace cve {

/// The function `name` of `library` into `out`; false when the library has none.
template <typename F> bool lookUp(void* library, const char* name, F& out)
{
    out = reinterpret_cast<F>(::dlsym(library, name));
    return out != nullptr;
}

/// Opens `soname` and fills one `Api` for the process with `bind(library, api)`, which
/// looks its functions up. Null when the library cannot be opened or lacks a function.
/// Call it from a function-local static's initialiser, so that it runs once.
template <typename Api, typename Bind> const Api* loadRunTimeLibrary(const char* soname, Bind bind)
{
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    static Api api;
    if (!bind(library, api)) {
        ::dlclose(library);
        return nullptr;
    }
    return &api;
}

} // namespace cve
