// The dictation users' list over a real user definition file: every change is in the file at once.
#include "settings/tests/TopicFixture.h"

#include "base/UtilsStrings.h"
#include "settings/CBenutzerCfgUIBase.h"
#include "settings/InboxFolder.h"
#include "platform/IniFile.h"

#include <QFileDialog>
#include <QTimer>
#include <QTreeWidget>

using settingstest::TopicFixture;

namespace user_list_topic_test {

// The tests reach the controls of a form by these ids, and the same ids serve the page, dialog and
// view forms.
enum : int { IDC_LIST = 1159, IDC_IDENT = 1160, IDC_NAME = 1175, IDC_EMAIL = 1178, IDC_INBOX = 1189 };
enum : int { IDC_AUTHOR = 1184, IDC_APPLY = 1476, IDC_DELETE = 507, IDC_CLEAR = 504, IDC_BROWSE = 1326 };
enum : int { IDC_IMPORT = 1401, IDC_OWN = 1188 };

class UserList : public TopicFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, so that the user added below joins the container the base has
        // prepared.
        TopicFixture::SetUp();
        // A dictation user beside the two who log in.
        CGUserData dict;
        // One string serves as section, ident and name, so "d1" can be looked up as a list row, as
        // a file section and as typed text.
        dict.m_Section = dict.m_Ident = dict.m_Name = QStringLiteral("d1");
        ASSERT_TRUE(container.AddUser(&dict));
    }
    QString fileValue(const QString& section, const QString& key)
    {
        return platform::IniFile(usersIni).string(section, key, QStringLiteral("<none>"));
    }
    QStringList column0(const settingstest::Opened& o)
    {
        QStringList out;
        auto* list = o.control<QTreeWidget>(IDC_LIST);
        for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0);
        return out;
    }
    // Counts the recorded prompts that show the message of the id. The inserted value is unknown
    // here, so the text is split at its first "%1" and both parts must occur: "A %1 B" is looked
    // for as "A " and " B". Without a "%1" the second part is empty and matches, so the whole text
    // decides.
    int shown(unsigned id)
    {
        const QString t = Utils::LoadStringA(id);
        int n = 0;
        for (const auto& p : sink.prompts())
            n += p.text.contains(t.section(QStringLiteral("%1"), 0, 0))
                    && p.text.contains(t.section(QStringLiteral("%1"), 1))
                ? 1
                : 0;
        return n;
    }
};

TEST_F(UserList, ListsOnlyUsersWhoCannotLogIn)
{
    // The unary plus turns each lambda into a plain function pointer, which gives the three one
    // common type for the list.
    for (auto open : {+[] { return settingstest::openPage<CBenutzerCfgPropPage>(); },
             +[] { return settingstest::openDialog<CBenutzerCfgDialog>(); },
             +[] { return settingstest::openView<CBenutzerCfgView>(); }}) {
        auto o = open();
        EXPECT_EQ(column0(*o), QStringList {QStringLiteral("d1")});
        EXPECT_TRUE(o->text(IDC_IDENT).isEmpty()) << "row 0 loses its selection after the load";
    }
}

// The cases run in order over one container and one file, so a user stored by an earlier case is
// still there for the later ones. " NEW " is stored trimmed and its empty name becomes the ident;
// "D1" finds the section d1 despite its case and keeps that spelling.
TEST_F(UserList, ApplyWritesAtOnce)
{
    struct Case
    {
        const char* what;
        QString ident, name, email;
        bool author;
        QString section; // empty: refused with the ident message
        QString storedName;
    } cases[] = {
        {"new user, empty name", QStringLiteral(" NEW "), QString(), QStringLiteral("n@x"), false,
            QStringLiteral("NEW"), QStringLiteral("NEW")},
        {"existing dictation user", QStringLiteral("D1"), QStringLiteral("Dora"), QString(), true, QStringLiteral("d1"),
            QStringLiteral("Dora")},
        {"a login user", QStringLiteral("BS"), QStringLiteral("x"), QString(), false, QString(), QString()},
        {"the reserved ident", QStringLiteral("dict"), QStringLiteral("x"), QStringLiteral("e"), false, QString(),
            QString()},
    };
    for (const Case& c : cases) {
        // Messages are counted per case: without this the second refused case would count 2
        // instead of 1.
        sink.clear();
        auto o = settingstest::openDialog<CBenutzerCfgDialog>();
        o->setText(IDC_IDENT, c.ident);
        o->setText(IDC_NAME, c.name);
        o->setText(IDC_EMAIL, c.email);
        o->control<QAbstractButton>(IDC_AUTHOR)->setChecked(c.author);
        o->click(IDC_APPLY);
        if (c.section.isEmpty()) {
            EXPECT_EQ(shown(settings::IDS_IDENT_REFUSED), 1) << c.what;
            continue;
        }
        EXPECT_EQ(shown(settings::IDS_IDENT_REFUSED), 0) << c.what;
        EXPECT_EQ(fileValue(c.section, QStringLiteral("NAME")), c.storedName) << c.what;
        EXPECT_EQ(fileValue(c.section, QStringLiteral("AUTHOR")), c.author ? "1" : "0") << c.what;
        // The same dialog is still open, so the list has to follow the change without being
        // reopened.
        EXPECT_TRUE(column0(*o).contains(c.section)) << c.what;
    }
    // The refused "BS" case typed the name "x", which must not have reached the login user's
    // record.
    EXPECT_EQ(fileValue(QStringLiteral("bob"), QStringLiteral("NAME")), QStringLiteral("Bob Stein"));
}

TEST_F(UserList, DictWithoutAuthorFlagBecomesAuthorWithoutAddressAndInbox)
{
    // The author box is left alone, and the address is typed only to see that applying empties it.
    auto o = settingstest::openDialog<CBenutzerCfgDialog>();
    o->setText(IDC_IDENT, QStringLiteral("dict"));
    o->setText(IDC_EMAIL, QStringLiteral("e@x"));
    o->click(IDC_APPLY);
    EXPECT_TRUE(o->checked(IDC_AUTHOR));
    EXPECT_TRUE(o->text(IDC_EMAIL).isEmpty());
}

TEST_F(UserList, TypedInboxIsCheckedAndDeleteEmptiesTheFields)
{
    // No folder can be made below a regular file, so creating "plain/in" fails whatever rights the
    // test runs with.
    const QString plain = dir.file(QStringLiteral("plain"));
    ASSERT_TRUE(testsupport::writeFile(plain, "x"));
    auto o = settingstest::openDialog<CBenutzerCfgDialog>();
    // Selecting the row is what fills the fields; the ident check below proves it before the inbox
    // is changed.
    o->control<QTreeWidget>(IDC_LIST)->topLevelItem(0)->setSelected(true);
    EXPECT_EQ(o->text(IDC_IDENT), QStringLiteral("d1"));
    o->setText(IDC_INBOX, plain + QStringLiteral("/in"));
    o->click(IDC_APPLY);
    EXPECT_EQ(shown(settings::IDS_CREATE_FAILED), 1);
    // The refused path must not be stored; a missing key and an empty value are both accepted.
    EXPECT_TRUE(fileValue(QStringLiteral("d1"), QStringLiteral("MAIL_PATH")).isEmpty()
        || fileValue(QStringLiteral("d1"), QStringLiteral("MAIL_PATH")) == QStringLiteral("<none>"));

    // Selected anew, so the delete does not depend on what applying did to the selection.
    o->control<QTreeWidget>(IDC_LIST)->topLevelItem(0)->setSelected(true);
    o->click(IDC_DELETE);
    EXPECT_TRUE(column0(*o).isEmpty());
    EXPECT_EQ(fileValue(QStringLiteral("d1"), QStringLiteral("IDENT")), QStringLiteral("<none>"));
    EXPECT_TRUE(o->text(IDC_IDENT).isEmpty());
    // The ids come from two different enums, so the casts are needed to give the list one element
    // type.
    for (int id : {int(IDC_DELETE), int(IDC_AUTHOR), int(IDC_EMAIL), int(IDC_INBOX), int(IDC_BROWSE)})
        EXPECT_TRUE(o->enabled(id)) << id;
}

TEST_F(UserList, OkWithEmptyIdentChangesNothingAndEnds)
{
    // The raw bytes are compared, so even a rewrite that only changed the layout would be noticed.
    const QByteArray before = testsupport::readFile(usersIni);
    auto o = settingstest::openDialog<CBenutzerCfgDialog>();
    o->commit();
    EXPECT_FALSE(o->shown());
    EXPECT_EQ(testsupport::readFile(usersIni), before);
}

TEST_F(UserList, ImportFromTheChosenFileRefreshesTheList)
{
    // Another workstation's file with one dictation user to take over.
    const QString other = dir.file(QStringLiteral("Other.ini"));
    ASSERT_TRUE(testsupport::writeFile(other, "[d2]\r\nNAME=Dora Zwei\r\nIDENT=d2\r\n"));
    int choosers = 0;
    // Stands in front of the recording sink: only the file dialog's prompt is handled here, and
    // other prompts are passed on to it.
    platform::FunctionSink chooser([&](const platform::Prompt& p) {
        if (p.source != QLatin1String("CFileDialogEx")) return sink.answer(p);
        ++choosers;
        // The real file dialog, answered as a user answers it.
        QTimer::singleShot(0, [other] {
            // Queued before the dialog exists and run by the event loop the modal dialog starts;
            // only then is it the active modal widget.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            dialog->selectFile(other);
            // accept is protected in QFileDialog, so it is invoked by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        return platform::PromptSink::ShowToUser;
    });
    platform::SinkGuard guard {&chooser};

    auto o = settingstest::openDialog<CBenutzerCfgDialog>();
    o->click(IDC_IMPORT);
    EXPECT_EQ(choosers, 1);
    QStringList rows = column0(*o);
    // Sorted because the order of the rows is not what is tested.
    rows.sort();
    EXPECT_EQ(rows, (QStringList {QStringLiteral("d1"), QStringLiteral("d2")}));
    EXPECT_EQ(fileValue(QStringLiteral("d2"), QStringLiteral("NAME")), QStringLiteral("Dora Zwei"));
}

TEST_F(UserList, OwnSettingsButtonOpensTheOwnSettingsDialog)
{
    for (auto open : {+[] { return settingstest::openPage<CBenutzerCfgPropPage>(); },
             +[] { return settingstest::openDialog<CBenutzerCfgDialog>(); },
             +[] { return settingstest::openView<CBenutzerCfgView>(); }}) {
        // The comparison below wants exactly one prompt, so those of the previous form must go.
        sink.clear();
        auto o = open();
        o->click(IDC_OWN);
        QStringList asked;
        for (const auto& p : sink.prompts()) asked << p.source;
        EXPECT_EQ(asked, QStringList {QStringLiteral("CUserSelfConfigDialog")});
    }
}

} // namespace user_list_topic_test
