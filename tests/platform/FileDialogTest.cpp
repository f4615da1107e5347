/*
 * Checks the two helpers behind the file dialog without opening one: how a chosen path gets its
 * default extension, and how a glob pattern is made to match letters of either case. The path
 * cases run against real files in a temporary directory, since the open mode depends on what
 * exists on disk. The pattern is checked first as text and then through a GTK filter.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <string>

#include "platform/FileDialog.h"
#include "support/TestFiles.h"

namespace
{

FileDialogOptions Options(FileDialogMode mode)
{
    FileDialogOptions options;
    options.mode = mode;
    options.defaultExtension = "obj";
    return options;
}

// The open dialog takes an existing file by the name chosen; the extension is added only to a
// name that does not exist, and the save dialog keeps adding it to every name without one.
TEST(FileDialogTest, ChosenPathAddsTheExtensionOnlyWhereTheNameIsNotAnExistingFile)
{
    // Both files must exist before the cases run; "other" is deliberately never created, so it
    // stands for the missing name.
    const std::string dir = testfiles::MakeTempDir("dialog");
    testfiles::WriteText(dir + "/mymesh", "v 0 0 0\n");
    testfiles::WriteText(dir + "/A.OBJ", "v 0 0 0\n");
    struct Case
    {
        const char* name;
        FileDialogMode mode;
        std::string chosen;
        std::string expected;
    };
    const Case cases[] = {
        {"open, existing without extension", FileDialogMode::Open, dir + "/mymesh",
         dir + "/mymesh"},
        {"open, missing without extension", FileDialogMode::Open, dir + "/other",
         dir + "/other.obj"},
        {"open, existing with extension", FileDialogMode::Open, dir + "/A.OBJ", dir + "/A.OBJ"},
        {"save, existing without extension", FileDialogMode::Save, dir + "/mymesh",
         dir + "/mymesh.obj"},
        {"save, missing without extension", FileDialogMode::Save, dir + "/other",
         dir + "/other.obj"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChosenPath(c.chosen, Options(c.mode)), c.expected);
    }
}

TEST(FileDialogTest, CaseInsensitivePatternBracketsEveryLetter)
{
    EXPECT_EQ(CaseInsensitivePattern("*.obj"), "*.[oO][bB][jJ]");
    EXPECT_EQ(CaseInsensitivePattern("*"), "*");
    EXPECT_EQ(CaseInsensitivePattern("mesh?.o2j"), "[mM][eE][sS][hH]?.[oO]2[jJ]");
    // Letters already inside a bracket set are copied as they are, so [ab] is not nested, while
    // the x after it becomes [xX].
    EXPECT_EQ(CaseInsensitivePattern("*.[ab]x"), "*.[ab][xX]");
}

// Judged by GTK's own matcher, as the dialog's filter list uses it.
TEST(FileDialogTest, ObjFilterMatchesTheExtensionInAnyCase)
{
    GtkFileFilter* filter = gtk_file_filter_new();
    // A new filter starts with a floating reference; sinking it makes this test the owner, which
    // the unref at the end releases.
    g_object_ref_sink(filter);
    gtk_file_filter_add_pattern(filter, CaseInsensitivePattern("*.obj").c_str());
    struct Case
    {
        const char* name;
        bool matches;
    };
    // The pattern must cover the whole name, so "d.objx" and "f.obj.bak" fail, and "obj" fails for
    // want of the dot.
    const Case cases[] = {{"a.obj", true}, {"A.OBJ", true},     {"b.Obj", true},
                          {"c.oBj", true}, {"d.objx", false},   {"e.txt", false},
                          {"obj", false},  {"f.obj.bak", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GtkFileFilterInfo info = {};
        // Tells GTK which fields of info are filled in; a pattern rule is matched against the
        // display name.
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = c.name;
        EXPECT_EQ(gtk_file_filter_filter(filter, &info) != FALSE, c.matches);
    }
    g_object_unref(filter);
}

}  // namespace
