#include "core/remote_waits.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova {
namespace {

TEST(RemoteWaits, WaitsOnlyForHostsOfOtherOrigins)
{
    struct Case {
        std::string url;
        std::optional<std::string> host;
    };
    const std::vector<Case> cases{
        {"kestrova://app/index.html", std::nullopt},
        {"kestrova://app", std::nullopt},
        {"kestrova://app.example.com/x", "app.example.com"},  // starts like our origin, is not it
        {"https://cdn.jsdelivr.net/npm/chart.js@4.4.1/dist/chart.umd.min.js", "cdn.jsdelivr.net"},
        {"https://fonts.gstatic.com", "fonts.gstatic.com"},
        {"https://user:secret@example.com:8443/a?b#c", "example.com"},
        {"http://10.0.0.1:3128/", "10.0.0.1"},
        {"https://[::1]:8080/", "[::1]"},
        {"https://[::1/", std::nullopt},
        {"data:text/css,body{}", std::nullopt},
        {"file:///etc/hosts", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(waited_host(c.url, "kestrova://app"), c.host);
    }
}

TEST(RemoteWaits, GivesUpOnlyWhileTheDocumentIsStillParsingWithRequestsOpen)
{
    EXPECT_TRUE(gives_up_waiting("loading", 1));
    EXPECT_TRUE(gives_up_waiting("loading", 3));
    EXPECT_FALSE(gives_up_waiting("loading", 0));
    EXPECT_FALSE(gives_up_waiting("interactive", 2));
    EXPECT_FALSE(gives_up_waiting("complete", 2));
    EXPECT_FALSE(gives_up_waiting("", 2));
}

TEST(RemoteWaits, BlockingRulesNameEachHostOrElseEveryOtherOrigin)
{
    EXPECT_EQ(blocking_rules({}), "[]");
    EXPECT_EQ(blocking_rules({"cdn.jsdelivr.net", "fonts-1.example"}),
              R"([{"trigger":{"url-filter":"^[a-z]+://cdn\\.jsdelivr\\.net[:/]"},"action":{"type":"block"}},)"
              R"({"trigger":{"url-filter":"^[a-z]+://fonts-1\\.example[:/]"},"action":{"type":"block"}}])");
    // A host that cannot be spelt as a pattern (an IPv6 literal, anything with a quote) blocks all.
    for (const std::string host : {"[::1]", "a\"b", "a/b"}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(blocking_rules({host}),
                  R"([{"trigger":{"url-filter":"^[a-z]+://"},"action":{"type":"block"}}])");
    }
}

// WebView2's shell answers requests to the blocked hosts itself: by host, never our own origin.
TEST(RemoteWaits, BlockedRequestsAreThoseOfTheBlockedHosts)
{
    const std::set<std::string> blocked = {"cdn.jsdelivr.net"};
    EXPECT_TRUE(is_blocked("https://cdn.jsdelivr.net/npm/chart.js", "http://kestrova.localhost", blocked));
    EXPECT_TRUE(is_blocked("https://user@cdn.jsdelivr.net:443/x", "http://kestrova.localhost", blocked));
    EXPECT_FALSE(is_blocked("https://fonts.googleapis.com/css2", "http://kestrova.localhost", blocked));
    EXPECT_FALSE(is_blocked("https://cdn.jsdelivr.net.example.com/", "http://kestrova.localhost", blocked));
    EXPECT_FALSE(is_blocked("http://kestrova.localhost/index.html", "http://kestrova.localhost",
                            {"kestrova.localhost"}));
}

}  // namespace
}  // namespace kestrova
