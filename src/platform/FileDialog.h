#pragma once

#include <string>
#include <vector>

/// One entry of a file dialog's type list: the text shown and the shell pattern it selects.
/// Letters of the pattern match either case, so "*.obj" selects A.OBJ and b.Obj too.
struct FileFilter
{
    std::string name;
    std::string pattern;
};

enum class FileDialogMode
{
    Open,
    Save
};

/// What a file dialog starts with. Neither mode asks anything further: the open dialog accepts a
/// name that does not exist and the save dialog overwrites an existing file without asking.
struct FileDialogOptions
{
    FileDialogMode mode = FileDialogMode::Open;
    /// Appended (after a dot) to a chosen name that has no extension, except in the open mode to
    /// the name of a file that exists; empty: nothing appended.
    std::string defaultExtension;
    std::string initialName;
    /// The first filter is the one selected at start.
    std::vector<FileFilter> filters;
};

/// Runs a modal file dialog with no parent window and returns when it has disappeared from the
/// screen. True with the chosen full path when the user accepted; false when the dialog was
/// cancelled or no display is available (path untouched).
bool RunFileDialog(const FileDialogOptions& options, std::string& path);

/// path with "." + extension appended when its last component has no dot; unchanged otherwise,
/// and unchanged for an empty extension.
std::string WithDefaultExtension(const std::string& path, const std::string& extension);

/// The path a dialog hands back for the chosen name: in the open mode an existing file as
/// chosen, otherwise WithDefaultExtension of it with the options' default extension.
std::string ChosenPath(const std::string& chosen, const FileDialogOptions& options);

/// A shell pattern whose letters match either case: "*.obj" gives "*.[oO][bB][jJ]". Letters in
/// a bracket expression stay as written.
std::string CaseInsensitivePattern(const std::string& pattern);
