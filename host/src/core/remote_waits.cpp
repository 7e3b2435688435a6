#include "core/remote_waits.hpp"

#include "core/bridge_protocol.hpp"

namespace kestrova {

namespace {

bool is_ascii_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A host name as the filter patterns spell it; empty when it has other characters than those of
// a name or an IPv4 address.
std::string host_pattern(std::string_view host)
{
    std::string pattern;
    for (const char c : host) {
        if (c == '.') {
            // Four backslashes here put two in the JSON text, which decodes to one, so the filter
            // matches a literal dot.
            pattern += "\\\\.";
        } else if (is_ascii_alnum(c) || c == '-') {
            pattern += c;
        } else {
            // One other character, such as the bracket of an IPv6 host, empties the whole pattern,
            // and blocking_rules then falls back to its wider filter.
            return {};
        }
    }
    return pattern;
}

}  // namespace

std::optional<std::string> waited_host(std::string_view url, std::string_view origin)
{
    if (is_on_origin(url, origin)) return std::nullopt;
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    std::string_view authority = url.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The brackets stay, and the colons inside them are not mistaken for a port separator.
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host.empty()) return std::nullopt;
    return std::string(host);
}

bool gives_up_waiting(std::string_view ready_state, std::size_t open_requests)
{
    return ready_state == "loading" && open_requests > 0;
}

bool is_blocked(std::string_view url, std::string_view origin, const std::set<std::string>& blocked)
{
    const auto host = waited_host(url, origin);
    return host && blocked.count(*host) != 0;
}

std::string blocking_rules(const std::set<std::string>& hosts)
{
    std::string rules = "[";
    for (const std::string& host : hosts) {
        const std::string pattern = host_pattern(host);
        // The closing [:/] marks the end of the host, so a rule for a.b does not also match a.bc.
        const std::string filter = pattern.empty() ? "^[a-z]+://" : "^[a-z]+://" + pattern + "[:/]";
        if (rules.size() > 1) rules += ",";
        rules += R"({"trigger":{"url-filter":")" + filter + R"("},"action":{"type":"block"}})";
    }
    return rules + "]";
}

}  // namespace kestrova
