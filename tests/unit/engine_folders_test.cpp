// Where the web engine keeps its profile: the user's folders while they can hold it, otherwise a
// temporary folder, with one line naming each cause once.

#include "core/engine_folders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

// A probe of a folder that can be used: it is there, it can be written to, and nothing stands in
// its way. Tests start from this and spoil single fields.
FolderProbe folder(std::string path)
{
    return {.path = std::move(path), .blocker = {}, .exists = true, .writable = true, .failure = {}};
}

// The blocker is the file found where a folder was needed. It may be the path itself or one of its
// parents, as in /h/data/id blocked by /h.
FolderProbe blocked(std::string path, std::string blocker)
{
    return {.path = std::move(path),
            .blocker = std::move(blocker),
            .exists = false,
            .writable = false,
            .failure = "Not a directory"};
}

TEST(EngineFolders, AProfileFolderMustBeAFolderTheUserMayWriteTo)
{
    struct Case {
        const char* what;
        FolderProbe probe;
        std::string problem;
    };
    // An empty problem means the folder can be used. A blocker takes precedence over the system's
    // reason: blocked() also sets "Not a directory", yet only the blocking path is named. Folders
    // that are missing have writable false as well, and are still reported as "cannot be made", so
    // existence is looked at before writability. Without a reason the sentence ends there, with no
    // colon left over.
    const std::vector<Case> cases{
        {"a folder", folder("/h/data/id"), ""},
        {"a file in its place", blocked("/h/data/id", "/h/data/id"), "/h/data/id is not a folder"},
        {"a file on its way", blocked("/h/data/id", "/h"), "/h is not a folder"},
        {"not writable",
         {.path = "/h/data/id", .blocker = {}, .exists = true, .writable = false, .failure = {}},
         "/h/data/id is not writable"},
        {"not made",
         {.path = "/h/data/id",
          .blocker = {},
          .exists = false,
          .writable = false,
          .failure = "Permission denied"},
         "/h/data/id cannot be made: Permission denied"},
        {"not made, no reason",
         {.path = "C:\\L\\id", .blocker = {}, .exists = false, .writable = false, .failure = {}},
         "C:\\L\\id cannot be made"},
    };
    for (const Case& c : cases) EXPECT_EQ(profile_folder_problem(c.probe), c.problem) << c.what;
}

TEST(EngineFolders, BaseFoldersFollowTheirVariablesElseTheHome)
{
    // Empty strings stand for variables that are not set, and each folder then falls back to its
    // usual place under the home.
    const BaseFolders unset = base_folders("/home/u", "", "", "");
    EXPECT_EQ(unset.home, "/home/u");
    EXPECT_EQ(unset.data, "/home/u/.local/share");
    EXPECT_EQ(unset.cache, "/home/u/.cache");
    EXPECT_EQ(unset.config, "/home/u/.config");
    const BaseFolders set = base_folders("/home/u", "/d", "/c", "/k");
    EXPECT_EQ(set.data, "/d");
    EXPECT_EQ(set.cache, "/c");
    EXPECT_EQ(set.config, "/k");
}

// The order of the base folders matters: the plan test below reaches the cache as base[2] and the
// settings as base[3]. Both profile folders lie inside their base folders, so blocking a base
// normally means blocking its profile too.
EngineFolderProbes user_folders()
{
    return {.base = {{"HOME", folder("/h")},
                     {"XDG_DATA_HOME", folder("/h/.local/share")},
                     {"XDG_CACHE_HOME", folder("/h/.cache")},
                     {"XDG_CONFIG_HOME", folder("/h/.config")}},
            .data_profile = folder("/h/.local/share/id"),
            .cache_profile = folder("/h/.cache/id")};
}

TEST(EngineFolders, APlanNamesEachCauseOnceAndGivesStandInsOnlyForBlockedBaseFolders)
{
    struct Case {
        const char* what;
        EngineFolderProbes probes;
        std::vector<std::string> problems;
        std::vector<std::string_view> stand_ins;
    };
    // One file in place of the home blocks all six probes, yet the plan must name it a single
    // time. The path is copied into the helper's parameter before the probe is overwritten, so
    // reading it from the same probe is fine.
    EngineFolderProbes home_file = user_folders();
    for (auto& base : home_file.base) base.probe = blocked(base.probe.path, "/h");
    home_file.data_profile = blocked("/h/.local/share/id", "/h");
    home_file.cache_profile = blocked("/h/.cache/id", "/h");

    EngineFolderProbes cache_file = user_folders();
    cache_file.base[2].probe = blocked("/h/.cache", "/h/.cache");
    cache_file.cache_profile = blocked("/h/.cache/id", "/h/.cache");

    // Here the base folders are still good and only the profile inside one is blocked, so there is
    // a problem but no variable to replace.
    EngineFolderProbes data_profile_file = user_folders();
    data_profile_file.data_profile = blocked("/h/.local/share/id", "/h/.local/share/id");

    // No profile lives under the settings folder, but blocking it is still enough to make the plan
    // temporary.
    EngineFolderProbes config_file = user_folders();
    config_file.base[3].probe = blocked("/h/.config", "/h/.config");

    // Spoiled in the order cache, data, while the expected list has data first: the order of the
    // problems comes from the plan.
    EngineFolderProbes read_only = user_folders();
    read_only.cache_profile.writable = false;
    read_only.data_profile.writable = false;

    const std::vector<Case> cases{
        {"the user's folders", user_folders(), {}, {}},
        {"the home a file",
         home_file,
         {"/h is not a folder"},
         {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}},
        {"the cache base a file", cache_file, {"/h/.cache is not a folder"}, {"XDG_CACHE_HOME"}},
        {"the data profile a file", data_profile_file, {"/h/.local/share/id is not a folder"}, {}},
        {"the settings base a file", config_file, {"/h/.config is not a folder"}, {"XDG_CONFIG_HOME"}},
        {"both profiles read-only",
         read_only,
         {"/h/.local/share/id is not writable", "/h/.cache/id is not writable"},
         {}},
    };
    for (const Case& c : cases) {
        const EngineFolderPlan plan = plan_engine_folders(c.probes);
        EXPECT_EQ(plan.problems, c.problems) << c.what;
        EXPECT_EQ(plan.stand_ins, c.stand_ins) << c.what;
        EXPECT_EQ(plan.temporary(), !c.problems.empty()) << c.what;
    }
}

TEST(EngineFolders, TheNoticeNamesThePlacesTheReasonsAndTheTemporaryFolder)
{
    EXPECT_EQ(temporary_profile_notice({"/h is not a folder"}, "/tmp/kestrova-x"),
              "the web engine's profile cannot be kept in the user's folders (/h is not a folder); this run "
              "keeps a temporary one in /tmp/kestrova-x");
    // Several reasons share one pair of brackets, separated by semicolons, and the cause of the
    // second failure gets its own brackets at the end.
    EXPECT_EQ(
        no_temporary_folder_notice({"/a is not writable", "/b is not writable"}, "No space left on device"),
        "the web engine's profile cannot be kept in the user's folders (/a is not writable; /b is not "
        "writable), and no temporary folder could be made for it (No space left on device)");
}

}  // namespace
}  // namespace kestrova
