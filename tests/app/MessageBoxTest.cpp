/*
 * Opens a real GTK message box and lets a timer callback act as its user. ShowMessageBox does not
 * return until the dialog is answered, so the callback must find the dialog, copy what it shows
 * into a SeenDialog and press OK; the test checks the copy afterwards. Other tests swap in a
 * handler, and run without a display in a child process.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "platform/GtkSession.h"
#include "platform/MessageBox.h"

namespace
{

// The defaults are the failing answers: if the callback never ran, found stays false and markup
// stays true.
struct SeenDialog
{
    bool found = false;
    std::string title;
    std::string text;
    std::string label;
    bool markup = true;
};

GtkWidget* FindMessageDialog()
{
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* dialog = nullptr;
    for (GList* w = windows; w != nullptr; w = w->next)
    {
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
        {
            dialog = GTK_WIDGET(w->data);
        }
    }
    // GTK hands over the list but not the widgets in it, so only the list is freed.
    g_list_free(windows);
    return dialog;
}

void CollectLabels(GtkWidget* widget, gpointer data)
{
    if (GTK_IS_LABEL(widget))
    {
        auto* seen = static_cast<SeenDialog*>(data);
        const std::string text = gtk_label_get_text(GTK_LABEL(widget));
        // Skipping empty labels keeps a blank one visited later from overwriting the message.
        if (!text.empty())
        {
            seen->label = text;
        }
    }
}

/// Reads what the open dialog shows, then presses its OK button.
gboolean InspectAndClose(gpointer data)
{
    auto* seen = static_cast<SeenDialog*>(data);
    GtkWidget* dialog = FindMessageDialog();
    if (dialog == nullptr)
    {
        // Not on screen yet: keep the timer, which looks again 20 ms later.
        return G_SOURCE_CONTINUE;
    }
    seen->found = true;
    seen->title = gtk_window_get_title(GTK_WINDOW(dialog));
    gchar* text = nullptr;
    gboolean useMarkup = TRUE;
    g_object_get(dialog, "text", &text, "use-markup", &useMarkup, nullptr);
    seen->text = text != nullptr ? text : "";
    seen->markup = useMarkup != FALSE;
    g_free(text);
    gtk_container_foreach(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
        CollectLabels, seen);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // Removing the timer matters because it points at a local of the test.
    return G_SOURCE_REMOVE;
}

}  // namespace

TEST(MessageBoxTest, ShowsTextVerbatimUnderCaptionAndReturnsWhenClosed)
{
    if (!EnsureGtk())
    {
        GTEST_SKIP() << "no display";
    }
    const std::string text = "Error opening file /tmp/100%s %n <b>x</b>&amp;.obj:\nsecond line\n";
    SeenDialog seen;
    // Armed before the call below, which blocks.
    g_timeout_add(20, InspectAndClose, &seen);
    ShowMessageBox("Error!", text);

    ASSERT_TRUE(seen.found);
    EXPECT_EQ("Error!", seen.title);
    EXPECT_EQ(text, seen.text);
    EXPECT_EQ(text, seen.label);
    EXPECT_FALSE(seen.markup);
    // Closed and gone once the call returns.
    EXPECT_EQ(nullptr, FindMessageDialog());
}

TEST(MessageBoxTest, HandlerReplacesTheDialogUntilCleared)
{
    std::string recorded;
    SetMessageBoxHandler([&recorded](const std::string& caption, const std::string& text)
                         { recorded = caption + "|" + text; });
    ShowMessageBox("Error!", "a%sb");
    // The handler refers to a local, so it must be gone before the test ends.
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ("Error!|a%sb", recorded);
}

TEST(MessageBoxTest, WithoutDisplayWritesTextToStandardError)
{
    // This style runs the binary afresh for the child, so GTK state from earlier tests is not
    // inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            ShowMessageBox("Error!", "Error opening file 100%s <b>x</b>:\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "Error!\nError opening file 100%s <b>x</b>:");
}
