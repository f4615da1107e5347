#pragma once

#include <string>

/// Names the X display that GTK opens, as the program's -display argument names it for GLUT;
/// empty (the default) for the one DISPLAY names. Takes effect only before the first EnsureGtk.
void SetGtkDisplay(const std::string& name);

/// Initialises GTK at the first call; true when a display could be opened. Later calls return
/// the first answer. Dialogs call this lazily, so GTK is never started by a program that shows
/// none.
bool EnsureGtk();

/// Handles pending GTK events until none are left, so a closed dialog disappears at once.
void PumpGtkEvents();
