// Process entry: hands the compiled-in context to the window shell and runs it.
#include <array>
#include <string_view>

#include "core/assets.hpp"
#include "core/links.hpp"
#include "core/settings.hpp"
#include "core/window_icon.hpp"
#include "platform/shell.hpp"

int main()
{
    const std::array<std::string_view, 1> hook_scripts{kestrova::link_click_hook_script()};
    const kestrova::platform::ShellContext context{
        .settings = kestrova::app_settings(),
        .assets = kestrova::embedded_assets(),
        .hook_scripts = hook_scripts,
        .window_icon_rgba = kestrova::window_icon_rgba,
        .window_icon_size = kestrova::window_icon_size,
    };
    return kestrova::platform::run(context);
}
