#include "platform/gtk/web_engine.hpp"

#include <gmodule.h>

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
    // Through GModule, not dlopen: the engine's libraries run their initialisers while the loader
    // holds its lock, and libsoup's opens a GModule, whose lock GTK holds while it looks up symbols
    // (GtkBuilder, on the window's thread). Taken in that order on both threads, the two locks
    // cannot wait on each other. Symbols are looked up through the handle: the engine's own and
    // those of the libraries it brings (JavaScriptCore, libsoup).
    GModule* handle = g_module_open(library.c_str(), G_MODULE_BIND_LOCAL);
    if (handle == nullptr) {
        const char* reason = g_module_error();  // the loading thread's own
        result.failure = reason != nullptr ? reason : "cannot load " + library;
    }
#define KESTROVA_ENGINE_LOOKUP(name)                                                           \
    if (result.failure.empty()) {                                                              \
        gpointer symbol = nullptr;                                                             \
        if (g_module_symbol(handle, #name, &symbol))                                           \
            result.functions.name = reinterpret_cast<decltype(result.functions.name)>(symbol); \
        else                                                                                   \
            result.failure = library + " lacks " #name;                                        \
    }
    KESTROVA_WEB_ENGINE_FUNCTIONS(KESTROVA_ENGINE_LOOKUP)
#undef KESTROVA_ENGINE_LOOKUP
    return result;
}

// The load begun ahead, and its answer. The thread is joined before the answer is read; a run that
// ends before the engine is wanted (the window closed early, no display) joins it on the way out.
struct EngineLoader {
    std::thread thread;
    guint start = 0;  // the turn of the loop that starts the thread, until it has come
    std::string library;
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

gboolean start_loading(gpointer)
{
    EngineLoader& ahead = loader();
    ahead.start = 0;
    ahead.thread = std::thread([&ahead] { ahead.answer = load(ahead.library); });
    return G_SOURCE_REMOVE;
}

}  // namespace

void begin_loading_web_engine(const std::string& library)
{
    EngineLoader& ahead = loader();
    if (ahead.begun) return;
    ahead.begun = true;
    ahead.library = library.empty() ? web_engine_library : library;
    ahead.start = g_idle_add_full(G_PRIORITY_HIGH + 1, start_loading, nullptr, nullptr);
}

bool load_web_engine(const char* library, std::string& error)
{
    EngineLoader& ahead = loader();
    if (ahead.start != 0) {
        g_source_remove(ahead.start);
        start_loading(nullptr);
    }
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
