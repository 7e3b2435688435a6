// Settings the engine reads only from the environment, for the program's own processes: the web
// and network processes inherit them. Programs the shell launches for the user (a browser for a
// link) get the user's own values back, so that they start as they would from the desktop.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

namespace {

struct EngineVariable {
    const char* name;
    const char* value;
};

// The DMA-BUF renderer hands the web process's composited frames to this process as GPU buffers.
// The page is drawn without compositing (web_view.cpp), so nothing uses it, but setting it up
// still costs: measured without a GPU, turning it off saves about 5–6 MiB of memory across the
// process tree, and the results show about 0.1 s sooner (bench/gtk/run has both rows).
constexpr std::array engine_variables{
    EngineVariable{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
};

std::vector<EngineVariableChange>& set_here()
{
    static std::vector<EngineVariableChange> changes;
    return changes;
}

}  // namespace

void set_engine_environment()
{
    for (const EngineVariable& variable : engine_variables) {
        if (g_getenv(variable.name) != nullptr) continue;  // the user's own choice stands
        set_engine_variable(variable.name, variable.value);
    }
}

void set_engine_variable(const std::string& name, const std::string& value)
{
    const auto known =
        std::find_if(set_here().begin(), set_here().end(),
                     [&name](const EngineVariableChange& change) { return change.name == name; });
    if (known == set_here().end()) {
        const char* user_value = g_getenv(name.c_str());
        set_here().push_back(
            {.name = name,
             .user_value = user_value != nullptr ? std::optional<std::string>(user_value) : std::nullopt});
    }
    g_setenv(name.c_str(), value.c_str(), TRUE);
}

const std::vector<EngineVariableChange>& engine_environment_set()
{
    return set_here();
}

}  // namespace kestrova::platform::gtk
