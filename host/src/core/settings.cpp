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
            .engine_arguments = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                                "--autoplay-policy=no-user-gesture-required",
        },
};

}  // namespace

const AppSettings& app_settings()
{
    return settings;
}

}  // namespace kestrova
