/*
 * Runs the helpers that turn GLUT input, window sizes, file names and command lines into
 * decisions, and compares their results with expected values. GLUT serves here only for its
 * constants; no window is opened. Most tests loop over a table of cases, with SCOPED_TRACE naming
 * the row that failed. The drag mode test feeds its flags through ReadModifiers first, so it
 * depends on the rule that the modifier test checks.
 */
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Application.h"
#include "platform/FileDialog.h"

namespace
{

// Two or more modifiers held together read as none: ctrl+shift expects all three flags false,
// exactly like 0.
TEST(ApplicationTest, ModifierCountsOnlyWhenHeldAlone)
{
    struct Case
    {
        const char* name;
        int glutModifiers;
        bool alt, ctrl, shift;
    };
    const Case cases[] = {
        {"none", 0, false, false, false},
        {"alt", GLUT_ACTIVE_ALT, true, false, false},
        {"ctrl", GLUT_ACTIVE_CTRL, false, true, false},
        {"shift", GLUT_ACTIVE_SHIFT, false, false, true},
        {"ctrl+shift", GLUT_ACTIVE_CTRL | GLUT_ACTIVE_SHIFT, false, false, false},
        {"alt+ctrl", GLUT_ACTIVE_ALT | GLUT_ACTIVE_CTRL, false, false, false},
        {"alt+shift", GLUT_ACTIVE_ALT | GLUT_ACTIVE_SHIFT, false, false, false},
        {"all three", GLUT_ACTIVE_ALT | GLUT_ACTIVE_CTRL | GLUT_ACTIVE_SHIFT, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const HeldModifiers held = ReadModifiers(c.glutModifiers);
        EXPECT_EQ(held.alt, c.alt);
        EXPECT_EQ(held.ctrl, c.ctrl);
        EXPECT_EQ(held.shift, c.shift);
    }
}

// Because combined modifiers read as none, ctrl+shift+left must act like a plain left press and
// move the centre, while alt+ctrl+right must act like a plain right press and do nothing. Releases
// expect DragNone whatever the button or modifier.
TEST(ApplicationTest, ChoosesDragModeFromButtonAndModifiers)
{
    struct Case
    {
        const char* name;
        int glutModifiers;
        int button;
        int state;
        DragMode expected;
    };
    const int alt = GLUT_ACTIVE_ALT;
    const int ctrl = GLUT_ACTIVE_CTRL;
    const int shift = GLUT_ACTIVE_SHIFT;
    const int left = GLUT_LEFT_BUTTON;
    const int middle = GLUT_MIDDLE_BUTTON;
    const int right = GLUT_RIGHT_BUTTON;
    const int down = GLUT_DOWN;
    const int up = GLUT_UP;
    const Case cases[] = {
        {"left", 0, left, down, DragMoveCenter},
        {"ctrl+left", ctrl, left, down, DragScale},
        {"shift+left", shift, left, down, DragRotate},
        {"alt+left", alt, left, down, DragOrbit},
        {"alt+middle", alt, middle, down, DragPan},
        {"alt+right", alt, right, down, DragDolly},
        {"middle alone", 0, middle, down, DragNone},
        {"right alone", 0, right, down, DragNone},
        {"ctrl+middle", ctrl, middle, down, DragNone},
        {"ctrl+shift+left moves the centre", ctrl | shift, left, down, DragMoveCenter},
        {"alt+ctrl+left moves the centre", alt | ctrl, left, down, DragMoveCenter},
        {"alt+ctrl+right does nothing", alt | ctrl, right, down, DragNone},
        {"left release", 0, left, up, DragNone},
        {"alt+right release", alt, right, up, DragNone},
        {"shift+left release", shift, left, up, DragNone},
        {"wheel button", 0, 3, down, DragNone},
        {"alt+wheel button", alt, 4, down, DragNone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseDragMode(ReadModifiers(c.glutModifiers), c.button, c.state), c.expected);
    }
}

// Window y grows downwards, so a negative dy is an upward move. The scale values follow 1 + (dx -
// dy) * 0.005, which for (10, -10) is 1 + 20 * 0.005 = 1.1; the angles follow (dx + dy) * -0.005,
// which for the same move is 0.
TEST(ApplicationTest, DraggingRightOrUpEnlargesAndRightOrDownTurnsClockwise)
{
    // A diagonal drag right and up: both terms of the scale add, the rotation cancels.
    EXPECT_FLOAT_EQ(DragScaleFactor(10.0f, -10.0f), 1.1f);
    EXPECT_FLOAT_EQ(DragRotationAngle(10.0f, -10.0f), 0.0f);

    // One axis at a time, so a wrong sign in one term cannot be hidden by the other.
    EXPECT_GT(DragScaleFactor(1.0f, 0.0f), 1.0f);
    EXPECT_GT(DragScaleFactor(0.0f, -1.0f), 1.0f);
    EXPECT_LT(DragScaleFactor(0.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(DragRotationAngle(100.0f, 0.0f), -0.5f);
    EXPECT_FLOAT_EQ(DragRotationAngle(0.0f, 100.0f), -0.5f);
    // A single large move gives a factor of zero or less, which the scene ignores.
    EXPECT_LE(DragScaleFactor(-100.0f, 100.0f), 0.0f);
}

TEST(ApplicationTest, AspectRatioKeepsPreviousForAnEmptyWindow)
{
    // 800 / 600 in integers would be 1, so this also catches a division done before the conversion
    // to float.
    EXPECT_FLOAT_EQ(AspectRatio(800, 600, 1.0f), 800.0f / 600.0f);
    // A very narrow window still counts as a real one: only a zero side falls back to the previous
    // ratio.
    EXPECT_FLOAT_EQ(AspectRatio(1, 1000, 1.0f), 0.001f);
    EXPECT_FLOAT_EQ(AspectRatio(800, 0, 1.5f), 1.5f);
    EXPECT_FLOAT_EQ(AspectRatio(0, 600, 1.5f), 1.5f);
    EXPECT_FLOAT_EQ(AspectRatio(0, 0, 1.0f), 1.0f);
}

// Only the last path component decides: the dot in dir.d does not count, so mesh still gains .obj.
// An extension already there stays even when it differs from the default, an empty default adds no
// dot, and a path ending in a slash has no name to extend.
TEST(FileDialogTest, AppendsDefaultExtensionOnlyToNamesWithout)
{
    struct Case
    {
        const char* path;
        const char* extension;
        const char* expected;
    };
    const Case cases[] = {
        {"/tmp/mesh", "obj", "/tmp/mesh.obj"},
        {"/tmp/mesh.obj", "obj", "/tmp/mesh.obj"},
        {"/tmp/mesh.off", "obj", "/tmp/mesh.off"},
        {"/tmp/dir.d/mesh", "obj", "/tmp/dir.d/mesh.obj"},
        {"mesh", "obj", "mesh.obj"},
        {"/tmp/mesh", "", "/tmp/mesh"},
        {"/tmp/", "obj", "/tmp/"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(WithDefaultExtension(c.path, c.extension), c.expected);
    }
}

// The option must match exactly and have a value after it, and the search starts after argv[0].
TEST(ApplicationTest, DisplayArgumentIsWhatFollowsTheLastDisplayOption)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> argv;
        const char* expected;
    };
    const Case cases[] = {
        {"none", {"TessivalDemo"}, ""},
        {"given", {"TessivalDemo", "-display", ":97"}, ":97"},
        {"among others",
         {"TessivalDemo", "-geometry", "10x10", "-display", "host:1.0", "-x"},
         "host:1.0"},
        {"the last one counts", {"TessivalDemo", "-display", ":1", "-display", ":2"}, ":2"},
        {"without a name", {"TessivalDemo", "-display"}, ""},
        {"the program name is no option", {"-display", ":5"}, ""},
        {"a look-alike", {"TessivalDemo", "--display", ":3", "-displayx", ":4"}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Unlike the argv of main, this array has no null pointer after its last entry, so the
        // count is the only bound. In the row without a name, looking for a value after -display
        // would read past the end.
        EXPECT_EQ(DisplayArgument(int(c.argv.size()), c.argv.data()), c.expected);
    }
}

}  // namespace
