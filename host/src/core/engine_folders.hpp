#pragma once

// Where the web engine keeps its profile, and what to do when the user's folders cannot hold it.
// The program keeps nothing of its own and the engine's profile holds only caches, so a folder
// that cannot be used (a file in its place, not writable) must not cost the user the calculator:
// the engine then runs on a private temporary folder for this run. The shells find the facts;
// the decisions and the texts are here.

#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// What a shell found at the place of a folder, after asking for it to be made where that is its
// job.
struct FolderProbe {
    std::string path;
    // The nearest thing on the way to `path`, `path` itself included, that exists and is not a
    // folder (a file, a socket); "" when there is none.
    std::string blocker;
    bool exists = false;    // `path` is a folder
    bool writable = false;  // the user may create files in it (meaningful when it exists)
    std::string failure;    // the system's reason why it could not be made; "" when not asked or made
};

// Why a folder cannot hold the engine's profile, "" when it can: it must be a folder the user
// may write to.
std::string profile_folder_problem(const FolderProbe& probe);

// Why a folder the engine only reads from or binds into its sandbox when it is there (the home
// folder, the base folders for data, caches and settings) would stop the engine's processes from
// starting, "" when it would not: only something other than a folder on its way does.
std::string base_folder_problem(const FolderProbe& probe);

// The user's base folders, as GLib and the libraries under the engine find them: a variable that
// is set and not empty, otherwise the usual place under the home folder.
struct BaseFolders {
    std::string home;
    std::string data;    // XDG_DATA_HOME
    std::string cache;   // XDG_CACHE_HOME
    std::string config;  // XDG_CONFIG_HOME
};
BaseFolders base_folders(std::string_view home, std::string_view data_variable,
                         std::string_view cache_variable, std::string_view config_variable);

// The GTK shell's facts: the base folders (home, data, cache, config, in that order, each with
// its environment variable) and the two profile folders, data and cache, under the application
// identifier, made if they were missing.
struct BaseFolderProbe {
    std::string_view variable;  // "HOME", "XDG_DATA_HOME", ...
    FolderProbe probe;
};
struct EngineFolderProbes {
    std::vector<BaseFolderProbe> base;
    FolderProbe data_profile;
    FolderProbe cache_profile;
};

struct EngineFolderPlan {
    // What is wrong, one text per cause (a file in the place of the home folder is said once, not
    // for every folder below it); empty when the user's folders serve.
    std::vector<std::string> problems;
    // The variables whose folder would stop the engine's processes from starting: each gets a
    // stand-in folder inside the temporary folder, named like the variable.
    std::vector<std::string_view> stand_ins;
    bool temporary() const { return !problems.empty(); }
};
EngineFolderPlan plan_engine_folders(const EngineFolderProbes& probes);

// The one line for the standard error stream when the engine runs on `temporary_folder` instead
// of the user's folders, without the program's prefix.
std::string temporary_profile_notice(const std::vector<std::string>& problems,
                                     std::string_view temporary_folder);

// A temporary profile is removed at the end of the run, once the engine has let go of it: on
// WebView2 when its browser process has exited, "after all resources have been released (including
// the user data folder)" (WebView2.idl, add_BrowserProcessExited). The program waits for that at
// most this long after its window has closed; a folder it could not remove then is left to the
// system's clean-up of temporary files.
inline constexpr unsigned browser_exit_wait_ms = 5000;

// The same when no temporary folder could be made either (`failure`): the engine is started on
// the user's folders all the same and may fail.
std::string no_temporary_folder_notice(const std::vector<std::string>& problems, std::string_view failure);

}  // namespace kestrova
