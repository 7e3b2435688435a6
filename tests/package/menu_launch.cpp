// Test helper: does what an application menu does with an installed desktop entry. It looks the
// entry up by its desktop id in the XDG data directories, checks that a menu would show it and
// can resolve its icon from the icon theme, then launches it and prints the started process id.
// It stays the parent of that process and exits once the process has ended: with status 0 when
// the process exited with 0 or was ended by SIGTERM, 1 otherwise or when any check fails (the
// reason goes to standard error).
//
//   menu_launch <desktop id> <expected icon path prefix>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <csignal>
#include <iostream>
#include <string>
#include <string_view>

namespace {

int fail(std::string_view message)
{
    std::cerr << "menu_launch: " << message << '\n';
    return 1;
}

void remember_pid(GDesktopAppInfo*, GPid pid, gpointer data)
{
    *static_cast<GPid*>(data) = pid;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) return fail("usage: menu_launch <desktop id> <expected icon path prefix>");
    const std::string desktop_id = argv[1];
    const std::string icon_prefix = argv[2];
    if (!gtk_init_check(&argc, &argv)) return fail("no display");

    // Lookup by id fails when the entry is missing, invalid, or its Exec program is not on PATH.
    GDesktopAppInfo* app = g_desktop_app_info_new(desktop_id.c_str());
    if (app == nullptr) return fail("no launchable desktop entry " + desktop_id + " in the data directories");
    if (!g_app_info_should_show(G_APP_INFO(app))) return fail("the entry is hidden from menus");

    GIcon* icon = g_app_info_get_icon(G_APP_INFO(app));
    if (icon == nullptr || !G_IS_THEMED_ICON(icon)) return fail("the entry names no themed icon");
    // Each theme size must be found in the installed tree, not elsewhere on the system.
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), icon, size,
                                                           GTK_ICON_LOOKUP_FORCE_SIZE);
        const gchar* file = info != nullptr ? gtk_icon_info_get_filename(info) : nullptr;
        const std::string path = file != nullptr ? file : "";
        const int base_size = info != nullptr ? gtk_icon_info_get_base_size(info) : 0;
        if (info != nullptr) g_object_unref(info);
        if (path.rfind(icon_prefix, 0) != 0) {
            return fail("icon at " + std::to_string(size) + " px resolves to '" + path + "'");
        }
        if (base_size != size) {
            return fail("icon at " + std::to_string(size) + " px comes from the " +
                        std::to_string(base_size) + " px image");
        }
    }

    GPid pid = 0;
    GError* error = nullptr;
    // Not reaped by GLib, so this process stays the parent and can wait for it.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
    if (!g_desktop_app_info_launch_uris_as_manager(app, nullptr, nullptr, flags, nullptr, nullptr,
                                                   remember_pid, &pid, &error)) {
        const std::string message = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        return fail("launch failed: " + message);
    }
    g_object_unref(app);
    if (pid <= 0) return fail("launch reported no process");
    std::cout << pid << std::endl;

    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return fail("lost the launched process");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) return 0;
    return fail(WIFEXITED(status) ? "the program exited with status " + std::to_string(WEXITSTATUS(status))
                                  : "the program died from signal " + std::to_string(WTERMSIG(status)));
}
