/*
 * Hands out the compiled-in settings and builds the web engine's start arguments from them.
 */
#include "core/settings.hpp"

namespace kestrova {

const AppSettings& app_settings()
{
    return compiled_settings;
}

std::string engine_arguments(const WebViewSettings& settings)
{
    std::string arguments = "--disable-features=" + std::string(settings.engine_features_off);
    // The leading space separates this switch from the feature list.
    if (settings.autoplay_without_gesture) arguments += " --autoplay-policy=no-user-gesture-required";
    return arguments;
}

}  // namespace kestrova
