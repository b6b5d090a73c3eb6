#include "platform/desktop/sdl2_calls.h"

#include <dlfcn.h>

namespace desk {

namespace {

constexpr const char* kSdl2Library = "libSDL2-2.0.so.0";

struct Loaded {
    Sdl2Calls calls;
    std::string error; // empty when every call was found
};

Loaded Load() {
    Loaded l;
    void* lib = dlopen(kSdl2Library, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        l.error = why ? why : std::string("cannot load ") + kSdl2Library;
        return l;
    }
    // The library stays loaded for the life of the process, as a linked one would.
#define ONDEX_SDL2_RESOLVE(name)                                                   \
    if (l.error.empty()) {                                                         \
        l.calls.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));     \
        if (!l.calls.name) l.error = std::string(kSdl2Library) + " has no " #name; \
    }
    ONDEX_SDL2_CALLS(ONDEX_SDL2_RESOLVE)
#undef ONDEX_SDL2_RESOLVE
    return l;
}

} // namespace

const Sdl2Calls* LoadSdl2(std::string* error) {
    static const Loaded loaded = Load();
    if (!loaded.error.empty()) {
        if (error) *error = loaded.error;
        return nullptr;
    }
    return &loaded.calls;
}

} // namespace desk
