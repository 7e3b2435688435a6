// Settings the engine reads only from the environment, for the program's own processes: the web
// and network processes inherit them. Programs the shell launches for the user (a browser for a
// link) go without the ones set here, so that they start as they would from the desktop.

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
// process tree, and the results show about 0.1 s sooner (bench/window/run has both rows).
constexpr std::array engine_variables{
    EngineVariable{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
};

std::vector<std::string>& set_here()
{
    static std::vector<std::string> names;
    return names;
}

}  // namespace

void set_engine_environment()
{
    for (const EngineVariable& variable : engine_variables) {
        if (g_getenv(variable.name) != nullptr) continue;  // the user's own choice stands
        g_setenv(variable.name, variable.value, TRUE);
        if (std::find(set_here().begin(), set_here().end(), variable.name) == set_here().end())
            set_here().emplace_back(variable.name);
    }
}

const std::vector<std::string>& engine_environment_set()
{
    return set_here();
}

}  // namespace kestrova::platform::gtk
