/*
 * Opens the shared object at run time and fills one process-wide table of function pointers, which
 * engine() hands out by reference.
 */
#include "platform/gtk/web_engine.hpp"

#include <dlfcn.h>

namespace kestrova::platform::gtk {

namespace {

WebEngine loaded;

}  // namespace

bool load_web_engine(const char* library, std::string& error)
{
    static bool done = false;
    static std::string failure;
    // A failed attempt counts too: later calls repeat its answer, even for another library name.
    if (!done) {
        done = true;
        // Symbols are looked up through the handle: the engine's own and those of the libraries it
        // brings (JavaScriptCore, libsoup).
        void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            failure = reason != nullptr ? reason : std::string("cannot load ") + library;
        }
#define KESTROVA_ENGINE_LOOKUP(name)                                                  \
    if (failure.empty()) {                                                            \
        loaded.name = reinterpret_cast<decltype(loaded.name)>(dlsym(handle, #name));  \
        if (loaded.name == nullptr) failure = std::string(library) + " lacks " #name; \
    }
        // The first missing symbol ends the lookups: if the third is missing, two pointers are set
        // and the rest stay null.
        KESTROVA_WEB_ENGINE_FUNCTIONS(KESTROVA_ENGINE_LOOKUP)
#undef KESTROVA_ENGINE_LOOKUP
    }
    // Overwrites the caller's text on success too, with an empty string.
    error = failure;
    return failure.empty();
}

const WebEngine& engine()
{
    return loaded;
}

}  // namespace kestrova::platform::gtk
