#include "platform/gtk/web_engine.hpp"

#include <dlfcn.h>

#include <thread>

namespace kestrova::platform::gtk {

namespace {

struct EngineLoad {
    WebEngine functions;
    std::string failure;  // empty once loaded
};

EngineLoad load(const std::string& library)
{
    EngineLoad result;
    // Symbols are looked up through the handle: the engine's own and those of the libraries it
    // brings (JavaScriptCore, libsoup).
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();  // the loading thread's own
        result.failure = reason != nullptr ? reason : "cannot load " + library;
    }
#define KESTROVA_ENGINE_LOOKUP(name)                                                                     \
    if (result.failure.empty()) {                                                                        \
        result.functions.name = reinterpret_cast<decltype(result.functions.name)>(dlsym(handle, #name)); \
        if (result.functions.name == nullptr) result.failure = library + " lacks " #name;                \
    }
    KESTROVA_WEB_ENGINE_FUNCTIONS(KESTROVA_ENGINE_LOOKUP)
#undef KESTROVA_ENGINE_LOOKUP
    return result;
}

// The load begun ahead, and its answer. The thread is joined before the answer is read; a run that
// ends before the engine is wanted (the window closed early, no display) joins it on the way out.
struct EngineLoader {
    std::thread thread;
    EngineLoad answer;
    bool begun = false;
    EngineLoader() = default;
    EngineLoader(const EngineLoader&) = delete;
    EngineLoader& operator=(const EngineLoader&) = delete;
    ~EngineLoader()
    {
        if (thread.joinable()) thread.join();
    }
};

EngineLoader& loader()
{
    static EngineLoader only;
    return only;
}

}  // namespace

void begin_loading_web_engine(const std::string& library)
{
    EngineLoader& ahead = loader();
    if (ahead.begun) return;
    ahead.begun = true;
    const std::string name = library.empty() ? web_engine_library : library;
    ahead.thread = std::thread([&ahead, name] { ahead.answer = load(name); });
}

bool load_web_engine(const char* library, std::string& error)
{
    EngineLoader& ahead = loader();
    if (ahead.thread.joinable()) ahead.thread.join();
    if (!ahead.begun) {
        ahead.begun = true;
        ahead.answer = load(library);
    }
    error = ahead.answer.failure;
    return error.empty();
}

const WebEngine& engine()
{
    return loader().answer.functions;
}

}  // namespace kestrova::platform::gtk
