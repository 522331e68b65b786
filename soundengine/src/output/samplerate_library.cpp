#include "output/samplerate_library.h"

#include <dlfcn.h>

namespace cve {

namespace {

template <typename F> bool lookUp(void* library, const char* name, F& out)
{
    out = reinterpret_cast<F>(::dlsym(library, name));
    return out != nullptr;
}

} // namespace

const SamplerateApi* samplerate()
{
    static const SamplerateApi* api = [] {
        void* library = ::dlopen("libsamplerate.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return static_cast<SamplerateApi*>(nullptr);
        static SamplerateApi loaded;
        const bool complete = lookUp(library, "src_new", loaded.create)
            && lookUp(library, "src_process", loaded.process)
            && lookUp(library, "src_delete", loaded.destroy);
        return complete ? &loaded : nullptr;
    }();
    return api;
}

} // namespace cve
