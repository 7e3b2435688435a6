// The native end of the bridge for the page test of the WebView2 transport (webview_bridge.test.mjs):
// prints, as one JSON line, the scripts a WebView2 shell injects (the bridge with a proof made for
// this run, then the link hook) and the application origin; then answers each message read from
// standard input, one JSON line {"source", "text"} each, with one JSON line {"reply", "opened"}:
// the core's reply envelope and the addresses the opener was handed.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/bridge_proof.hpp"
#include "core/bridge_protocol.hpp"
#include "core/scripts.hpp"

int main()
{
    constexpr std::string_view origin = "http://kestrova.localhost";
    auto proof = kestrova::new_bridge_proof();
    if (!proof.ok()) {
        std::cerr << proof.error() << '\n';
        return 1;
    }
    std::cout << nlohmann::json{{"bridge", kestrova::channel_bridge_script("webview", proof.value())},
                                {"hook", kestrova::link_click_hook_script()},
                                {"origin", origin}}
                     .dump()
              << std::endl;
    const kestrova::BridgeEndpoint endpoint{.proof = proof.value(), .origin = origin, .window_label = "main"};
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto message = nlohmann::json::parse(line, nullptr, false);
        if (!message.is_object()) return 2;
        std::vector<std::string> opened;
        const kestrova::Opener opener = [&opened](std::string_view url) -> kestrova::Result<kestrova::Done> {
            opened.emplace_back(url);
            return kestrova::Done{};
        };
        const std::string source = message.value("source", "");
        const std::string reply = kestrova::answer_message(endpoint, {.address = source, .top_frame = true},
                                                           message.value("text", ""), opener);
        std::cout << nlohmann::json{{"reply", reply}, {"opened", opened}}.dump() << std::endl;
    }
    return 0;
}
