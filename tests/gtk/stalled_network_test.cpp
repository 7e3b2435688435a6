// The page on a network that never answers: every request to another origin goes through a
// proxy on this machine that accepts connections and then says nothing (a dead proxy, a captive
// portal). The window must not stay blank: the page shows as it does with its remote resources
// unreachable, and the calculator works.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "window_session.hpp"

namespace kestrova::window_test {
namespace {

using namespace std::chrono_literals;

// Without the shell's bound the engine waited here for well over a minute; with it the results
// show a few seconds after the start. This limit only has to tell the two apart on a busy machine.
constexpr auto results_limit = 20s;

// Accepts every connection on a loopback port and keeps it open without a byte in answer.
class SilentServer {
   public:
    SilentServer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 64) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) return;  // the listener was shut down
                held_.push_back(connection);
                ++accepted_;
            }
        });
    }
    ~SilentServer()
    {
        if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        for (const int connection : held_) close(connection);
        if (listener_ >= 0) close(listener_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return port_; }
    int accepted() const { return accepted_; }

   private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<int> held_;  // only the accepting thread touches it until it has been joined
    std::atomic<int> accepted_ = 0;
};

SilentServer* silent_server = nullptr;

TEST(StalledNetwork, TheResultsShowWithoutWaitingForTheNetwork)
{
    // The remote requests really did go to the silent proxy.
    EXPECT_GT(silent_server->accepted(), 0);
    const double seconds = std::chrono::duration<double>(time_to_load()).count();
    RecordProperty("seconds_to_loaded", std::to_string(seconds));
    std::printf("page loaded %.2f s after the web view was created\n", seconds);
    EXPECT_LT(time_to_load(), results_limit);
    EXPECT_TRUE(pump_until(
        [] {
            return page("return document.querySelector('#futureValue').textContent;") == R"("$35,513.50")";
        },
        10s));
}

TEST(StalledNetwork, ThePageIsTheOneForAnUnreachableNetwork)
{
    // The same document, its remote sheets and chart script still in the head, none of them loaded.
    EXPECT_EQ(page("return location.href;"), R"("kestrova://app/index.html")");
    EXPECT_EQ(page("return [...document.querySelectorAll('link[rel=stylesheet]')]"
                   ".filter(l => l.href.startsWith('https://')).map(l => l.sheet === null);"),
              "[true,true,true]");
    EXPECT_EQ(
        page("return [document.querySelector('head script[src^=\"https://\"]') !== null, typeof Chart];"),
        R"([true,"undefined"])");
    // The page's own sheet applies.
    EXPECT_EQ(page("return getComputedStyle(document.body).backgroundColor;"), "\"rgb(245, 247, 251)\"");
}

TEST(StalledNetwork, TheCalculatorWorks)
{
    page(
        "const field = document.getElementById('initialInvestment'); field.value = '20000';"
        " field.dispatchEvent(new Event('input')); return true;");
    EXPECT_TRUE(pump_until(
        [] {
            return page("return document.querySelector('#futureValue').textContent;") == R"("$71,027.00")";
        },
        10s));
}

}  // namespace
}  // namespace kestrova::window_test

int main(int argc, char** argv)
{
    using namespace kestrova::window_test;
    SilentServer server;
    if (server.port() == 0) {
        std::fprintf(stderr, "no loopback port for the silent proxy\n");
        return 1;
    }
    silent_server = &server;
    return run_tests_in_window(
        argc, argv,
        {.opener = {}, .view_created = [](GtkWindow*, WebKitWebView* view) {
             const std::string proxy = "http://127.0.0.1:" + std::to_string(silent_server->port());
             WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
             webkit_website_data_manager_set_network_proxy_settings(
                 webkit_web_view_get_website_data_manager(view), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
             webkit_network_proxy_settings_free(settings);
         }});
}
