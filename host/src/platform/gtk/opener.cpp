// Opening an address with the program the desktop registers for its scheme, through GIO. The
// address is handed over as one argument; no shell and no command line is built from it.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform {

Result<Done> open_with_default_handler(std::string_view url)
{
    // A C string would end at the first NUL and open an address other than the one checked.
    if (url.find('\0') != std::string_view::npos) {
        return Error{"The address contains a NUL character (code " +
                     std::to_string(G_IO_ERROR_INVALID_ARGUMENT) + ")"};
    }
    const std::string address(url);

    // With a display, the launch carries startup notification and the display's environment. The
    // engine's settings stay with the engine: the user's own values go to the program.
    gtk::GObjectPtr<GAppLaunchContext> launch;
    if (GdkDisplay* display = gdk_display_get_default()) {
        launch = gtk::adopt(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    } else {
        launch = gtk::adopt(g_app_launch_context_new());
    }
    for (const gtk::EngineVariableChange& change : gtk::engine_environment_set()) {
        if (change.user_value) {
            g_app_launch_context_setenv(launch.get(), change.name.c_str(), change.user_value->c_str());
        } else {
            g_app_launch_context_unsetenv(launch.get(), change.name.c_str());
        }
    }
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(address.c_str(), launch.get(), &error);
    if (launched) return Done{};

    std::string description = error != nullptr ? error->message : "The address could not be opened";
    description += " (code " + std::to_string(error != nullptr ? error->code : 0) + ")";
    if (error != nullptr) g_error_free(error);
    return Error{std::move(description)};
}

}  // namespace kestrova::platform
