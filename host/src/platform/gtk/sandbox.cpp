// Whether the web engine's process sandbox can be set up on this system. The engine builds it
// with bubblewrap (and filters the session bus through xdg-dbus-proxy), at the paths it was built
// with. Where bubblewrap cannot make its namespaces (user namespaces switched off, a container that
// forbids them), the engine would fail to start every web process; asking first lets the shell run
// the page without the sandbox instead.

#include <string>

#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

namespace {

// Where Debian's WebKitGTK looks for its helpers; not searched in PATH.
constexpr const char* bubblewrap = "/usr/bin/bwrap";
constexpr const char* dbus_proxy = "/usr/bin/xdg-dbus-proxy";

}  // namespace

std::optional<std::string> sandbox_unavailable()
{
    for (const char* helper : {bubblewrap, dbus_proxy}) {
        if (!g_file_test(helper, G_FILE_TEST_IS_EXECUTABLE)) return std::string(helper) + " is missing";
    }
    // The same namespaces the engine asks for, around a program that does nothing.
    const char* argv[] = {bubblewrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/",
                          "true",     nullptr};
    gint status = 0;
    GError* error = nullptr;
    gchar* errors = nullptr;
    const gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                                      nullptr, nullptr, nullptr, &errors, &status, &error);
    const GCharPtr error_text(errors);
    if (!ran) {
        std::string reason = std::string(bubblewrap) + " cannot be run: " + error->message;
        g_error_free(error);
        return reason;
    }
    if (!g_spawn_check_wait_status(status, nullptr)) {
        std::string detail = error_text != nullptr ? g_strstrip(error_text.get()) : "";
        return std::string(bubblewrap) + " cannot set up the sandbox" + (detail.empty() ? "" : ": " + detail);
    }
    return std::nullopt;
}

}  // namespace kestrova::platform::gtk
