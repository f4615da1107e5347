#pragma once

/// Initialises GTK at the first call; true when a display could be opened. Later calls return
/// the first answer. Dialogs call this lazily, so GTK is never started by a program that shows
/// none.
bool EnsureGtk();

/// Handles pending GTK events until none are left, so a closed dialog disappears at once.
void PumpGtkEvents();
