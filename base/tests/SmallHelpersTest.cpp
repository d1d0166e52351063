/*
 * Tests several independent helpers: Windows version questions, the nested guard for long OLE
 * calls, file name functions, and a group of dialog controls ruled by a check box. The version
 * tests pass in made-up versions first and then ask about the running system. The guard test reads
 * static state that its objects share, so the order of scopes matters. The dialog test builds real
 * widgets and follows them through a series of state changes.
 */
#include "base/CLengthyOLEOperation.h"
#include "base/CManageState.h"
#include "base/CWinVersion.h"
#include "base/DlgControlGroup.h"
#include "base/UtilsFileNames.h"
#include "base/UtilsWinVersion.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include <gtest/gtest.h>

TEST(CWinVersion, TableOfVersions)
{
    using V = CWinVersion::Version;
    // The first number of a version separates the NT line (2) from the Windows 95 line (1). It
    // outranks major and minor: {1, 5, 0} is not WinNTOrHigher despite its major 5.
    struct Case
    {
        V v;
        CWinVersion::Question question;
        bool expect;
    } cases[] = {
        {{2, 5, 2}, CWinVersion::WinXP, false},
        {{2, 5, 2}, CWinVersion::Win2000, false},
        {{2, 5, 2}, CWinVersion::WinXPOrHigher, true},
        {{2, 5, 0}, CWinVersion::Win2000, true},
        {{2, 5, 1}, CWinVersion::WinXP, true},
        {{2, 4, 0}, CWinVersion::WinNT, true},
        {{2, 4, 0}, CWinVersion::Win2000OrHigher, false},
        {{1, 4, 0}, CWinVersion::Win95, true},
        {{1, 4, 10}, CWinVersion::Win98, true},
        {{1, 4, 90}, CWinVersion::WinMEOrHigher, true},
        {{1, 4, 10}, CWinVersion::WinMEOrHigher, false},
        {{2, 6, 0}, CWinVersion::WinVista, true},
        {{2, 6, 1}, CWinVersion::Win7, true},
        {{2, 7, 0}, CWinVersion::Win7OrHigher, true},
        {{2, 6, 0}, CWinVersion::Win7OrHigher, false},
        {{1, 5, 0}, CWinVersion::WinNTOrHigher, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CWinVersion::Test(c.question, c.v), c.expect)
            << int(c.question) << ' ' << c.v.major << '.' << c.v.minor;
    // This system answers as the newest NT version the tests know.
    EXPECT_TRUE(CWinVersion::IsWinXPOrHigher());
    EXPECT_TRUE(CWinVersion::IsWin7());
    EXPECT_FALSE(CWinVersion::IsWinXP());
    EXPECT_FALSE(CWinVersion::IsWin98());
    EXPECT_EQ(Utils::IsWindowsVersionAtLeast(5, 1, false, 5, 1), 1);
    // The flag asks for an exact match, so 5.2 does not satisfy 5.1. Without the flag a higher
    // version passes, as 6.0 does in the next check.
    EXPECT_EQ(Utils::IsWindowsVersionAtLeast(5, 1, true, 5, 2), 0);
    EXPECT_EQ(Utils::IsWindowsVersionAtLeast(5, 1, false, 6, 0), 1);
    EXPECT_EQ(Utils::IsWindowsVersionAtLeast(5, 1, false, 5, 0), 0);
    // With no version given to compare, the system's own is used: it is at least 5.0 but not
    // exactly 5.1.
    EXPECT_EQ(Utils::IsWindowsVersionAtLeast(5, 0, false), 1);
    EXPECT_EQ(Utils::IsWindowsVersionAtLeast(5, 1, true), 0);
}

TEST(CLengthyOLEOperation, NestingKeepsTheLongDelayUntilTheOuterGuardEnds)
{
    {
        CLengthyOLEOperation outer;
        {
            CLengthyOLEOperation inner;
            EXPECT_EQ(CLengthyOLEOperation::nesting(), 2);
        }
        // The inner guard has ended but the outer one still counts, so the long delay stays and
        // the busy dialogs remain off.
        EXPECT_EQ(CLengthyOLEOperation::messagePendingDelay(), 10000);
        EXPECT_FALSE(CLengthyOLEOperation::busyDialogsOn());
    }
    EXPECT_EQ(CLengthyOLEOperation::messagePendingDelay(), 5000);
    EXPECT_TRUE(CLengthyOLEOperation::busyDialogsOn());
    CLengthyOLEOperation::ExitLenghtyOLEOperation(); // without an enter: back to the defaults
    // The surplus exit must not take the count to -1, or the next guard would start from the wrong
    // level.
    EXPECT_EQ(CLengthyOLEOperation::nesting(), 0);
    EXPECT_FALSE(CManageState(false).switched());
}

TEST(UtilsFileNames, ExtensionsAndNames)
{
    EXPECT_TRUE(Utils::HasExtension("/data/list.CSV", ".csv"));
    // The extension has to be given with its dot, while upper and lower case are treated alike.
    EXPECT_FALSE(Utils::HasExtension("/data/list.CSV", "csv"));
    // A dot in a folder name does not start an extension.
    EXPECT_FALSE(Utils::HasExtension("/data.d/list", ".d"));
    EXPECT_TRUE(Utils::HasExtension("/data/list", ""));
    // The new extension may come with or without its dot; the result has exactly one.
    EXPECT_EQ(Utils::ReplaceExtension("/a/b.dss", "wav"), QStringLiteral("/a/b.wav"));
    EXPECT_EQ(Utils::ReplaceExtension("/a.x/b", ".wav"), QStringLiteral("/a.x/b.wav"));
    EXPECT_FALSE(Utils::IsValidFileName(""));
    // The longest name accepted is 256 characters.
    EXPECT_FALSE(Utils::IsValidFileName(QString(257, 'a')));
    EXPECT_TRUE(Utils::IsValidFileName(QString(256, 'a')));
    for (const char* bad : {"a:b", "a\\b", "a/b", "a*", "a?", "a\"", "a<", "a>", "a|"})
        EXPECT_FALSE(Utils::IsValidFileName(bad)) << bad;
    EXPECT_TRUE(Utils::IsValidFileName("Diktat 1.dss"));
}

TEST(DlgControlGroup, EditIsReadOnlyWhileTheBoxIsClear)
{
    QWidget dialog;
    auto* check = new QCheckBox(&dialog);
    // The object names are the control ids as decimal text; the group is given the same numbers
    // and finds its widgets by them.
    check->setObjectName("10");
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName("11");
    auto* button = new QPushButton(&dialog);
    button->setObjectName("12");
    auto* spin = new QSpinBox(&dialog);
    spin->setObjectName("13");

    DlgControlGroup group(10, 11, 12, 13);
    EXPECT_EQ(group.Attach(&dialog, 5, 60), 1);
    // A second Attach is refused, and the spin box keeps the range 5 to 60 from the first.
    EXPECT_EQ(group.Attach(&dialog, 0, 1), 0);
    EXPECT_EQ(spin->minimum(), 5);
    EXPECT_EQ(spin->maximum(), 60);

    group.UpdateFromCheck();
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_FALSE(spin->isEnabled());
    check->setChecked(true);
    group.Show(true);
    EXPECT_FALSE(edit->isReadOnly());
    EXPECT_TRUE(spin->isEnabled());
    // The box is still checked here, so a set check mark alone does not keep the spin box enabled.
    group.Enable(false);
    EXPECT_FALSE(check->isEnabled());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(spin->isEnabled()) << "disabled while the box is disabled";
    group.Enable(true);
    check->setChecked(false);
    // Hiding and showing again must not make the edit writable while the box is clear.
    group.Show(false);
    group.Show(true);
    EXPECT_TRUE(edit->isReadOnly()) << "still read-only after Show";
}
