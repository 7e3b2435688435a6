#include "core/settings.hpp"

namespace kestrova {

namespace {

constexpr AppSettings settings{
    .identity =
        {
            .product_name = "Kestrova",
            .identifier = "com.varnholt.kestrova",
        },
    .window =
        {
            .label = "main",
            .document = "index.html",
            .title = "Kestrova",
            .inner_size = {1200, 900},
            .min_inner_size = {800, 600},
            .max_inner_size = std::nullopt,
        },
    .web_view =
        {
            .engine_features_off = "msWebOOUI,msPdfOOUI,msSmartScreenProtection",
        },
};

}  // namespace

const AppSettings& app_settings()
{
    return settings;
}

std::string engine_arguments(const WebViewSettings& settings)
{
    std::string arguments = "--disable-features=" + std::string(settings.engine_features_off);
    if (settings.autoplay_without_gesture) arguments += " --autoplay-policy=no-user-gesture-required";
    return arguments;
}

}  // namespace kestrova
