// The release dialog on a real user list and real document logs: which receivers and release states it
// offers, which commits it allows, what a commit writes and copies, and what it does when the step cannot
// be written or the receiver has no inbox.
#include "DocLogFixture.h"

#include "dictfile/Dictation.h"
#include "documents/CDocWorkFlow.h"
#include "platform/MessageCodes.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QWindow>

namespace {

// Users in list order: Anna (author, logged in), Meierhof and Meier (authors, Meier wrote the dictation),
// Tina and Tom (typists), Ulf (author without inbox), a dummy author, an author who cannot log in.
struct WorkFlow : DocLogFixture
{
    // The inbox starts as an empty folder, so any file in it later was put there by a commit. The
    // ini file is the user list that the client logs in against.
    QString meierInbox, usersIni;
    // Makes this fixture's client the installed user container for as long as the guard lives.
    std::unique_ptr<platform::ServiceGuard<CUserContainer>> container;

    void SetUp() override
    {
        DocLogFixture::SetUp();
        meierInbox = dir.file("MeierInbox");
        QDir().mkpath(meierInbox);
        // Begins and ends with a line break so that it fits between any two entries. The user
        // nodesk is the one section without it, and that is what keeps him from logging in; Ulf
        // lacks a mail path as well and is still offered.
        const QByteArray desk = "\r\nDESKTOP=" + work.toUtf8() + "\r\n";
        usersIni = dir.file("Users2.ini");
        ASSERT_TRUE(testsupport::writeFile(usersIni,
            "[anna]\r\nNAME=Anna Berg\r\nIDENT=anna\r\nAUTHOR=1\r\nMAIL_PATH=" + inbox.toUtf8() + desk
                + "[meierhof]\r\nNAME=Meierhof\r\nIDENT=mh\r\nAUTHOR=1" + desk + "MAIL_PATH="
                + dir.file("MhInbox").toUtf8() + "\r\n" + "[meier]\r\nNAME=Meier\r\nIDENT=mei\r\nAUTHOR=1\r\nMAIL_PATH="
                + meierInbox.toUtf8() + desk + "[tina]\r\nNAME=Tina Typist\r\nIDENT=tina\r\nAUTHOR=0" + desk
                + "[tom]\r\nNAME=Tom Typist\r\nIDENT=tom\r\nAUTHOR=0" + desk
                + "[ulf]\r\nNAME=Ulf Author\r\nIDENT=ulf\r\nAUTHOR=1" + desk
                + "[dummy]\r\nNAME=Dummy\r\nIDENT=dummy\r\nAUTHOR=1\r\nCompactFlags=2" + desk
                + "[nodesk]\r\nNAME=No Desk\r\nIDENT=nodesk\r\nAUTHOR=1\r\n"));
        // Replaces the client made by the base SetUp. The user list must be on disk by now, and
        // the login comes before the guard publishes the client.
        client = std::make_unique<UsersCollaborationClient>(dir.path(), usersIni);
        ASSERT_EQ(client->Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
        container = std::make_unique<platform::ServiceGuard<CUserContainer>>(client.get());
        {
            Dss::Dictation d;
            ASSERT_EQ(d.Open(dictation, Dss::Dictation::Access::Write), 0);
            // The dictation stores an ident, not a name. "MEI" finds the user with IDENT "mei", so
            // case does not matter, and the dialog shows him as Meier.
            d.SetAuthor(QStringLiteral("MEI"));
            ASSERT_EQ(d.Close(), 0);
        }
        // This is a reference to the shared map, so clearing and refilling it here gives every
        // test the same states whatever the one before did. The second value is the active flag:
        // state 4 has 0 and is not offered. State 10 is the highest and serves as the final one.
        auto& states = CGGlobalData::GetDocReleaseMap(QString());
        states.clear();
        states[1] = {"Written", 1};
        states[3] = {"Checked", 1};
        states[4] = {"Inactive", 0};
        states[5] = {"Correction", 1};
        states[10] = {"Final", 1};
    }
    void TearDown() override
    {
        // The guard points at the client, so it goes before the base class tears down.
        container.reset();
        DocLogFixture::TearDown();
    }
    void loginAs(const char* section)
    {
        client->Logoff();
        ASSERT_EQ(client->Login(QString::fromLatin1(section), false), CGUser::LOGIN_OK);
    }

    // The dialog is created without a modal loop, so the test keeps control and can press the
    // buttons itself. The caller owns it, and it is destroyed when the pointer leaves its scope.
    std::unique_ptr<CDocWorkFlow> open()
    {
        auto dialog = std::make_unique<CDocWorkFlow>(*client, dictation, false);
        EXPECT_TRUE(dialog->Create());
        dialog->show();
        return dialog;
    }
    static QComboBox* combo(CDocWorkFlow& d, int id) { return qobject_cast<QComboBox*>(d.GetDlgItem(id)); }
    static QStringList entries(CDocWorkFlow& d, int id)
    {
        QStringList out;
        for (int i = 0; i < combo(d, id)->count(); ++i) out << combo(d, id)->itemText(i);
        return out;
    }
    // Chooses an entry as the user does.
    static void choose(CDocWorkFlow& d, int id, const QString& text)
    {
        QComboBox* box = combo(d, id);
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
        // Qt sends activated only when a user picks an entry, not for setCurrentIndex, so the
        // signal is sent by hand to make the dialog react.
        emit box->activated(i);
    }
    // One digit each for OK, OK and send, and refuse, in that order: "110" means that refusing
    // alone is disabled.
    static QString buttons(CDocWorkFlow& d)
    {
        QString s;
        // The casts give the braced list a single element type.
        for (const int id : {int(platform::IDOK), int(CDocWorkFlow::IDC_OK_AND_SEND), int(CDocWorkFlow::IDC_REFUSE)})
            s += d.GetDlgItem(id)->isEnabled() ? '1' : '0';
        return s;
    }
    static void click(CDocWorkFlow& d, int id) { qobject_cast<QAbstractButton*>(d.GetDlgItem(id))->click(); }
    QString records() const { return value("INFO", "NUM_RECORDS"); }
    QString record(int i, const char* key) const
    {
        // The number is padded to eight digits, so record(1, ...) reads section RECORD00000001.
        return value(QStringLiteral("RECORD%1").arg(i, 8, 10, QChar('0')), key);
    }
};

} // namespace

// The expected lists keep the order of the user list. Tina, once she has sent a step, therefore
// stands between Meier and Ulf, while Tom, who only received one, is missing. The dummy and the
// user without a desktop appear in no case, and the logged-in user is left out even when the log
// names her as a sender.
TEST_F(WorkFlow, ReceiversAreLoginAuthorsAndFormerSendersButNeverTheUser)
{
    struct Case
    {
        const char* name;
        const char* user;
        std::vector<std::array<const char*, 2>> steps; // sender, receiver
        QStringList receivers;
        const char* selected;
    } cases[] = {
        // "Meier" wrote the dictation: the exact name wins over "Meierhof", which begins with it and stands first.
        {"empty log", "anna", {}, {"Meierhof", "Meier", "Ulf Author"}, "Meier"},
        {"a typist released it", "anna", {{"Tina Typist", "Anna Berg"}},
            {"Meierhof", "Meier", "Tina Typist", "Ulf Author"}, "Meier"},
        {"only as receiver a typist is not offered", "anna", {{"Anna Berg", "Tom Typist"}},
            {"Meierhof", "Meier", "Ulf Author"}, "Meier"},
        {"the typist herself", "tina", {{"Tina Typist", "Anna Berg"}}, {"Anna Berg", "Meierhof", "Meier", "Ulf Author"},
            "Meier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one dictation, so the log of the case before has to go or its steps
        // would count here too.
        QFile::remove(log());
        loginAs(c.user);
        for (const auto& s : c.steps) step(3, s[0], s[1]);
        auto d = open();
        EXPECT_EQ(entries(*d, CDocWorkFlow::IDC_RECEIVER), c.receivers);
        EXPECT_EQ(combo(*d, CDocWorkFlow::IDC_RECEIVER)->currentText(), c.selected);
        EXPECT_EQ(d->m_strAuthorName, "Meier");
    }
}

TEST_F(WorkFlow, AuthorUnknownSelectsTheFirstEntry)
{
    Dss::Dictation dict;
    ASSERT_EQ(dict.Open(dictation, Dss::Dictation::Access::Write), 0);
    // No user has this ident, so no author name is found and the selection stays on the first
    // entry.
    dict.SetAuthor(QStringLiteral("NOBODY"));
    ASSERT_EQ(dict.Close(), 0);
    auto d = open();
    EXPECT_EQ(combo(*d, CDocWorkFlow::IDC_RECEIVER)->currentIndex(), 0);
    EXPECT_TRUE(d->m_strAuthorName.isEmpty());
}

// The highest logged state is the lower limit, and it is itself still offered: after 5 and then 3
// the list starts at 5, giving Correction and Final. A logged 0 is a refusal and lifts the limit,
// so 3 followed by 0 offers everything again.
TEST_F(WorkFlow, OfferedStatesFollowTheLog)
{
    struct Case
    {
        const char* name;
        const char* user;
        std::vector<unsigned> steps;
        QStringList states;
    } cases[] = {
        {"empty log, author", "anna", {}, {"Written", "Checked", "Correction", "Final"}},
        {"empty log, typist: no final state", "tina", {}, {"Written", "Checked", "Correction"}},
        {"after state 3: from 3 on, no first step", "anna", {3}, {"Checked", "Correction", "Final"}},
        {"after a refusal: from the start again", "anna", {3, 0}, {"Written", "Checked", "Correction", "Final"}},
        {"the highest state counts, not the last", "anna", {5, 3}, {"Correction", "Final"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(log());
        loginAs(c.user);
        for (const unsigned op : c.steps) step(op, "Anna Berg", "Meier");
        auto d = open();
        EXPECT_EQ(entries(*d, CDocWorkFlow::IDC_STATE), c.states);
        EXPECT_EQ(combo(*d, CDocWorkFlow::IDC_STATE)->currentIndex(), 0);
        // The name of the final state is known even when a typist is logged in and the list does
        // not offer it.
        EXPECT_EQ(d->m_strFinalState, "Final");
    }
}

// The receiver and the log decide together. For Anna, Meierhof allows just OK and send ("010")
// while he neither wrote the dictation nor received it; after a logged step to him all three are
// allowed ("111"). From one typist to another nothing is ("000").
TEST_F(WorkFlow, CommitButtonsFollowTheReceiver)
{
    struct Case
    {
        const char* name;
        const char* user;
        std::vector<std::array<const char*, 2>> steps;
        const char* receiver;
        const char* okSendRefuse;
    } cases[] = {
        {"the dictation's author, empty log: nothing to refuse", "anna", {}, "Meier", "110"},
        {"the dictation's author after a step", "anna", {{"Tina Typist", "Anna Berg"}}, "Meier", "111"},
        {"an author neither writer nor former receiver", "anna", {{"Tina Typist", "Anna Berg"}}, "Meierhof", "010"},
        {"a former receiver", "anna", {{"Anna Berg", "Meierhof"}}, "Meierhof", "111"},
        {"a typist, by an author", "anna", {{"Tina Typist", "Anna Berg"}}, "Tina Typist", "111"},
        {"typist to typist", "tina", {{"Tom Typist", "Tina Typist"}}, "Tom Typist", "000"},
        {"a typist to the author: no refusal", "tina", {{"Tina Typist", "Anna Berg"}}, "Meier", "110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(log());
        loginAs(c.user);
        for (const auto& s : c.steps) step(3, s[0], s[1]);
        auto d = open();
        // The receiver is chosen even where it is already selected, so that the buttons are set by
        // the dialog's answer to a choice.
        choose(*d, CDocWorkFlow::IDC_RECEIVER, c.receiver);
        EXPECT_EQ(buttons(*d), c.okSendRefuse);
    }
}

TEST_F(WorkFlow, FinalStateTurnsToTheTypist)
{
    // No typist known: the final state only disables OK and send.
    {
        // The block ends this dialog before Tina's step is logged, so the next one starts with her
        // in the log.
        auto d = open();
        choose(*d, CDocWorkFlow::IDC_STATE, "Final");
        EXPECT_EQ(combo(*d, CDocWorkFlow::IDC_RECEIVER)->currentText(), "Meier");
        EXPECT_FALSE(d->GetDlgItem(CDocWorkFlow::IDC_OK_AND_SEND)->isEnabled());
        // Going back to another state enables the button again, so the final state leaves no
        // lasting mark.
        choose(*d, CDocWorkFlow::IDC_STATE, "Checked");
        EXPECT_TRUE(d->GetDlgItem(CDocWorkFlow::IDC_OK_AND_SEND)->isEnabled());
    }
    // Tina released it before: the receiver moves to her and her rules apply.
    step(3, "Tina Typist", "Anna Berg");
    auto d = open();
    // The typist's name comes from the log: Tina is the sender of the one step in it.
    EXPECT_EQ(d->m_strTypistName, "Tina Typist");
    choose(*d, CDocWorkFlow::IDC_STATE, "Final");
    EXPECT_EQ(combo(*d, CDocWorkFlow::IDC_RECEIVER)->currentText(), "Tina Typist");
    EXPECT_EQ(buttons(*d), "111");
}

// OK writes the number of the chosen state, 3 for Checked. Refuse writes 0 whatever state is
// chosen, yet it closes the dialog with IDOK as well.
TEST_F(WorkFlow, CommitsWriteOneStep)
{
    struct Case
    {
        const char* name;
        int button;
        const char* op;
    } cases[] = {
        {"OK", platform::IDOK, "3"},
        {"refuse", CDocWorkFlow::IDC_REFUSE, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(log());
        // A step has to be there already, since with an empty log refusing is disabled and the
        // click would do nothing. It takes record 0, so the commit is record 1 and the count
        // becomes 2.
        step(1, "Tina Typist", "Anna Berg");
        auto d = open();
        choose(*d, CDocWorkFlow::IDC_RECEIVER, "Meier");
        choose(*d, CDocWorkFlow::IDC_STATE, "Checked");
        qobject_cast<QPlainTextEdit*>(d->GetDlgItem(CDocWorkFlow::IDC_NOTES))->setPlainText("see page 2");
        click(*d, c.button);
        EXPECT_EQ(d->result(), platform::IDOK);
        EXPECT_EQ(records(), "2");
        EXPECT_EQ(record(1, "OPERATION"), c.op);
        EXPECT_EQ(record(1, "NAME"), "Anna Berg");
        EXPECT_EQ(record(1, "NAME_NEXT"), "Meier");
        EXPECT_EQ(record(1, "NOTES"), "see page 2");
        // Neither of these buttons sends anything; a copy is made by OK and send.
        EXPECT_TRUE(QDir(meierInbox).isEmpty());
    }
}

TEST_F(WorkFlow, OkAndSendCopiesIntoTheInboxWithItsHistory)
{
    auto d = open();
    choose(*d, CDocWorkFlow::IDC_RECEIVER, "Meier");
    click(*d, CDocWorkFlow::IDC_OK_AND_SEND);
    EXPECT_EQ(d->result(), platform::IDOK);
    EXPECT_EQ(record(0, "NAME_NEXT"), "Meier");
    const QString copy = meierInbox + "/a.dss";
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_TRUE(QFileInfo::exists(dictation)) << "a copy, the source stays";
    // This is the history kept for the dictation's folder, a different file from the document log
    // that records() and record() read.
    const QString history = client->LogFileNameOfDssFileDirectory(dictation) + "/SysLog.ini";
    platform::IniFile ini(history);
    const int n = ini.value("INFO", "NUM_RECORDS").value_or("0").toInt();
    // Stops here if the history is empty, because n - 1 below would then name no record.
    ASSERT_GT(n, 0);
    const QString last = QStringLiteral("RECORD%1").arg(n - 1, 8, 10, QChar('0'));
    // The 5 is an operation of the folder history and not release state 5: no state was chosen, so
    // the dialog stood on its first entry, Written.
    EXPECT_EQ(ini.value(last, "OPERATION").value_or(QString()), "5");
    EXPECT_EQ(ini.value(last, "POST_PATH").value_or(QString()), copy);
    // Other prompts may appear; it is the error box that must not.
    for (const auto& p : sink.prompts()) EXPECT_NE(p.source, "CGErrBox") << p.text.toStdString();
}

TEST_F(WorkFlow, OkAndSendWithoutInboxLogsButCopiesNothing)
{
    const QString history = client->LogFileNameOfDssFileDirectory(dictation) + "/SysLog.ini";
    // The history is kept byte for byte, because the comparison at the end must notice any added
    // record and not just a changed count.
    const QByteArray before = testsupport::readFile(history);
    auto d = open();
    // Ulf has no MAIL_PATH in the user list. The step is still logged and the dialog still closes
    // with IDOK; the missing inbox is told in a prompt.
    choose(*d, CDocWorkFlow::IDC_RECEIVER, "Ulf Author");
    click(*d, CDocWorkFlow::IDC_OK_AND_SEND);
    EXPECT_EQ(d->result(), platform::IDOK);
    EXPECT_EQ(records(), "1");
    EXPECT_EQ(record(0, "NAME_NEXT"), "Ulf Author");
    ASSERT_FALSE(sink.prompts().isEmpty());
    EXPECT_TRUE(sink.last().text.contains(Utils::LoadStringA(CDocWorkFlow::IDS_NO_INBOX)))
        << sink.last().text.toStdString();
    EXPECT_EQ(testsupport::readFile(history), before) << "no copy entered the history";
}

// A step that cannot be written is told; the dialog stays open and nothing travels.
TEST_F(WorkFlow, UnwrittenStepKeepsTheDialogAndCopiesNothing)
{
    for (const int button : {int(platform::IDOK), int(CDocWorkFlow::IDC_OK_AND_SEND), int(CDocWorkFlow::IDC_REFUSE)}) {
        SCOPED_TRACE(button);
        QFile::remove(log());
        // Gives the log a first step so that refusing is enabled too and all three buttons can be
        // tried.
        step(3, "Tina Typist", "Anna Berg");
        auto d = open();
        choose(*d, CDocWorkFlow::IDC_RECEIVER, "Meier");
        // The dialog was opened while the log could still be read. Only now is the file replaced
        // by a folder, so that it is the writing that fails.
        ASSERT_TRUE(QFile::remove(log()));
        ASSERT_TRUE(QDir().mkpath(log())); // a folder where the log should be
        // Drops earlier prompts, so the single one counted below comes from the click.
        sink.clear();
        click(*d, button);
        EXPECT_TRUE(d->isVisible());
        // A result of 0 together with a visible window shows that the dialog was not ended at all.
        EXPECT_EQ(d->result(), 0);
        ASSERT_EQ(sink.prompts().size(), 1);
        EXPECT_EQ(sink.last().source, "CGErrBox");
        EXPECT_TRUE(sink.last().text.contains(dictation)) << sink.last().text.toStdString();
        EXPECT_TRUE(QDir(meierInbox).isEmpty());
        // QFile::remove at the top of the loop cannot delete a folder, so the next round would
        // otherwise start with it still in place.
        QDir(log()).removeRecursively();
    }
}

TEST_F(WorkFlow, EmptyListsRefuseEveryCommit)
{
    CGGlobalData::GetDocReleaseMap(QString())[1].active = 0;
    // The map is shared with the dialog, which now finds no active state to offer. SetUp fills the
    // map anew, so this does not reach the other tests of this fixture.
    for (auto& [n, s] : CGGlobalData::GetDocReleaseMap(QString())) s.active = 0;
    auto d = open();
    EXPECT_EQ(combo(*d, CDocWorkFlow::IDC_STATE)->count(), 0);
    // The commit is refused silently: no log file is made, no prompt appears and the dialog stays
    // open.
    click(*d, platform::IDOK);
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(QFileInfo::exists(log()));
    EXPECT_TRUE(sink.prompts().isEmpty());
}

// The top-most choice lives in the user's record between two dialogs of one run.
TEST_F(WorkFlow, TopMostSurvivesBetweenDialogs)
{
    // A reference into the client's own record, so the value the dialog stores can be read here
    // afterwards. In element 2 a 0 means top-most and a 1 means not.
    CGUserData& anna = client->GetUserData(QString());
    anna.m_CreateTextFile[2] = 0;
    {
        auto d = open();
        auto* box = qobject_cast<QCheckBox*>(d->GetDlgItem(CDocWorkFlow::IDC_TOPMOST));
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Changing window flags in Qt hides the widget and may make a new native window. That is
        // why the position, the visibility and the flags of the native window are checked after
        // the click.
        const QRect before = d->geometry();
        box->click();
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_FALSE(d->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->geometry(), before);
        d->reject();
    }
    // The choice is kept although the dialog was left with reject, so cancelling does not undo it.
    EXPECT_EQ(anna.m_CreateTextFile[2], 1);
    auto d = open();
    EXPECT_FALSE(qobject_cast<QCheckBox*>(d->GetDlgItem(CDocWorkFlow::IDC_TOPMOST))->isChecked());
    EXPECT_FALSE(d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(WorkFlow, NobodyLoggedIn)
{
    client->Logoff();
    {
        auto d = open();
        // With no user there is no stored choice to follow, and the dialog stands on top.
        EXPECT_TRUE(d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Every login author is offered; the typists' releases still count.
        EXPECT_EQ(
            entries(*d, CDocWorkFlow::IDC_RECEIVER), QStringList({"Anna Berg", "Meierhof", "Meier", "Ulf Author"}));
        // The final state is missing as it is for a typist: it takes a logged-in author to be
        // offered it.
        EXPECT_EQ(entries(*d, CDocWorkFlow::IDC_STATE), QStringList({"Written", "Checked", "Correction"}));
    }
    // A dialog that never showed stores nothing either.
    ASSERT_EQ(client->Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
    // Set to a known value, so that anything stored by the dialog below would show.
    client->GetUserData(QString()).m_CreateTextFile[2] = 0;
    {
        // Constructed and destroyed without Create, so its check box was never set up and must not
        // be stored as a choice.
        CDocWorkFlow unopened(*client, dictation, false);
    }
    EXPECT_EQ(client->GetUserData(QString()).m_CreateTextFile[2], 0);
}

// Two users of one name: the lookups by name take the first in list order, whichever entry was chosen.
TEST_F(WorkFlow, EqualNamesTakeTheFirstUser)
{
    // Renaming Ulf gives the list a second Meier, one without an inbox.
    client->GetUserDataBySearchWhat(QStringLiteral("ulf"), CGUser::SEARCH_IDENT)->m_Name = QStringLiteral("Meier");
    auto d = open();
    EXPECT_EQ(entries(*d, CDocWorkFlow::IDC_RECEIVER), QStringList({"Meierhof", "Meier", "Meier"}));
    // The entry is picked by index because choose() searches by text and would stop at the first
    // Meier, index 1.
    combo(*d, CDocWorkFlow::IDC_RECEIVER)->setCurrentIndex(2);
    emit combo(*d, CDocWorkFlow::IDC_RECEIVER)->activated(2);
    // The same buttons as for the writer of the dictation with an empty log, although the chosen
    // entry is the renamed Ulf.
    EXPECT_EQ(buttons(*d), "110");
    click(*d, CDocWorkFlow::IDC_OK_AND_SEND);
    EXPECT_EQ(d->result(), platform::IDOK);
    // The copy lands in the first Meier's inbox. Going by the chosen entry there would have been
    // no inbox to copy into.
    EXPECT_TRUE(QFileInfo::exists(meierInbox + "/a.dss"));
}
