// The dialog shown when the web engine cannot be started, or has stopped working: title "Error",
// the error icon, one OK button, Esc and the close box dismiss it. The link in the text for a
// missing engine opens with the default handler and leaves the dialog open.

#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/shell_state.hpp"

namespace kestrova::platform {

namespace {

struct DialogState {
    Shell& shell;
    std::function<void()> dismissed;
};

void free_state(gpointer data, GClosure*)
{
    delete static_cast<DialogState*>(data);
}

gboolean on_activate_link(GtkLabel*, const gchar* uri, gpointer data)
{
    const auto* state = static_cast<const DialogState*>(data);
    if (uri != nullptr) (void)state->shell.setup.opener(uri);  // a failure to open leaves nothing else to do
    return TRUE;
}

void on_response(GtkDialog* dialog, gint, gpointer data)
{
    auto* state = static_cast<DialogState*>(data);
    Shell& shell = state->shell;
    const std::function<void()> dismissed = std::move(state->dismissed);
    state->dismissed = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));  // frees the state
    shell.dialog.reset();
    if (dismissed) dismissed();
}

}  // namespace

// The dialog is owned by GTK; the shell holds it only to destroy it early, as the run ends.
void show_engine_dialog(Shell& shell, const EngineDialogText& text, std::string_view detail,
                        std::function<void()> dismissed)
{
    auto* state = new DialogState{shell, std::move(dismissed)};
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", std::string(text.message).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(text.title).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    if (!text.link.empty()) {
        const std::string link(text.link);
        const gtk::GCharPtr details(g_markup_printf_escaped("%s <a href=\"%s\">%s</a>\n\n%s",
                                                            std::string(text.link_lead).c_str(), link.c_str(),
                                                            link.c_str(), std::string(detail).c_str()));
        gtk_message_dialog_format_secondary_markup(GTK_MESSAGE_DIALOG(dialog), "%s", details.get());
    } else {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                                 std::string(detail).c_str());
    }

    // GTK 3 message dialogs no longer draw the icon of their type by themselves.
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(icon);
    // Setting an image makes the dialog's kind "other"; it stays an error for assistive technology.
    g_object_set(dialog, "message-type", GTK_MESSAGE_ERROR, nullptr);

    // The labels die with the dialog, and the state with the dialog's response handler, so no
    // handler can run with the state gone.
    GList* labels = gtk_container_get_children(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
    for (GList* entry = labels; entry != nullptr; entry = entry->next) {
        if (GTK_IS_LABEL(entry->data))
            g_signal_connect(entry->data, "activate-link", G_CALLBACK(on_activate_link), state);
    }
    g_list_free(labels);
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), state, free_state, GConnectFlags{});
    gtk_window_present(GTK_WINDOW(dialog));
    shell.dialog = gtk::share(dialog);
}

}  // namespace kestrova::platform
