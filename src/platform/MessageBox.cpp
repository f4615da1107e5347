#include "platform/MessageBox.h"

#include <gtk/gtk.h>

#include <iostream>
#include <utility>

#include "platform/GtkSession.h"

namespace
{

MessageBoxHandler& Handler()
{
    static MessageBoxHandler handler;
    return handler;
}

// GTK takes UTF-8 only; a path in another encoding is shown with replacement characters rather
// than dropped by Pango.
std::string ValidUtf8(const std::string& text)
{
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

}  // namespace

void ShowMessageBox(const std::string& caption, const std::string& text)
{
    if (Handler())
    {
        Handler()(caption, text);
        return;
    }
    if (!EnsureGtk())
    {
        std::cerr << caption << "\n" << text;
        std::cerr.flush();
        return;
    }
    // The text goes in through "%s" and the dialog does not use markup, so neither '%' nor '<'
    // in a path has any effect.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", ValidUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), ValidUtf8(caption).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Without this the closed dialog would stay on screen until GTK next runs its loop.
    PumpGtkEvents();
}

void SetMessageBoxHandler(MessageBoxHandler handler)
{
    Handler() = std::move(handler);
}
