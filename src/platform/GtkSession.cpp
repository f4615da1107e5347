/*
 * Starts GTK at most once, on a display name held in a function-local static, and drains its event
 * queue on request.
 */
#include "platform/GtkSession.h"

#include <gtk/gtk.h>

namespace
{

std::string& DisplayName()
{
    static std::string name;
    return name;
}

bool StartGtk()
{
    if (DisplayName().empty())
    {
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }
    // GTK's own option, so the dialogs open where the program's window is, whatever DISPLAY
    // says.
    char program[] = "TessivalDemo";
    char option[] = "--display";
    char* arguments[] = {program, option, DisplayName().data(), nullptr};
    // Leaves out the closing null, as argc does.
    int count = 3;
    char** vector = arguments;
    return gtk_init_check(&count, &vector) != FALSE;
}

}  // namespace

void SetGtkDisplay(const std::string& name)
{
    DisplayName() = name;
}

bool EnsureGtk()
{
    // The static initialiser runs StartGtk once, so a failed start is not retried.
    static const bool available = StartGtk();
    return available;
}

void PumpGtkEvents()
{
    while (gtk_events_pending())
    {
        gtk_main_iteration_do(FALSE);
    }
}
