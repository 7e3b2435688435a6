#pragma once

// The GTK shell's record of one run, shared by the files that carry it: the window and the loop
// (shell.cpp), the engine's life (engine_life.cpp), its dialog (engine_error_dialog.cpp) and its log
// (engine_log.cpp).

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/engine_life.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform {

struct Shell {
    Shell(const ShellContext& context, const gtk::ShellHooks& hooks);
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    ~Shell();  // takes down everything that points back here (shell.cpp)

    const ShellContext& context;
    const gtk::ShellHooks& hooks;
    gtk::WebViewSetup setup;
    GtkWindow* window = nullptr;
    EngineLife life{EngineKind::webkitgtk};
    gtk::GObjectPtr<GtkWidget> dialog;  // the engine's error dialog, while it may be up
    std::vector<gtk::SignalConnection> connections;
    // Until the engine starts: the wait for the window's first frame, and the source that will start
    // it (the time limit, then the loop's turn after the first frame).
    gtk::SignalConnection first_frame;
    guint engine_start = 0;
    std::string helper_said;  // the first message of the engine's helpers while it started
    gtk::PageMemoryWatch page_memory;
};

}  // namespace kestrova::platform

namespace kestrova::platform::gtk {

// The engine's start is over: its page has loaded, it has failed, or the run ends. The log is no
// longer watched, and the relay of the helpers' messages stops; the first words heard are kept.
void stop_watching_engine_start(Shell& shell);

}  // namespace kestrova::platform::gtk
