/*
 * Calls dispatch directly, without the message format, and compares the reply text and the URLs
 * handed to the opener. The first test runs a table of callers and commands, and its rows together
 * fix the order in which dispatch refuses things. The other two walk the permission table and the
 * command table, which are tied together by command name: a checked command without a grant fails
 * here, while a grant without a command is allowed. A new grant also has to be entered in the
 * expected counts.
 */
#include "core/bridge.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/permissions.hpp"

namespace kestrova {
namespace {

using namespace std::string_literals;

struct Recorder {
    std::vector<std::string> opened;
    // The returned function keeps a pointer to this Recorder, so the Recorder must outlive it and
    // must not be moved meanwhile.
    Opener opener()
    {
        return [this](std::string_view url) -> Result<Done> {
            opened.emplace_back(url);
            return Done{};
        };
    }
};

// The defaults describe the one kind of caller that holds grants, local content in the window
// "main", so a test names only what differs from it.
Reply call(std::string_view command, const std::string& args, Recorder& recorder,
           std::string_view label = "main", bool local = true)
{
    const Payload payload{args};
    return dispatch({command, payload, label, local}, recorder.opener());
}

TEST(Bridge, RoutesCommandsAndChecksThePermissionTable)
{
    const std::string open_args = R"({"path":"https://www.kestrova.com/silver-ira-guide/"})";
    struct Case {
        std::string command;
        std::string args;
        std::string label;
        bool local;
        bool ok;
        std::string text;
    };
    // The rows show the order of the checks. An unclean name is "not found" even with the plugin:
    // prefix, so it is tested before permission. A remote caller with a NUL in its arguments gets
    // the ACL error, so permission comes before the arguments. Without the prefix an unknown name
    // is "not found", and with it an ungranted name is "not allowed". Names and labels are
    // case-sensitive, as OPEN and Main show. The bytes ed a0 80 would encode a surrogate, which
    // UTF-8 forbids, so they are shown one by one.
    const std::vector<Case> cases{
        // the application's own command needs no permission entry, from any caller
        {"calculate_roi", R"({"input":[1,1,1,0,0,0]})", "main", true, true,
         R"({"ounces_owned":1,"future_value":1,"total_roi":0,"inflation_adjusted_roi":0,"net_profit":0})"},
        {"calculate_roi", R"({"input":[0,1,1,0,0,0]})", "main", true, false,
         "Please enter valid positive values for all required fields"},
        {"Calculate_roi", "{}", "main", true, false, "Command Calculate_roi not found"},
        {"nope", "{}", "main", true, false, "Command nope not found"},
        {"", "{}", "main", true, false, "Command  not found"},
        // granted and implemented
        {"plugin:shell|open", open_args, "main", true, true, "null"},
        // granted but not implemented by this shell
        {"plugin:webview|toggle_devtools", "{}", "main", true, false,
         "Command plugin:webview|toggle_devtools not found"},
        {"plugin:window|title", "{}", "main", true, false, "Command plugin:window|title not found"},
        // not in the table
        {"plugin:window|set_title", R"({"value":"x"})", "main", true, false,
         "Command plugin:window|set_title not allowed by ACL"},
        {"plugin:shell|execute", "{}", "main", true, false,
         "Command plugin:shell|execute not allowed by ACL"},
        {"plugin:shell|OPEN", open_args, "main", true, false, "Command plugin:shell|OPEN not allowed by ACL"},
        // a name that is not clean text is no command, and the error shows all of it
        {"plugin:shell|open\0x"s, open_args, "main", true, false,
         R"(Command plugin:shell|open\u0000x not found)"},
        {"calculate_roi\0"s, R"({"input":[1,1,1,0,0,0]})", "main", true, false,
         R"(Command calculate_roi\u0000 not found)"},
        {"plugin:shell|open\xed\xa0\x80", open_args, "main", true, false,
         R"(Command plugin:shell|open\xed\xa0\x80 not found)"},
        // arguments that are not clean text: refused before the command reads them
        {"plugin:shell|open", open_args + "\0x"s, "main", true, false,
         "invalid args `path` for command `open`: the arguments hold a NUL character"},
        {"calculate_roi", "{\"input\":[1,1,1,0,0,0]}\xff", "main", true, false,
         "invalid args `input` for command `calculate_roi`: the arguments are not valid UTF-8"},
        {"plugin:shell|open", open_args + "\0x"s, "main", false, false,
         "Command plugin:shell|open not allowed by ACL"},
        // remote content and other windows are refused even for granted commands
        {"plugin:shell|open", open_args, "main", false, false,
         "Command plugin:shell|open not allowed by ACL"},
        {"plugin:window|title", "{}", "main", false, false, "Command plugin:window|title not allowed by ACL"},
        {"plugin:shell|open", open_args, "other", true, false,
         "Command plugin:shell|open not allowed by ACL"},
        {"plugin:shell|open", open_args, "Main", true, false, "Command plugin:shell|open not allowed by ACL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " from " + c.label + (c.local ? " (local)" : " (remote)"));
        // A new recorder for each row, so that a URL opened by an earlier row cannot hide or cause
        // a failure.
        Recorder recorder;
        const Reply reply = call(c.command, c.args, recorder, c.label, c.local);
        EXPECT_EQ(reply.ok(), c.ok);
        EXPECT_EQ(text_of(reply), c.text);
        // Success alone is not enough, because calculate_roi also succeeds and must open nothing.
        const bool should_open = c.ok && c.command == "plugin:shell|open";
        EXPECT_EQ(recorder.opened.size(), should_open ? 1u : 0u);
    }
}

TEST(Bridge, PermissionTableShape)
{
    const auto table = permission_table();
    std::set<std::string_view> commands;
    std::map<std::string_view, int> per_facility;
    for (const auto& entry : table) {
        // insert reports false when the name was already there, which is how a duplicate entry
        // shows up.
        EXPECT_TRUE(commands.insert(entry.command).second) << "duplicate " << entry.command;
        EXPECT_EQ(entry.window_label, "main");
        EXPECT_EQ(entry.content, ContentKind::local);
        // Stops the test here on a bad name, because the slicing below relies on this prefix being
        // exactly 7 characters long.
        ASSERT_TRUE(entry.command.starts_with("plugin:")) << entry.command;
        const auto bar = entry.command.find('|');
        ASSERT_NE(bar, std::string_view::npos) << entry.command;
        // For plugin:shell|open the bar is at index 12, so this takes 5 characters from index 7,
        // "shell", and the name after the bar is "open".
        ++per_facility[entry.command.substr(7, bar - 7)];
        const auto name = entry.command.substr(bar + 1);
        // No setter of the window's title, size, position or visibility, and nothing that runs a program.
        if (entry.command.starts_with("plugin:window|")) {
            EXPECT_FALSE(name.starts_with("set_")) << entry.command;
        }
        // Matches anywhere in the name, so a harmless command that merely contains "run" would
        // fail too and would need this list changed.
        for (std::string_view forbidden : {"execute", "spawn", "kill", "stdin", "run"}) {
            EXPECT_EQ(name.find(forbidden), std::string_view::npos) << entry.command;
        }
    }
    // Granting or withdrawing a command changes one of these counts, so the table, 89 entries in
    // all, cannot grow or shrink unnoticed.
    const std::map<std::string_view, int> expected{
        {"app", 7},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
        {"resources", 1}, {"tray", 11}, {"webview", 4}, {"window", 26}, {"shell", 1}};
    EXPECT_EQ(per_facility, expected);
    EXPECT_TRUE(commands.contains("plugin:shell|open"));
}

// The command table and the permission table agree: the built-in shell commands, and only they, are
// checked, and each of them is granted; every name is unique.
TEST(Bridge, CommandTableAgreesWithThePermissionTable)
{
    std::set<std::string_view> names;
    for (const auto& command : command_table()) {
        SCOPED_TRACE(std::string(command.bridge_name));
        EXPECT_TRUE(names.insert(command.bridge_name).second);
        EXPECT_FALSE(command.argument.empty());
        EXPECT_NE(command.handler, nullptr);
        // Holds in both directions: a plugin: name without the permission check fails, and so does
        // one of the application's own commands with it.
        EXPECT_EQ(command.permission_checked, command.bridge_name.starts_with("plugin:"));
        if (command.permission_checked) {
            // Only this direction is tested. The reverse does not hold, since plugin:window|title
            // is granted but has no command behind it.
            EXPECT_TRUE(is_granted(command.bridge_name, "main", ContentKind::local));
        }
    }
}

}  // namespace
}  // namespace kestrova
