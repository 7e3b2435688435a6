#include "core/links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

const std::string refusal =
    R"(Scoped command argument at position 0 was found, but failed regex validation ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

TEST(Links, ValidationPatternTable)
{
    struct Case {
        std::string url;
        bool openable;
    };
    const std::vector<Case> cases{
        {"https://www.kestrova.com/silver-ira-guide/", true},
        {"http://example.com", true},
        {"https://a", false},  // a word character and at least one more character
        {"https://ab", true},
        {"mailto:a", false},
        {"mailto:ab", true},
        {"mailto:a@example.com", true},
        {"mailto:@example.com", false},
        {"tel:+15551234567", false},
        {"tel:15551234567", true},
        {"https://[::1]:8080/", false},  // an IPv6 literal starts with a non-word character
        {"HTTPS://example.com", false},  // the hook passes resolved hrefs, whose scheme is lower case
        {"https://überbank.example/", true},
        {"https://例え.jp/", true},
        {"https://пример.рф/", true},
        {"https://e\u0301x", true},  // a combining mark is a word character
        {"https://\u00b2x", false},  // a superscript digit is not
        {"https://_x", true},        // connector punctuation is
        {"https://a\n", false},      // "." never matches a line feed
        {"https://a\nb", false},
        {"https://a\rb", true},          // but does match a carriage return
        {"https://ab\nanything", true},  // matched at the start only
        {"ftp://example.com", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        // With a host, "file://" is followed by a word character, as the open schemes are.
        {"file://localhost/etc/passwd", false},
        {"file://host/share/x", false},
        {"file://ab", false},
        {"FILE://localhost/etc/passwd", false},
        {" https://example.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_openable(c.url), c.openable);
    }
}

TEST(Links, OpenCommandHandsMatchingAddressesToTheOpener)
{
    std::vector<std::string> opened;
    std::optional<std::string> failure;
    const Opener opener = [&](std::string_view url) -> Result<Done> {
        opened.emplace_back(url);
        if (failure) return Error{*failure};
        return Done{};
    };
    auto open = [&](const std::string& args) { return open_link(Payload{args}, opener); };

    Reply reply = open(R"({"path":"https://www.kestrova.com/silver-ira-guide/"})");
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(text_of(reply), "null");
    EXPECT_EQ(opened, std::vector<std::string>{"https://www.kestrova.com/silver-ira-guide/"});

    reply = open(R"({"path":"tel:+15551234567"})");
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(text_of(reply), refusal);
    EXPECT_EQ(opened.size(), 1u);

    failure = "Operation not supported (code 15)";
    reply = open(R"({"path":"mailto:someone@example.com"})");
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(text_of(reply), "Scoped shell IO error: Operation not supported (code 15)");
    EXPECT_EQ(opened.size(), 2u);
}

TEST(Links, OpenCommandArgumentErrors)
{
    int calls = 0;
    const Opener opener = [&](std::string_view) -> Result<Done> {
        ++calls;
        return Done{};
    };
    const std::string frame = "invalid args `path` for command `open`: ";
    struct Case {
        Payload payload;
        std::string text;
    };
    const std::vector<Case> cases{
        {std::string("{}"), frame + "command open missing required key path"},
        {std::string("[]"), frame + "command open missing required key path"},
        {std::string("{\"path\":"), frame + "command open missing required key path"},
        {std::string(R"({"path":42})"), frame + "invalid type: integer 42, expected a string"},
        {std::string(R"({"path":["https://a.example"]})"), frame + "invalid type: array, expected a string"},
        {std::string(R"({"path":"https://example.com","with":"firefox"})"),
         "invalid args `with` for command `open`: opening with a named program is not supported"},
        {RawBytes{1, 2, 3},
         frame + "command open expected a value for key path but the IPC call used a bytes payload"},
    };
    for (const auto& c : cases) {
        const Reply reply = open_link(c.payload, opener);
        EXPECT_FALSE(reply.ok());
        EXPECT_EQ(text_of(reply), c.text);
    }
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace kestrova
