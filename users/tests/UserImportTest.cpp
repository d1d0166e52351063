// Taking users over from another workstation's user definition file, with the conflict dialog on its
// real template.
#include "TestContainer.h"
#include "UsersTestSupport.h"

#include "controls/CFileDialogEx.h"
#include "controls/CXListCtrl.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/MessageCodes.h"
#include "platform/ResourceModule.h"
#include "users/CUserImportConflictDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using platform::IniFile;

namespace {

// Arms an action for the next conflict dialog. It must be called before the import, because the
// modal dialog blocks the test and only its own event loop delivers the timeouts that run the
// action. The timer stops only when it finds a dialog, so each armed action needs one import that
// really shows one.
void onNextDialog(std::function<void(CUserImportConflictDlg*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* dialog = qobject_cast<CUserImportConflictDlg*>(QApplication::activeModalWidget())) {
            // Stopped before the action runs, so that events handled during the action cannot
            // start it a second time. deleteLater is used because the code is still inside the
            // timer's own signal, whose closure also holds the action.
            timer->stop();
            timer->deleteLater();
            action(dialog);
        }
    });
    timer->start();
}

// Controls carry their numeric id as object name, so id 1 finds the button named "1". The result
// is used unchecked: the id has to belong to a button of this dialog.
void press(QWidget* w, int id)
{
    w->findChild<QAbstractButton*>(QString::number(id))->click();
}

// Each test starts with anna (AA, author) logged in and bob (BB) as the second user of the own
// file. Members are initialised in declaration order, so dir has to stand before the two paths
// built from it.
class Import : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    QString own = dir.file(QStringLiteral("Users.ini"));
    QString other = dir.file(QStringLiteral("Other.ini"));
    std::unique_ptr<platform::ResourceModule> module;
    TestContainer c;
    QStringList messages;
    int answer = platform::IDYES; // to questions
    int dialogs = 0;
    // Conflict dialogs are counted and really shown, for onNextDialog to operate. Other prompts
    // are recorded as "kind:text" and answered without a window: questions get the current value
    // of answer, the rest IDOK.
    platform::FunctionSink sink {[this](const platform::Prompt& p) {
        if (p.source == QLatin1String("CUserImportConflictDlg")) {
            ++dialogs;
            return platform::PromptSink::ShowToUser;
        }
        messages << p.kind + QLatin1Char(':') + p.text;
        return p.kind == QLatin1String("question") ? answer : int(platform::IDOK);
    }};
    // Declared after the sink, therefore destroyed before it, so the installed pointer does not
    // outlive its target.
    platform::SinkGuard guard {&sink};

    void SetUp() override
    {
        // The resources must be current before the first import that opens a dialog, since the
        // dialog is built from its template.
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        ASSERT_TRUE(testsupport::writeFile(own,
            userstest::userSection(
                "anna", "IDENT=AA\r\nAUTHOR=1\r\nTELEFON=111\r\nEMAIL=anna@here\r\nCOMPANY=Firm\r\nACCESS_LEVEL=4\r\n")
                + userstest::userSection("bob", "IDENT=BB\r\nAUTHOR=0\r\nTELEFON=222\r\n")));
        // The qualified call runs the base class Init and bypasses the container's own. The
        // explicit login then makes anna the own record, which the last test here depends on.
        ASSERT_TRUE(c.CGUser::Init(own, false, QString(), false));
        ASSERT_EQ(c.Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
    }
    // Runs before the fixture's members are destroyed, so the current module never points to a
    // deleted object.
    void TearDown() override { platform::ResourceModule::setCurrent(nullptr); }

    // Opens the file anew on each call and so shows what is on disk, not what the list holds in
    // memory. The marker text tells an absent key from an empty value.
    QString value(const QString& section, const QString& key)
    {
        return IniFile(own).value(section, key).value_or(QStringLiteral("<missing>"));
    }
    // Looks for the decimal id anywhere in the recorded texts. Old messages would satisfy a later
    // check, hence the clearing between steps.
    bool said(unsigned id) const
    {
        for (const QString& m : messages)
            if (m.contains(QString::number(id))) return true;
        return false;
    }
    // Imports a file holding one user, bob as another workstation has him unless text says otherwise.
    QString importOther(const QByteArray& text)
    {
        // EXPECT instead of ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(testsupport::writeFile(other, text));
        // With the last argument false new users are added without a question; true asks for them.
        return c.ImportUsers(other, false, false);
    }
};

} // namespace

TEST_F(Import, RefusedFilesChangeNothing)
{
    // The whole file is compared byte for byte at the end, so even a rewrite with equal values but
    // another layout would show.
    const QByteArray before = testsupport::readFile(own);
    EXPECT_TRUE(c.ImportUsers(own, false, false).isEmpty());
    EXPECT_TRUE(said(11121));
    // The own file under another name is still the own file.
    const QString link = dir.file(QStringLiteral("link.ini"));
    ASSERT_TRUE(QFile::link(own, link));
    messages.clear();
    EXPECT_TRUE(c.ImportUsers(link, false, false).isEmpty());
    EXPECT_TRUE(said(11121));
    messages.clear();
    EXPECT_TRUE(c.ImportUsers(dir.file(QStringLiteral("none.ini")), false, false).isEmpty());
    EXPECT_TRUE(said(11057));
    // Nobody chose a file.
    EXPECT_TRUE(c.ImportUsers(QString(), false, false).isEmpty());
    EXPECT_EQ(testsupport::readFile(own), before);
}

TEST_F(Import, WithoutAPathTheFileQuestionChoosesTheFile)
{
    ASSERT_TRUE(testsupport::writeFile(other, userstest::userSection("carl", "IDENT=CC\r\nNAME=Carl C\r\n")));
    QString offered;
    // Stands in for running the file dialog while the guard lives: it notes the suffix offered,
    // selects the file and reports OK. The import then has to return the selected path.
    auto chooser = platform::ServiceGuard<CFileDialogEx::Runner>::value([&](CFileDialogEx& dialog) {
        offered = dialog.defaultSuffix();
        dialog.selectFile(other);
        return int(platform::IDOK);
    });
    EXPECT_EQ(c.ImportUsers(QString(), false, false), other);
    EXPECT_EQ(offered, QStringLiteral("ini"));
    EXPECT_EQ(value(QStringLiteral("carl"), QStringLiteral("IDENT")), QStringLiteral("CC"));
}

TEST_F(Import, NewUsersInvalidIdentsAndTakenSections)
{
    // Four candidates, one per outcome: carl is new and added, evil and dict are rejected for
    // their idents, and B2 is rejected because the section bob already belongs to BB. The count
    // therefore goes from 2 to 3.
    const QString path = importOther(userstest::userSection("carl", "IDENT=CC\r\nNAME=Carl C\r\nTELEFON=333\r\n")
        + userstest::userSection("evil", "IDENT=../x\r\n") + userstest::userSection("dict", "IDENT=dict\r\n")
        + userstest::userSection("bob", "IDENT=B2\r\n"));
    EXPECT_EQ(path, other);
    EXPECT_EQ(dialogs, 0);
    // Only the identity is taken over; folders and rights come from a record of the ident alone.
    EXPECT_EQ(value(QStringLiteral("carl"), QStringLiteral("IDENT")), QStringLiteral("CC"));
    EXPECT_EQ(value(QStringLiteral("carl"), QStringLiteral("TELEFON")), QStringLiteral("333"));
    EXPECT_TRUE(c.GetUserDataBySearchWhat(QStringLiteral("CC"), CGUser::SEARCH_IDENT)->m_Desktop.isEmpty());
    EXPECT_EQ(c.GetUserCount(), 3u);
    // The invalid idents in one message, the user whose login name is taken in another; bob unchanged.
    ASSERT_EQ(messages.size(), 2) << qPrintable(messages.join('|'));
    EXPECT_TRUE(
        said(11177) && messages[0].contains(QLatin1String("../x")) && messages[0].contains(QLatin1String("dict")));
    EXPECT_TRUE(said(11178) && messages[1].contains(QLatin1String("B2")));
    EXPECT_EQ(c.GetUserDataBySearchWhat(QStringLiteral("bob"), CGUser::SEARCH_SECTION)->m_Ident, QStringLiteral("BB"));

    // Asked for new users: only a Yes adds one.
    answer = platform::IDNO;
    messages.clear();
    ASSERT_TRUE(testsupport::writeFile(other, userstest::userSection("dora", "IDENT=DD\r\nNAME=Dora\r\n")));
    c.ImportUsers(other, false, true);
    // The && keeps messages[0] from being read when nothing was recorded.
    EXPECT_TRUE(said(11130) && messages[0].contains(QLatin1String("DD (Dora)")));
    EXPECT_EQ(value(QStringLiteral("dora"), QStringLiteral("IDENT")), QStringLiteral("<missing>"));
    answer = platform::IDYES;
    c.ImportUsers(other, false, true);
    EXPECT_EQ(value(QStringLiteral("dora"), QStringLiteral("IDENT")), QStringLiteral("DD"));
}

// The steps build on each other through the stored number: 222 survives a plain OK and a Cancel,
// becomes 999 by the row choice and 777 by OK for all.
TEST_F(Import, ConflictDialogOkOkForAllAndCancel)
{
    const QByteArray bob = userstest::userSection("bob", "IDENT=BB\r\nAUTHOR=0\r\nTELEFON=999\r\n");
    // Equal records: no dialog.
    importOther(userstest::userSection("bob", "IDENT=BB\r\nAUTHOR=0\r\nTELEFON=222\r\n"));
    EXPECT_EQ(dialogs, 0);

    // OK without changing a choice keeps every listed old value.
    onNextDialog([](CUserImportConflictDlg* d) {
        // Six rows are listed although only TELEFON differs, so row numbers do not depend on which
        // values are in conflict. Row 3 is the telephone.
        EXPECT_EQ(d->List()->GetItemCount(), 6);
        EXPECT_EQ(d->List()->GetItemText(3, CUserImportConflictDlg::COL_OLD), QStringLiteral("222"));
        EXPECT_EQ(d->List()->GetItemText(3, CUserImportConflictDlg::COL_NEW), QStringLiteral("999"));
        press(d, 1);
    });
    importOther(bob);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(value(QStringLiteral("bob"), QStringLiteral("TELEFON")), QStringLiteral("222"));

    // Cancel: unchanged.
    onNextDialog([](CUserImportConflictDlg* d) { press(d, 2); });
    importOther(bob);
    EXPECT_EQ(value(QStringLiteral("bob"), QStringLiteral("TELEFON")), QStringLiteral("222"));

    // The telephone row set to the new value, then OK.
    onNextDialog([](CUserImportConflictDlg* d) {
        // The button acts on the current row, so the row is selected first; row 0 is checked
        // afterwards to show that its choice stayed old.
        d->List()->setCurrentItem(d->List()->topLevelItem(3));
        press(d, CUserImportConflictDlg::IDC_NEW);
        EXPECT_EQ(d->List()->GetItemInt(3, CUserImportConflictDlg::COL_CHOICE), CUserImportConflictDlg::CHOICE_NEW);
        EXPECT_EQ(d->List()->GetItemInt(0, CUserImportConflictDlg::COL_CHOICE), CUserImportConflictDlg::CHOICE_OLD);
        press(d, 1);
    });
    importOther(bob);
    EXPECT_EQ(value(QStringLiteral("bob"), QStringLiteral("TELEFON")), QStringLiteral("999"));

    // OK for all takes every new value; an ident in other letter case is the same user, whose login
    // name stays.
    onNextDialog([](CUserImportConflictDlg* d) { press(d, CUserImportConflictDlg::IDC_OK_ALL); });
    // Matched by ident, bb against BB, not by section. The values, the ident's new spelling
    // included, go into section bob, and no section Bobby appears.
    importOther(userstest::userSection("Bobby", "IDENT=bb\r\nAUTHOR=1\r\nTELEFON=777\r\nNAME=Bob B\r\n"));
    EXPECT_EQ(value(QStringLiteral("bob"), QStringLiteral("TELEFON")), QStringLiteral("777"));
    EXPECT_EQ(value(QStringLiteral("bob"), QStringLiteral("AUTHOR")), QStringLiteral("1"));
    EXPECT_EQ(value(QStringLiteral("bob"), QStringLiteral("IDENT")), QStringLiteral("bb"));
    EXPECT_EQ(value(QStringLiteral("Bobby"), QStringLiteral("IDENT")), QStringLiteral("<missing>"));
    EXPECT_EQ(c.GetUserCount(), 2u);
}

TEST_F(Import, OwnRecordKeepsItsRoleUnderOkForAll)
{
    const QByteArray anna
        = userstest::userSection("anna", "IDENT=AA\r\nAUTHOR=0\r\nTELEFON=555\r\nEMAIL=anna@here\r\nCOMPANY=Firm\r\n");
    // Anna is the logged-in user, so the dialog leaves out the author row: five rows instead of
    // bob's six. OK for all then takes 555 but leaves AUTHOR at 1.
    onNextDialog([](CUserImportConflictDlg* d) {
        EXPECT_EQ(d->List()->GetItemCount(), 5); // no author row
        EXPECT_TRUE(d->findChild<QLabel*>(QStringLiteral("1136"))->text().startsWith(QLatin1String("AA (")));
        press(d, CUserImportConflictDlg::IDC_OK_ALL);
    });
    importOther(anna);
    EXPECT_EQ(value(QStringLiteral("anna"), QStringLiteral("TELEFON")), QStringLiteral("555"));
    EXPECT_EQ(value(QStringLiteral("anna"), QStringLiteral("AUTHOR")), QStringLiteral("1"));
    // Plain OK takes the new author flag, which no row offers to keep.
    onNextDialog([](CUserImportConflictDlg* d) { press(d, 1); });
    // The same bytes again: TELEFON already matches from the first import, while AUTHOR still
    // differs, 1 against 0.
    importOther(anna);
    EXPECT_EQ(value(QStringLiteral("anna"), QStringLiteral("AUTHOR")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("anna"), QStringLiteral("TELEFON")), QStringLiteral("555"));
}
