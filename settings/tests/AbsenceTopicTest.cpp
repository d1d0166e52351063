// The absence topic in its three forms over a real user file: who is offered as substitute, that the
// stored substitute is selected and kept by its ident, and what a commit writes.
#include "settings/tests/AbsenceFixture.h"

#include "settings/AbsenceDate.h"
#include "settings/CAbsenceUIBase.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>

#include <functional>

using settingstest::AbsenceFixture;
using settingstest::Opened;

namespace absence_topic_test {

enum : int { IDC_PRESENT = 1425, IDC_ABSENT = 1424, IDC_NOTE = 505, IDC_SUBSTITUTE = 1136, IDC_UNTIL = 1085 };

struct AbsenceForm
{
    const char* name;
    std::function<std::unique_ptr<Opened>()> open;
};
const AbsenceForm kAbsenceForms[] = {
    {"page", [] { return settingstest::openPage<CAbsencePropPage>(); }},
    {"dialog", [] { return settingstest::openDialog<CAbsenceDialog>(); }},
    {"view", [] { return settingstest::openView<CAbsenceView>(); }},
};

QStringList entries(const Opened& form)
{
    QStringList out;
    auto* box = form.control<QComboBox>(IDC_SUBSTITUTE);
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i) + QLatin1Char('=') + box->itemData(i).toString();
    return out;
}

class AbsenceTopic : public AbsenceFixture
{
protected:
    QComboBox* box(const Opened& form) { return form.control<QComboBox>(IDC_SUBSTITUTE); }
    QDateEdit* until(const Opened& form) { return form.control<QDateEdit>(IDC_UNTIL); }
};

// The others who are present and have an inbox, under their names (the ident when the name is empty);
// the box carries each one's ident.
TEST_F(AbsenceTopic, OffersPresentUsersWithAnInbox)
{
    const QStringList expected {QStringLiteral("<none>="), QStringLiteral("Anna=AN2"), QStringLiteral("Ann=AN1"),
        QStringLiteral("Max Weber=MW1"), QStringLiteral("Max Weber=MW2"), QStringLiteral("NN=NN")};
    for (const AbsenceForm& f : kAbsenceForms) {
        auto form = f.open();
        EXPECT_EQ(entries(*form), expected) << f.name;
        EXPECT_EQ(box(*form)->currentIndex(), 0) << f.name;
        EXPECT_TRUE(form->checked(IDC_PRESENT)) << f.name;
        for (int id : {IDC_NOTE, IDC_UNTIL, IDC_SUBSTITUTE}) EXPECT_FALSE(form->enabled(id)) << f.name << id;
        form->click(IDC_ABSENT);
        for (int id : {IDC_NOTE, IDC_UNTIL, IDC_SUBSTITUTE}) EXPECT_TRUE(form->enabled(id)) << f.name << id;
        form->click(IDC_PRESENT);
        EXPECT_FALSE(form->enabled(IDC_SUBSTITUTE)) << f.name;
    }
}

// The stored substitute is selected by its ident; an OK without a change keeps it, also after a reload.
// One no longer offered shows the empty entry and is cleared by the next commit.
TEST_F(AbsenceTopic, StoredSubstituteIsKeptByIdent)
{
    const struct
    {
        QString stored;
        int index;
        QString kept;
    } cases[] = {
        {QStringLiteral("AN1"), 2, QStringLiteral("AN1")}, // "Ann", after "Anna" in the box
        {QStringLiteral("AN2"), 1, QStringLiteral("AN2")},
        {QStringLiteral("MW2"), 4, QStringLiteral("MW2")}, // the second of two users named alike
        {QStringLiteral("MW1"), 3, QStringLiteral("MW1")},
        {QStringLiteral("NN"), 5, QStringLiteral("NN")},
        {QStringLiteral("an1"), 2, QStringLiteral("AN1")}, // idents ignore case
        {QStringLiteral("AW"), 0, QString()}, // absent himself
        {QStringLiteral("NI"), 0, QString()}, // no inbox
        {QStringLiteral("ghost"), 0, QString()},
        {QString(), 0, QString()},
    };
    for (const AbsenceForm& f : kAbsenceForms) {
        for (const auto& c : cases) {
            const std::string what = std::string(f.name) + " " + c.stored.toStdString();
            me().m_AbsenceIdent = c.stored;
            for (int round = 0; round < 2; ++round) {
                auto form = f.open();
                EXPECT_EQ(box(*form)->currentIndex(), c.index) << what;
                form->commit();
                EXPECT_EQ(me().m_AbsenceIdent, c.kept) << what;
                EXPECT_EQ(stored(QStringLiteral("me"), QStringLiteral("AbsenceIdent")), c.kept) << what;
            }
        }
    }
}

// The view loads again from its record when the framework updates it: an OK then keeps the substitute.
TEST_F(AbsenceTopic, ViewReloadKeepsTheSubstitute)
{
    me().m_AbsenceIdent = QStringLiteral("MW2");
    settingstest::OpenedView<CAbsenceView> view;
    box(view)->setCurrentIndex(3);
    view.view->OnInitialUpdate();
    EXPECT_EQ(box(view)->currentIndex(), 4);
    EXPECT_EQ(box(view)->count(), 6) << "the box is filled anew";
    view.commit();
    EXPECT_EQ(stored(QStringLiteral("me"), QStringLiteral("AbsenceIdent")), QStringLiteral("MW2"));
}

// A commit writes the four keys at once; switching back to present keeps note, day and substitute.
TEST_F(AbsenceTopic, CommitWritesTheAbsenceAndPresentKeepsTheRest)
{
    const QDate day(2041, 3, 9);
    const QString number = QString::number(settings::AbsenceDateZero().daysTo(day)) + QStringLiteral(".000000");
    for (const AbsenceForm& f : kAbsenceForms) {
        {
            auto form = f.open();
            form->click(IDC_ABSENT);
            form->setText(IDC_NOTE, QStringLiteral("On leave, 100% away"));
            box(*form)->setCurrentIndex(4);
            until(*form)->setDate(day);
            form->commit();
        }
        EXPECT_EQ(stored(QStringLiteral("me"), QStringLiteral("Absence")), QStringLiteral("1")) << f.name;
        EXPECT_EQ(stored(QStringLiteral("me"), QStringLiteral("AbsenceMessage")), QStringLiteral("On leave, 100% away"))
            << f.name;
        EXPECT_EQ(stored(QStringLiteral("me"), QStringLiteral("AbsenceIdent")), QStringLiteral("MW2")) << f.name;
        EXPECT_EQ(stored(QStringLiteral("me"), QStringLiteral("AbsenceUntil")), number) << f.name;
        {
            auto form = f.open();
            EXPECT_TRUE(form->checked(IDC_ABSENT)) << f.name;
            EXPECT_EQ(form->text(IDC_NOTE), QStringLiteral("On leave, 100% away")) << f.name;
            EXPECT_EQ(until(*form)->date(), day) << f.name;
            EXPECT_EQ(box(*form)->currentIndex(), 4) << f.name;
            form->click(IDC_PRESENT);
            form->commit();
        }
        EXPECT_EQ(stored(QStringLiteral("me"), QStringLiteral("Absence")), QStringLiteral("0")) << f.name;
        EXPECT_EQ(stored(QStringLiteral("me"), QStringLiteral("AbsenceIdent")), QStringLiteral("MW2")) << f.name;
        EXPECT_EQ(stored(QStringLiteral("me"), QStringLiteral("AbsenceUntil")), number) << f.name;
    }
}

// Days outside 1970 to 2037 keep their stored form; the "none" state stores the zero date and loads as
// "none" again.
TEST_F(AbsenceTopic, DaysOfTheWholeStoredRange)
{
    const QDate cases[] = {QDate(1900, 1, 1), QDate(1969, 12, 31), QDate(2038, 1, 20), QDate(9999, 12, 31), QDate()};
    for (const AbsenceForm& f : kAbsenceForms) {
        for (const QDate& day : cases) {
            const std::string what = std::string(f.name) + " " + day.toString(Qt::ISODate).toStdString();
            {
                auto form = f.open();
                form->click(IDC_ABSENT);
                until(*form)->setDate(day.isValid() ? day : until(*form)->minimumDate());
                form->commit();
            }
            const double number = day.isValid() ? double(settings::AbsenceDateZero().daysTo(day)) : 0.0;
            EXPECT_EQ(stored(QStringLiteral("me"), QStringLiteral("AbsenceUntil")), QString::asprintf("%f", number))
                << what;
            auto form = f.open();
            if (day.isValid())
                EXPECT_EQ(until(*form)->date(), day) << what;
            else
                EXPECT_EQ(until(*form)->date(), until(*form)->minimumDate()) << what << " shows none";
        }
    }
}

TEST_F(AbsenceTopic, NoteIsLimitedToAHundredCharacters)
{
    auto form = settingstest::openDialog<CAbsenceDialog>();
    form->click(IDC_ABSENT);
    auto* note = form->control<QLineEdit>(IDC_NOTE);
    note->clear();
    note->insert(QString(150, QLatin1Char('x')));
    EXPECT_EQ(note->text().size(), 100);
    form->commit();
    EXPECT_EQ(me().m_AbsenceMessage.size(), 100);
}

// Without a logged-in user the form shows present and an empty box, and a commit writes nothing.
TEST_F(AbsenceTopic, NobodyLoggedIn)
{
    container.Logoff();
    const QByteArray file = testsupport::readFile(usersIni);
    for (const AbsenceForm& f : kAbsenceForms) {
        auto form = f.open();
        EXPECT_TRUE(form->checked(IDC_PRESENT)) << f.name;
        EXPECT_EQ(box(*form)->count(), 0) << f.name;
        form->click(IDC_ABSENT);
        form->commit();
        EXPECT_EQ(testsupport::readFile(usersIni), file) << f.name;
    }
}

// A user file that cannot be written (a folder now stands in its place) is told, the form stays and the
// record is as it was.
TEST_F(AbsenceTopic, FailedWriteIsToldAndChangesNothing)
{
    auto form = settingstest::openDialog<CAbsenceDialog>();
    ASSERT_TRUE(QFile::remove(usersIni));
    ASSERT_TRUE(QDir().mkdir(usersIni));
    form->click(IDC_ABSENT);
    box(*form)->setCurrentIndex(2);
    form->commit();
    EXPECT_TRUE(form->shown());
    EXPECT_TRUE(sink.last().text.contains(usersIni)) << sink.last().text.toStdString();
    EXPECT_EQ(me().m_Absence, 0);
    EXPECT_TRUE(me().m_AbsenceIdent.isEmpty());
    EXPECT_TRUE(form->checked(IDC_ABSENT)) << "the choice stays on the form";
    ASSERT_TRUE(QDir().rmdir(usersIni));
}

// Another workstation changes this user's access level after it was read: both changes stay.
TEST_F(AbsenceTopic, CommitKeepsAnotherWorkstationsChange)
{
    const int rc = testsupport::runProgram(testsupport::binaryDir() + QStringLiteral("/users_writer"),
        {QStringLiteral("access"), usersIni, QStringLiteral("me"), QStringLiteral("12")});
    ASSERT_EQ(rc, 0);
    auto form = settingstest::openView<CAbsenceView>();
    form->click(IDC_ABSENT);
    box(*form)->setCurrentIndex(1);
    form->commit();
    EXPECT_EQ(stored(QStringLiteral("me"), QStringLiteral("ACCESS_LEVEL")), QStringLiteral("12"));
    EXPECT_EQ(stored(QStringLiteral("me"), QStringLiteral("Absence")), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("me"), QStringLiteral("AbsenceIdent")), QStringLiteral("AN2"));
}

} // namespace absence_topic_test
