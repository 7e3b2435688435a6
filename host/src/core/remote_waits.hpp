#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// A bound on how long the page waits for other origins. The page's remote style sheets block its
// rendering and its remote script blocks its parsing, and a web engine waits on a request that is
// never answered (a captive portal, a dead proxy) for well over a minute: all that time the window
// stays blank. So, when the document is still loading a while after it started and requests to
// other hosts are still open, those hosts are blocked for the rest of the run and the page is
// loaded again: it then shows as it does with those hosts unreachable. The shell only watches the
// requests and applies the rules.
namespace kestrova {

// How long after a load starts the page may still be waiting on other hosts.
inline constexpr unsigned remote_wait_limit_ms = 2500;

// The host a request waits on, when it goes to another origin than ours; nothing for our own
// origin or an address without a host.
std::optional<std::string> waited_host(std::string_view url, std::string_view origin);

// At the limit: whether the hosts still open are blocked and the page loaded again. Only while the
// document is still parsing (ready state "loading"): then something in its head holds it back.
bool gives_up_waiting(std::string_view ready_state, std::size_t open_requests);

// Whether a request goes to one of the blocked hosts. WebView2 has no content blocker: its shell
// answers each such request itself with the error response below, so that it fails at once, as a
// request to an unreachable host does.
bool is_blocked(std::string_view url, std::string_view origin, const std::set<std::string>& blocked);
inline constexpr int blocked_response_status = 503;
inline constexpr std::string_view blocked_response_reason = "Service Unavailable";

// Content-blocker rules (JSON, the engine's filter format) that block every request to the given
// hosts, or to every other origin when a host cannot be spelt as a pattern.
std::string blocking_rules(const std::set<std::string>& hosts);

}  // namespace kestrova
