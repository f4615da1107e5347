#include "platform/GtkSession.h"

#include <gtk/gtk.h>

bool EnsureGtk()
{
    static const bool available = gtk_init_check(nullptr, nullptr) != FALSE;
    return available;
}

void PumpGtkEvents()
{
    while (gtk_events_pending())
    {
        gtk_main_iteration_do(FALSE);
    }
}
