#include "platform/FileDialog.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cctype>

#include "platform/GtkSession.h"

std::string WithDefaultExtension(const std::string& path, const std::string& extension)
{
    if (extension.empty())
    {
        return path;
    }
    const std::string::size_type slash = path.find_last_of('/');
    const std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (nameStart >= path.size() || path.find('.', nameStart) != std::string::npos)
    {
        return path;
    }
    return path + "." + extension;
}

std::string ChosenPath(const std::string& chosen, const FileDialogOptions& options)
{
    struct stat status;
    // An existing file opens under the name chosen, extension or not; only a name that does not
    // exist may be meant without its extension.
    if (options.mode == FileDialogMode::Open && stat(chosen.c_str(), &status) == 0)
    {
        return chosen;
    }
    return WithDefaultExtension(chosen, options.defaultExtension);
}

std::string CaseInsensitivePattern(const std::string& pattern)
{
    std::string result;
    bool inSet = false;  // a bracket expression is left as written
    for (const char c : pattern)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!inSet && std::isalpha(u) != 0)
        {
            result += '[';
            result += static_cast<char>(std::tolower(u));
            result += static_cast<char>(std::toupper(u));
            result += ']';
            continue;
        }
        inSet = inSet ? c != ']' : c == '[';
        result += c;
    }
    return result;
}

bool RunFileDialog(const FileDialogOptions& options, std::string& path)
{
    if (!EnsureGtk())
    {
        return false;
    }

    const bool open = options.mode == FileDialogMode::Open;
    // Both modes use the save action: it is the one with a name field that can hold the initial
    // name and that accepts a file that does not exist yet, which the open dialog must do too.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        open ? "Open" : "Save As", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
        GTK_RESPONSE_CANCEL, open ? "_Open" : "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // Without a window manager's placement the chooser would otherwise take the whole screen.
    gtk_window_set_default_size(GTK_WINDOW(dialog), 760, 520);

    gchar* workingDirectory = g_get_current_dir();
    gtk_file_chooser_set_current_folder(chooser, workingDirectory);
    g_free(workingDirectory);
    gtk_file_chooser_set_current_name(chooser, options.initialName.c_str());

    for (const FileFilter& entry : options.filters)
    {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, entry.name.c_str());
        // GTK 3 matches patterns case-sensitively; desktops take A.OBJ for an OBJ file too.
        gtk_file_filter_add_pattern(filter, CaseInsensitivePattern(entry.pattern).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the reference
    }

    bool accepted = false;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
    {
        gchar* chosen = gtk_file_chooser_get_filename(chooser);
        if (chosen != nullptr)
        {
            path = ChosenPath(chosen, options);
            accepted = true;
            g_free(chosen);
        }
    }
    gtk_widget_destroy(dialog);
    // The caller blocks GTK's loop again at once; let the unmap reach the server now.
    PumpGtkEvents();
    return accepted;
}
