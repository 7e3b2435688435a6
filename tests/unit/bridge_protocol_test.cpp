/*
 * Sends whole bridge messages through answer_message and compares the JSON envelope that comes
 * back, then checks the proof generator and the scripts filled from the core's names. message()
 * joins the lines of a call, and answer() runs the text with an opener that records URLs instead
 * of opening them. A refusal therefore has two halves to check: the error text, and an empty list
 * of opened URLs. The proof, endpoint and default sender are shared constants, so a test that
 * needs a bad caller passes its own proof or sender instead of changing them.
 */
#include "core/bridge_protocol.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/bridge_proof.hpp"
#include "core/scripts.hpp"

namespace kestrova {
namespace {

using namespace std::string_literals;

// Same shape as a generated proof, 64 lower-case hex digits, so the search for hex runs in the
// scripts test would find it if it got into the page's script.
const std::string proof(64, 'c');
// Must stay below proof: constants in one file are initialised in the order they are written, and
// this one reads it.
const BridgeEndpoint endpoint{.proof = proof, .origin = "kestrova://app", .window_label = "main"};
const Sender our_page{.address = "kestrova://app/index.html", .top_frame = true};

// The lines are proof, id, command name, kind and arguments, in that order. The name is passed
// with its JSON quotes so that a test can send a broken literal. For example, id "1" with "{}"
// gives the proof, then 1, then "nope", then json, then {}.
std::string message(std::string_view with_proof, std::string_view literal, std::string_view kind,
                    std::string_view arguments, std::string_view id = "7")
{
    return std::string(with_proof) + "\n" + std::string(id) + "\n" + std::string(literal) + "\n" +
           std::string(kind) + "\n" + std::string(arguments);
}

// Keeps the side effect beside the reply, because a correct error text alone would not show that
// nothing was opened.
struct Answer {
    nlohmann::json envelope;
    std::vector<std::string> opened;
};

// Parsing throws when the reply is not JSON, which fails the test that called it. Tests that care
// about the exact bytes of the envelope call answer_message directly.
Answer answer(const std::string& text, const Sender& sender = our_page)
{
    Answer out;
    // Holds out by reference, so this opener may only be used until the function returns.
    const Opener opener = [&out](std::string_view url) -> Result<Done> {
        out.opened.emplace_back(url);
        return Done{};
    };
    out.envelope = nlohmann::json::parse(answer_message(endpoint, sender, text, opener));
    return out;
}

const std::string open_args = R"({"path":"https://www.kestrova.com/silver-ira-guide/"})";
const std::string not_allowed = "Command plugin:shell|open not allowed by ACL";

TEST(BridgeProtocol, AnswersACallWithItsIdInTheEnvelope)
{
    const Opener none = [](std::string_view) -> Result<Done> { return Done{}; };
    // Compared as raw text, so the order of the keys and the escaping count too. The command's
    // result is itself JSON carried in a string, hence the escaped inner quotes, and the id sent
    // as the text 41 comes back as a number.
    EXPECT_EQ(answer_message(endpoint, our_page,
                             message(proof, R"("calculate_roi")", "json", R"({"input":[1,1,1,0,0,0]})", "41"),
                             none),
              R"({"id":41,"ok":true,"text":"{\"ounces_owned\":1,\"future_value\":1,\"total_roi\":0,)"
              R"(\"inflation_adjusted_roi\":0,\"net_profit\":0}"})");
    EXPECT_EQ(answer_message(endpoint, our_page, message(proof, R"("nope")", "json", "{}", "1"), none),
              R"({"id":1,"ok":false,"text":"Command nope not found"})");
}

TEST(BridgeProtocol, OnlyOurTopFrameWithTheProofIsOwnContent)
{
    struct Case {
        std::string label;
        std::string proof;
        Sender sender;
        bool own;
    };
    const std::vector<Case> cases{
        {"our page", proof, our_page, true},
        {"the origin itself", proof, {"kestrova://app", true}, true},
        {"a guessed proof", std::string(64, 'd'), our_page, false},
        {"no proof", "", our_page, false},
        {"the proof with more after a NUL", proof + "\0x"s, our_page, false},
        {"the proof cut short", proof.substr(0, 63), our_page, false},
        // A comparison that skips one end of the text lets these through.
        {"the proof with its last character changed", proof.substr(0, 63) + "d", our_page, false},
        {"the proof with its first character changed", "d" + proof.substr(1), our_page, false},
        {"a frame", proof, {"kestrova://app/index.html", false}, false},
        {"another origin", proof, {"https://example.com/index.html", true}, false},
        {"an origin that starts like ours", proof, {"kestrova://app.example.com/", true}, false},
        {"no address", proof, {"", true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Answer got = answer(message(c.proof, R"("plugin:shell|open")", "json", open_args), c.sender);
        EXPECT_EQ(got.envelope["ok"], c.own);
        // An opened link has no result, which the envelope carries as the four-letter string
        // "null", not as a JSON null.
        EXPECT_EQ(got.envelope["text"], c.own ? "null" : not_allowed);
        EXPECT_EQ(got.opened.size(), c.own ? 1u : 0u);
    }
    // The application's own command needs no permission, from anyone.
    const Answer roi =
        answer(message("", R"("calculate_roi")", "json", R"({"input":[1,1,1,0,0,0]})"), {"", false});
    // This caller has no proof, no address and is not the top frame, so it fails each of the three
    // checks at once and is still answered.
    EXPECT_EQ(roi.envelope["ok"], true);
}

TEST(BridgeProtocol, NamesAndArgumentsThatAreNotCleanTextAreRefused)
{
    struct Case {
        std::string literal;
        std::string arguments;
        std::string text;
    };
    const std::vector<Case> cases{
        // A command name ends nowhere but at its closing quote, and is shown as the page wrote it.
        {R"("plugin:shell|open\u0000x")", open_args, R"(Command plugin:shell|open\u0000x not found)"},
        {R"("plugin:shell|open\ud800")", open_args, R"(Command plugin:shell|open\ud800 not found)"},
        {R"("calculate_roi\u0000x")", R"({"input":[1,1,1,0,0,0]})",
         R"(Command calculate_roi\u0000x not found)"},
        {R"("calculate_roi\u0000")", R"({"input":[1,1,1,0,0,0]})",
         R"(Command calculate_roi\u0000 not found)"},
        {"\"calculate_roi\0\""s, R"({"input":[1,1,1,0,0,0]})", R"(Command calculate_roi\u0000 not found)"},
        {"\"calculate_roi\xff\"", R"({"input":[1,1,1,0,0,0]})", R"(Command calculate_roi\xff not found)"},
        // JSON arguments end at their end, not at a NUL.
        {R"("plugin:shell|open")", open_args + "\0garbage"s,
         "invalid args `path` for command `open`: the arguments hold a NUL character"},
        {R"("calculate_roi")", R"({"input":[1,1,1,0,0,0]})"s + "\0garbage"s,
         "invalid args `input` for command `calculate_roi`: the arguments hold a NUL character"},
        {R"("plugin:shell|open")", "{\"path\":\"https://example.com/\xc0\xaf\"}",
         "invalid args `path` for command `open`: the arguments are not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        const Answer got = answer(message(proof, c.literal, "json", c.arguments));
        EXPECT_EQ(got.envelope["ok"], false);
        EXPECT_EQ(got.envelope["text"], c.text);
        EXPECT_TRUE(got.opened.empty());
    }
}

TEST(BridgeProtocol, RawBytesArriveAsBase64)
{
    // "ht" as bytes: the open command takes no bytes, and says so.
    const Answer got = answer(message(proof, R"("plugin:shell|open")", "bytes", "aHQ="));
    // aHQ= is well-formed, so the message is accepted and the refusal comes from the command,
    // which wants a value for path.
    EXPECT_EQ(
        got.envelope["text"],
        "invalid args `path` for command `open`: command open expected a value for key path but the IPC "
        "call used a bytes payload");
    // In turn: padding left out, padding in the middle, a single digit whose 6 bits cannot fill a
    // byte, a character outside the alphabet, and padding in front. These fail while the message
    // is read, so the reply is the general one, though it keeps id 7.
    for (const std::string bad : {"aHQ", "aH=Q", "a===", "aHQ*", "=aHQ"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(answer(message(proof, R"("plugin:shell|open")", "bytes", bad)).envelope,
                  nlohmann::json::parse(R"({"id":7,"ok":false,"text":"Invalid bridge message"})"));
    }
}

TEST(BridgeProtocol, MessagesThatCannotBeReadGetAnErrorEnvelope)
{
    const std::string call = R"("calculate_roi")";
    const std::string args = R"({"input":[1,1,1,0,0,0]})";
    // The second value is the id expected in the reply. An unusable id gives null, and here that
    // covers an empty one, a letter, sixteen digits and a leading zero. A message with too few
    // lines also gets null, even though its id line reads 7. Once the id is good, a later error
    // such as an unknown kind still carries it, so the caller can tell which call failed.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "null"},
        {proof + "\n7\n" + call + "\njson", "null"},  // no arguments line
        {message(proof, call, "json", args, ""), "null"},
        {message(proof, call, "json", args, "x7"), "null"},
        {message(proof, call, "json", args, "1234567890123456"), "null"},
        {message(proof, call, "json", args, "07"), "null"},
        {message(proof, call, "text", args), "7"},
        {message(proof, "calculate_roi", "json", args), "7"},  // the name must be a JSON string
    };
    for (const auto& [text, id] : cases) {
        SCOPED_TRACE(text);
        const Answer got = answer(text);
        // The id is pasted in without quotes, so null becomes a JSON null and 7 a number.
        EXPECT_EQ(got.envelope, nlohmann::json::parse(R"({"id":)" + id +
                                                      R"(,"ok":false,"text":"Invalid bridge message"})"));
    }
}

TEST(BridgeProof, Is256RandomBitsAsHex)
{
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const auto made = new_bridge_proof();
        ASSERT_TRUE(made.ok()) << made.error();
        // regex_match has to cover the whole text, so this also fixes the length: 64 digits of 4
        // bits each make 256 bits.
        EXPECT_TRUE(std::regex_match(made.value(), std::regex("[0-9a-f]{64}"))) << made.value();
        seen.insert(made.value());
    }
    // A set drops duplicates, so eight entries means that no two of the proofs were equal.
    EXPECT_EQ(seen.size(), 8u);
}

TEST(Scripts, AreFilledFromTheCoresNames)
{
    // A name between @ signs that is still in the finished script means a placeholder was never
    // filled.
    const std::regex placeholder("@[A-Z_]+@");
    const std::regex hex_run("[0-9a-f]{64}");
    const std::string channel = channel_bridge_script("kestrova", proof);
    const std::string page = page_bridge_script();
    const std::string hook = link_click_hook_script();
    for (const std::string* script : {&channel, &page, &hook}) {
        EXPECT_FALSE(std::regex_search(*script, placeholder)) << *script;
        // Searches for the quoted literal, because the names have to appear in the script as
        // JavaScript strings.
        EXPECT_NE(script->find(js_string(invoke_function)), std::string::npos);
    }
    for (const std::string* script : {&channel, &page}) {
        EXPECT_NE(script->find(js_string(call_event)), std::string::npos);
        EXPECT_NE(script->find(js_string(reply_event)), std::string::npos);
    }
    // Only the copy for the channel's own world knows the channel and the proof.
    EXPECT_NE(channel.find(js_string(proof)), std::string::npos);
    // Looks for any run of 64 hex digits and not just this proof, so a proof from another source
    // would be caught as well.
    EXPECT_FALSE(std::regex_search(page, hex_run));
    EXPECT_NE(hook.find(js_string("plugin:shell|open")), std::string::npos);
}

TEST(Scripts, StringLiteralsHoldAnyText)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain", R"("plain")"},
        {R"(a"b\c)", R"("a\"b\\c")"},
        {"line\nend\0"s, R"("line\u000aend\u0000")"},
        {"</script><!--", R"("\u003c/script\u003e\u003c!--")"},
        {"é", "\"é\""},
    };
    for (const auto& [text, literal] : cases) EXPECT_EQ(js_string(text), literal);
}

}  // namespace
}  // namespace kestrova
