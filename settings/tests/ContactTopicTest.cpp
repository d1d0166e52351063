// A topic over the logged-in user's record, in the dialog and page hosts, with a real user definition file:
// logged in it loads and writes the record; logged off or without a user container it shows its own
// values, writes nothing, and the dialog still ends with OK.
#include "controls/CPropertySheet.h"
#include "settings/tests/ContactTopic.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/ResourceModule.h"
#include "settings/SettingsServices.h"
#include "testsupport/TestSupport.h"
#include "users/UserContainer.h"
#include "users/tests/LoggedInFixture.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

class Container : public TestContainer
{
public:
    Container() { workflow = false; }
};

// The cast gives null when the control is not a line edit, and the callers use the result
// unchecked, so pass only ids of edit fields.
QLineEdit* edit(QWidget* w, int id)
{
    return qobject_cast<QLineEdit*>(GetDlgItem(w, id));
}

} // namespace

class ContactTopic : public userstest::LoggedInFixture<Container>
{
protected:
    void SetUp() override
    {
        OpenLanguage("/SettingsTest.rcc");
        settings::installDefaults(platform::ServiceRoot::process());
        // Two users are written so that a test can see a commit change one section and leave the
        // other alone. The forms later show anna's values, 0711 1 and Berg & Co.
        LogInFrom("[anna]\r\nNAME=Anna Berg\r\nIDENT=AA\r\nTELEFON=0711 1\r\nCOMPANY=Berg & Co\r\nDESKTOP="
            + dir.file("work").toUtf8() + "\r\n[bob]\r\nNAME=Bob Stein\r\nIDENT=BS\r\nTELEFON=0711 2\r\n");
    }
    // Builds a new IniFile on each call, so the answer comes from the user file and not from the
    // record that the container holds in memory.
    QString stored(const QString& section, const QString& key)
    {
        return platform::IniFile(usersIni).string(section, key, QStringLiteral("<none>"));
    }

    platform::RecordingSink sink;
    // Must stay declared after sink, whose address it holds: members are destroyed in reverse
    // order, so the guard goes first.
    platform::SinkGuard sinkGuard {&sink};
};

TEST_F(ContactTopic, TheLoggedInUsersRecordIsLoadedAndWrittenToTheUserFile)
{
    {
        CContactDialog dialog;
        ASSERT_TRUE(dialog.Create());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Contact"));
        EXPECT_EQ(edit(&dialog, IDC_PHONE)->text(), QStringLiteral("0711 1"));
        EXPECT_EQ(edit(&dialog, IDC_COMPANY)->text(), QStringLiteral("Berg & Co"));
        // Only the phone is edited; the company goes back as it was loaded, because a commit
        // always copies both fields.
        edit(&dialog, IDC_PHONE)->setText(QStringLiteral("0711 99"));
        qobject_cast<QAbstractButton*>(GetDlgItem(&dialog, DlgId::IDOK))->click();
        EXPECT_EQ(dialog.result(), int(DlgId::IDOK));
    }
    EXPECT_EQ(stored(QStringLiteral("anna"), QStringLiteral("TELEFON")), QStringLiteral("0711 99"));
    EXPECT_EQ(stored(QStringLiteral("bob"), QStringLiteral("TELEFON")), QStringLiteral("0711 2")) << "only hers";

    CPropertySheet sheet(QStringLiteral("Settings"));
    CContactPropPage page;
    sheet.AddPage(&page);
    ASSERT_TRUE(sheet.Create());
    // The page loads afresh and finds the number that the dialog committed.
    EXPECT_EQ(edit(&page, IDC_PHONE)->text(), QStringLiteral("0711 99"));
    edit(&page, IDC_COMPANY)->setText(QStringLiteral("Berg GmbH"));
    sheet.PressButton(CPropertySheet::PSBTN_APPLYNOW);
    EXPECT_EQ(stored(QStringLiteral("anna"), QStringLiteral("COMPANY")), QStringLiteral("Berg GmbH"));
    EXPECT_TRUE(sheet.isVisible()) << "the page stays after the apply";
}

TEST_F(ContactTopic, WithoutALoggedInUserNothingIsLoadedOrWrittenAndTheDialogStillEnds)
{
    container.Logoff();
    // Taken after the logoff, so that anything the logoff itself might write is not counted as
    // written by the dialog.
    const QByteArray before = testsupport::readFile(usersIni);
    // Covers the two ways of having no record: a container with nobody logged in, then no
    // registered container at all.
    for (bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "logged off" : "no user container");
        users::RegisterUserContainer(registered ? &container : nullptr);
        CContactDialog dialog;
        ASSERT_TRUE(dialog.Create());
        // The field is empty because Load gave up before its first assignment and m_phone is still
        // a default QString.
        EXPECT_EQ(edit(&dialog, IDC_PHONE)->text(), QString());
        edit(&dialog, IDC_PHONE)->setText(QStringLiteral("0711 99"));
        qobject_cast<QAbstractButton*>(GetDlgItem(&dialog, DlgId::IDOK))->click();
        EXPECT_EQ(dialog.result(), int(DlgId::IDOK));
        EXPECT_EQ(testsupport::readFile(usersIni), before) << "nothing written";
    }
}
