// The folders the web engine keeps its profile in, and the ones its sandbox binds from the user's
// home. The engine launches its web process through bubblewrap, which gives up on a bind whose
// source lies below something that is not a folder ("Not a directory"), so a file where the home,
// a base folder or a profile folder should be would stop every web process. The core decides
// (core/engine_folders); this file finds the facts, makes the folders and points the environment,
// which the engine and the libraries under it read, at stand-ins.

#include "core/engine_folders.hpp"

#include <glib/gstdio.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

namespace {

std::string parent_of(const std::string& path)
{
    const GCharPtr parent(g_path_get_dirname(path.c_str()));
    return parent.get();
}

// Only looks: the user's files are never changed, a folder is made only where nothing is.
FolderProbe probe_folder(const std::string& path, bool make)
{
    FolderProbe probe{.path = path, .blocker = {}, .exists = false, .writable = false, .failure = {}};
    if (make) {
        if (g_mkdir_with_parents(path.c_str(), 0700) == 0) {
            g_chmod(path.c_str(), 0700);  // a folder left readable by an earlier run is closed too
        } else {
            probe.failure = g_strerror(errno);
        }
    }
    for (std::string at = path;;) {
        struct stat info {};
        if (stat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                probe.blocker = at;
            } else if (at == path) {
                probe.exists = true;
                probe.writable = access(path.c_str(), W_OK) == 0;
            }
            break;
        }
        const std::string parent = parent_of(at);
        if (parent == at) break;
        at = parent;
    }
    return probe;
}

std::string variable(const char* name)
{
    const char* value = g_getenv(name);
    return value != nullptr ? value : "";
}

// The home folder as GLib finds it: HOME, else the user database.
std::string home_folder()
{
    std::string home = variable("HOME");
    if (home.empty()) {
        if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
            home = entry->pw_dir;
    }
    return home.empty() ? "/" : home;
}

std::string below(const std::string& folder, std::string_view name)
{
    const GCharPtr path(g_build_filename(folder.c_str(), std::string(name).c_str(), nullptr));
    return path.get();
}

}  // namespace

EngineFolders prepare_engine_folders(std::string_view identifier, std::string& notice)
{
    const BaseFolders base = base_folders(home_folder(), variable("XDG_DATA_HOME"),
                                          variable("XDG_CACHE_HOME"), variable("XDG_CONFIG_HOME"));
    EngineFolderProbes probes{
        .base = {{"HOME", probe_folder(base.home, false)},
                 {"XDG_DATA_HOME", probe_folder(base.data, false)},
                 {"XDG_CACHE_HOME", probe_folder(base.cache, false)},
                 {"XDG_CONFIG_HOME", probe_folder(base.config, false)}},
        .data_profile = probe_folder(below(base.data, identifier), true),
        .cache_profile = probe_folder(below(base.cache, identifier), true),
    };
    EngineFolders folders{
        .data = probes.data_profile.path, .cache = probes.cache_profile.path, .temporary = {}};
    const EngineFolderPlan plan = plan_engine_folders(probes);
    if (!plan.temporary()) return folders;

    GError* error = nullptr;
    gchar* made = g_dir_make_tmp("kestrova-XXXXXX", &error);  // mode 0700: the user's alone
    if (made == nullptr) {
        notice = no_temporary_folder_notice(plan.problems, error->message);
        g_error_free(error);
        return folders;
    }
    folders.temporary = made;
    g_free(made);
    for (const std::string_view name : plan.stand_ins) {
        const std::string stand_in = below(folders.temporary, name);
        g_mkdir(stand_in.c_str(), 0700);
        set_engine_variable(std::string(name), stand_in);
    }
    folders.data = below(folders.temporary, "data");
    folders.cache = below(folders.temporary, "cache");
    for (const std::string& folder : {folders.data, folders.cache}) g_mkdir(folder.c_str(), 0700);
    notice = temporary_profile_notice(plan.problems, folders.temporary);
    return folders;
}

void remove_temporary_folder(const EngineFolders& folders)
{
    if (folders.temporary.empty()) return;
    std::error_code ignored;  // what cannot be removed stays in the system's temporary folder
    std::filesystem::remove_all(folders.temporary, ignored);
}

}  // namespace kestrova::platform::gtk
