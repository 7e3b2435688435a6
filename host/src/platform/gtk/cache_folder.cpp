// The user's cache folder, where the engine keeps its caches and the graphics driver (Mesa) its
// shader cache. The driver maps its cache index into memory; on a file system with no room left,
// touching that mapping kills the web process, again after every reload. A read-only folder is
// harmless: the driver then turns its cache off by itself.

#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "core/engine_diagnostics.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

namespace {

// Room the driver's cache index needs, with a margin for its first entries.
constexpr unsigned long long driver_cache_room = 64ull * 1024 * 1024;

std::optional<unsigned long long> free_bytes(const std::string& path)
{
    struct statvfs space {};
    if (statvfs(path.c_str(), &space) != 0) return std::nullopt;
    return static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
}

// The nearest folder on the way to `path` that exists.
std::string existing_part(std::string path)
{
    while (!path.empty() && !g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        const GCharPtr parent(g_path_get_dirname(path.c_str()));
        if (path == parent.get()) break;
        path = parent.get();
    }
    return path;
}

}  // namespace

void disable_shader_cache_on_full_disk()
{
    const std::string cache = existing_part(g_get_user_cache_dir());
    const auto room = free_bytes(cache);
    if (room && *room < driver_cache_room) g_setenv("MESA_SHADER_CACHE_DISABLE", "true", FALSE);
}

std::string cache_folder_problem(const std::string& folder)
{
    const std::string existing = existing_part(folder);
    if (access(existing.c_str(), W_OK) != 0)
        return cache_folder_text(CacheFolderProblem::not_writable, folder);
    const auto room = free_bytes(existing);
    if (room && *room == 0) return cache_folder_text(CacheFolderProblem::disk_full, folder);
    return {};
}

}  // namespace kestrova::platform::gtk
