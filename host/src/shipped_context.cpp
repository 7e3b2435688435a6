/*
 * Gathers the embedded data into one function-local static, built on the first call and returned
 * by reference to each caller.
 */
#include "shipped_context.hpp"

#include <array>
#include <string>
#include <string_view>

#include "core/assets.hpp"
#include "core/scripts.hpp"
#include "core/settings.hpp"
#include "core/window_icon.hpp"

namespace kestrova {

const platform::ShellContext& shipped_context()
{
    // Static and declared before the array: its string_view points into this string's characters,
    // so the string must outlive it.
    static const std::string link_hook = link_click_hook_script();
    static const std::array<std::string_view, 1> hook_scripts{link_hook};
    static const platform::ShellContext context{
        .settings = app_settings(),
        .assets = embedded_assets(),
        .hook_scripts = hook_scripts,
        .window_icon_rgba = window_icon_rgba,
        .window_icon_size = window_icon_size,
    };
    return context;
}

}  // namespace kestrova
