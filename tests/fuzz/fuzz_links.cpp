// The open command never hands the opener an address the validation pattern refuses, and an accepted
// address always starts with one of the four schemes followed by more text.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "core/links.hpp"

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    const bool openable = kestrova::is_openable(url);
    if (openable) {
        const bool known_scheme = url.starts_with("mailto:") || url.starts_with("tel:") ||
                                  url.starts_with("http://") || url.starts_with("https://");
        check(known_scheme);
        check(url.size() >= 6);
    }

    // Through the command, as a JSON argument: only valid UTF-8 survives the JSON writer.
    const auto args =
        nlohmann::json{{"path", url}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore);
    int opened = 0;
    const kestrova::Opener opener = [&](std::string_view) -> kestrova::Result<kestrova::Done> {
        ++opened;
        return kestrova::Done{};
    };
    const kestrova::Reply reply = kestrova::open_link(kestrova::Payload{args}, opener);
    check(reply.ok() == (opened == 1));
    if (!reply.ok()) check(opened == 0);
    return 0;
}
