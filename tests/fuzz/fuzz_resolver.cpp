// Every request to the application origin is answered with one of the page files: 200, a known
// content type, and a body that is one of the stored files (the document served as lossy UTF-8).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/assets.hpp"

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

constexpr std::string_view origin = "kestrova://app";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::vector<std::uint8_t>> bodies = [] {
        std::vector<std::vector<std::uint8_t>> all;
        for (const auto& asset : kestrova::embedded_assets().assets) {
            all.push_back(kestrova::resolve_request(kestrova::embedded_assets(),
                                                    std::string(origin) + std::string(asset.key), origin)
                              .body);
        }
        return all;
    }();
    const std::string tail(reinterpret_cast<const char*>(data), size);
    for (const std::string& url : {std::string(origin) + tail, std::string(origin) + "/" + tail}) {
        const kestrova::Response response =
            kestrova::resolve_request(kestrova::embedded_assets(), url, origin);
        check(response.status == 200);
        const std::string& type = response.content_type;
        check(type == "text/html" || type == "text/css" || type == "text/javascript");
        check(response.headers.size() == 1);
        check(response.headers[0].value == origin);
        bool known = false;
        for (const auto& body : bodies) known = known || body == response.body;
        check(known);
    }
    return 0;
}
