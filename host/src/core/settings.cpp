#include "core/settings.hpp"

namespace kestrova {

namespace {

constexpr AppSettings settings{
    .identity =
        {
            .product_name = "Kestrova",
            .version = "1.0.0",
            .identifier = "com.varnholt.kestrova",
            .company = "Varnholt",
            .homepage = "https://www.kestrova.com/",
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
    .page =
        {
            .global_api_name = "__KESTROVA__",
            .internal_invoke_name = "__kestrova_invoke",
        },
};

}  // namespace

const AppSettings& app_settings()
{
    return settings;
}

}  // namespace kestrova
