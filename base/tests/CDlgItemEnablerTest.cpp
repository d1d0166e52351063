// The check box that governs an edit and its spin control.
#include "base/CDlgItemEnabler.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

// Attaches an enabler by id to a dialog's check box, edit and spin box, then checks the spin range
// and what Apply makes of each check box state.
TEST(CDlgItemEnabler, CheckBoxGovernsEditAndSpin)
{
    QWidget dialog;
    auto* check = new QCheckBox(&dialog);
    // The object names are the enabler's ids in decimal.
    check->setObjectName(QStringLiteral("1280"));
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("1195"));
    auto* spin = new QSpinBox(&dialog);
    spin->setObjectName(QStringLiteral("1196"));

    CDlgItemEnabler enabler(1280, 1195, 1196);
    ASSERT_TRUE(enabler.Attach(&dialog, 3, 3600));
    EXPECT_EQ(spin->minimum(), 3);
    EXPECT_EQ(spin->maximum(), 3600);
    // A repeated Attach succeeds but keeps 3 to 3600, ignoring 0 to 1.
    EXPECT_TRUE(enabler.Attach(&dialog, 0, 1)) << "attached once";
    EXPECT_EQ(spin->maximum(), 3600);

    struct Case
    {
        bool checked, enabled, readOnly, spinOn;
    };
    // Checked but disabled, the third case, switches the spin off yet leaves the edit writable.
    for (const Case c :
        {Case {false, true, true, false}, Case {true, true, false, true}, Case {true, false, false, false}}) {
        check->setChecked(c.checked);
        check->setEnabled(c.enabled);
        enabler.Apply();
        EXPECT_EQ(edit->isReadOnly(), c.readOnly) << c.checked << c.enabled;
        EXPECT_EQ(spin->isEnabled(), c.spinOn) << c.checked << c.enabled;
    }

    // No child bears these ids, so Attach returns false.
    CDlgItemEnabler missing(1, 2, 3);
    EXPECT_FALSE(missing.Attach(&dialog, 0, 1));
}
