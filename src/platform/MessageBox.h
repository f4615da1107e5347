#pragma once

#include <functional>
#include <string>

/// Shows a modal message box with one OK button and returns when the user closes it. The text
/// is shown as plain text. Without a display the text goes to the standard error stream.
void ShowMessageBox(const std::string& caption, const std::string& text);

/// Replaces the dialog (tests record caption and text); an empty handler restores the dialog.
using MessageBoxHandler = std::function<void(const std::string& caption, const std::string& text)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
