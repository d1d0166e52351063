// The password dialogs and the file functions that ask through them, driven as a user would.
#include "base/AskUser.h"
#include "dictfile/dialogs/CDlgCryptOnDemand.h"
#include "dictfile/dialogs/CDssPassword.h"
#include "dictfile/container/CBlockFile.h"
#include "dictfile/crypt/CFileEncryptor.h"
#include "dictfile/dialogs/CDlgCryptOnDemand.h"
#include "dictfile/dialogs/CDssPassword.h"
#include "dictfile/crypt/CFileEncryptor.h"
#include "dictfile/CryptUi.h"
#include "dictfile/crypt/DssCrypt.h"
#include "dictfile/ICryptUserData.h"
#include "dictfile/tests/DictationFixture.h"

#include "platform/GuiBridge.h"
#include "platform/ServiceRoot.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"
#include "dictfile/tests/DialogTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

using dlgtest::onNextDialog;

using DssCryptUi::IDNO;
using DssCryptUi::IDOK;
using DssCryptUi::IDYES;

// Keeps the passwords in public fields that the setters write to, so a test can hand it to a
// dialog and afterwards read back what the dialog stored.
class FakeUser : public ICryptUserData
{
public:
    FakeUser(QString l, QString d, std::map<QString, QString> a)
        : login(std::move(l))
        , defaultPassword(std::move(d))
        , authors(std::move(a))
    { }
    QString login;
    QString defaultPassword;
    std::map<QString, QString> authors;

    QString GetLoginName() const override { return login; }
    QString GetDefaultCryptPassword() const override { return defaultPassword; }
    void SetDefaultCryptPassword(const QString& p) override { defaultPassword = p; }
    // An unknown author gives false and leaves the caller's password as it was.
    bool GetAuthorPassword(const QString& author, QString& password) const override
    {
        const auto it = authors.find(author);
        if (it == authors.end()) return false;
        password = it->second;
        return true;
    }
    void SetAuthorPassword(const QString& author, const QString& password) override { authors[author] = password; }
};

// One recorded box: its style is derived from the buttons, its text is without the class line, and
// its class is 0 if that line was there and 5 if not.
struct Message
{
    unsigned style;
    QString text;
    int messageClass;
};

// Lets the dialogs show (the tests drive them) and answers message boxes from a list of answers,
// recording them; without answers left, No.
class MessageSink
{
public:
    explicit MessageSink(std::vector<int> answers = {})
        : m_answers(std::move(answers))
    { }
    std::vector<Message> messages;

private:
    // Choosers are passed on to the screen, where the test's callback drives the real dialog. Any
    // other prompt is recorded and answered at once, so no box waits for a user.
    int answer(const platform::Prompt& p)
    {
        if (p.kind == QLatin1String("chooser")) return platform::PromptSink::ShowToUser;
        const bool yesNo = p.buttons.contains(IDYES);
        const bool classLine = p.text.contains(QStringLiteral("\r\n("));
        // A text such as "Wrong\r\n(more" is recorded as "Wrong" with class 0; a text without
        // "\r\n(" is kept whole with class 5.
        messages.push_back({yesNo ? DssCryptUi::StyleWarningYesNo : DssCryptUi::StyleWarning,
            classLine ? p.text.left(p.text.indexOf(QStringLiteral("\r\n("))) : p.text, classLine ? 0 : 5});
        // No is the answer that ends a "try again?" question, so a test with too few answers
        // finishes instead of asking in a loop.
        if (m_answers.empty()) return IDNO;
        const int a = m_answers.front();
        m_answers.erase(m_answers.begin());
        return a;
    }
    std::vector<int> m_answers;
    // The order of these members matters: the sink's function uses the answers, and the guard
    // holds the sink's address. Being declared last, the guard is set up last and goes first, so
    // no prompt reaches a destroyed sink.
    platform::FunctionSink m_sink {[this](const platform::Prompt& p) { return answer(p); }};
    platform::SinkGuard m_guard {&m_sink};
};

// Controls are found by object name, which is the template's id as text. An unknown id gives null,
// and the callers use the result without checking it.
QLineEdit* edit(QWidget* w, const char* id)
{
    return w->findChild<QLineEdit*>(id);
}
QAbstractButton* button(QWidget* w, const char* id)
{
    return w->findChild<QAbstractButton*>(id);
}

// setText alone emits textChanged but not textEdited, which Qt keeps for input by the user.
// Emitting it here also runs whatever the dialog does on real typing.
void type(QWidget* w, const char* id, const QString& text)
{
    QLineEdit* e = edit(w, id);
    e->setText(text);
    emit e->textEdited(text);
}

// Makes the initialisation and the resulting password callable from the tests, which can then set
// up a dialog, click its buttons and read its result without running it modally.
class TestPassword : public CDssPassword
{
public:
    TestPassword(int minLength, int maxLength, const QString& title, const QString& fileName, const QString& password,
        bool confirm, bool allowEmpty, ICryptUserData* user)
        : CDssPassword(minLength, maxLength, title, fileName, password, confirm, allowEmpty, user)
    { }
    using CDssPassword::OnInitDialog;
    using CDssPassword::Password;
};

class CryptDialogs : public dlgtest::ResourceSuite
{
protected:
    // Writes a fresh unencrypted dictation into the test's own directory; the same name again
    // overwrites the earlier file.
    QString dictation(const QString& name)
    {
        const QString path = m_dir.file(name);
        testsupport::writeFile(path, fixture::build({})); // author "ANNA"
        return path;
    }

    testsupport::TempDir m_dir;
    MessageSink m_dialogsShow; // a test's own sink stands in front of it while it lives
};

TEST_F(CryptDialogs, GivenPasswordIsOnlyConfirmed)
{
    // The limits are 4 to 16 characters. With a password given, confirmation on and no user data,
    // only the second field is left to fill in.
    TestPassword d(4, 16, "Title", QString(), "given1", true, false, nullptr);
    ASSERT_TRUE(d.OnInitDialog());
    EXPECT_EQ(d.windowTitle(), "Title");
    EXPECT_FALSE(edit(&d, "1003")->isEnabled());
    EXPECT_TRUE(edit(&d, "1004")->isEnabled());
    EXPECT_EQ(edit(&d, "1003")->echoMode(), QLineEdit::Password);
    type(&d, "1004", "given2");
    button(&d, "1")->click();
    // A new QDialog has the result 0, so 0 after the click means that the mismatch did not close
    // it.
    EXPECT_EQ(d.result(), 0); // still open
    // The wrong confirmation is selected, so that typing replaces it.
    EXPECT_TRUE(edit(&d, "1004")->hasSelectedText());
    type(&d, "1004", "given1");
    button(&d, "1")->click();
    EXPECT_EQ(d.result(), IDOK);
    EXPECT_EQ(d.Password(), "given1");
}

// Covers three cases: the user's own dictation, someone else's with a password stored for its
// author, and a new password typed in place of the stored one.
TEST_F(CryptDialogs, StoredPasswordIsOfferedNeverShown)
{
    const QString file = dictation("A.dss");
    // ANNA is user and author at once. Her entry in the author list is there to prove that the
    // default password wins in that case.
    FakeUser own {"ANNA", "default-pw", {{"ANNA", "unused"}}};
    TestPassword d(4, 16, "T", file, QString(), true, false, &own);
    ASSERT_TRUE(d.OnInitDialog());
    // 2561 chooses the author's stored password over the user's default, and 2560 remembers a
    // typed password for the author. Neither has a purpose when the two are the same person.
    EXPECT_FALSE(button(&d, "2561")->isEnabled()); // the author is the user
    EXPECT_FALSE(button(&d, "2560")->isEnabled());
    EXPECT_TRUE(button(&d, "IDC_USE_STORED")->isChecked());
    for (const char* id : {"1003", "1004"}) {
        // The fields stay empty and locked while the stored password is in use, so nothing of it,
        // not even its length, can be seen.
        EXPECT_TRUE(edit(&d, id)->text().isEmpty()) << id;
        EXPECT_FALSE(edit(&d, id)->isEnabled()) << id;
    }
    button(&d, "1")->click();
    EXPECT_EQ(d.result(), IDOK);
    EXPECT_EQ(d.Password(), "default-pw");

    // Another user: the author's stored password is offered, and a new one can be remembered for the author.
    FakeUser other {"TOM", "tom-pw", {{"ANNA", "anna-pw"}}};
    TestPassword a(4, 16, "T", file, QString(), true, false, &other);
    ASSERT_TRUE(a.OnInitDialog());
    EXPECT_TRUE(button(&a, "2561")->isEnabled());
    EXPECT_TRUE(button(&a, "2561")->isChecked());
    // The box starts checked, so this click clears it and the dialog falls back from "anna-pw" to
    // "tom-pw".
    button(&a, "2561")->click(); // now the user's default is offered
    button(&a, "1")->click();
    EXPECT_EQ(a.Password(), "tom-pw");

    TestPassword b(4, 16, "T", file, QString(), true, false, &other);
    ASSERT_TRUE(b.OnInitDialog());
    // Clears the box, which unlocks the two fields for a new password.
    button(&b, "IDC_USE_STORED")->click();
    EXPECT_TRUE(edit(&b, "1003")->isEnabled());
    type(&b, "1003", "fresh-pw");
    type(&b, "1004", "fresh-pw");
    // A click on a disabled button does nothing in Qt, so without this check a locked box would
    // only show up later as a password that was not stored.
    ASSERT_TRUE(button(&b, "2560")->isEnabled());
    button(&b, "2560")->click();
    button(&b, "1")->click();
    EXPECT_EQ(b.result(), IDOK);
    EXPECT_EQ(other.authors["ANNA"], "fresh-pw");
    // Remembering a password for the author must not touch the user's own default.
    EXPECT_EQ(other.defaultPassword, "tom-pw");
}

TEST_F(CryptDialogs, ShortAndEmptyPasswords)
{
    FakeUser user {"TOM", "tom-pw", {}};
    {
        // The answers are used up in this order: OK to the notice about the short password, No to
        // the first question about the empty one, Yes to the second.
        MessageSink sink({IDOK, IDNO, IDYES});
        // No confirmation is wanted here and an empty password is allowed, so only the first field
        // is typed into.
        TestPassword d(4, 16, "T", QString(), QString(), false, true, &user);
        ASSERT_TRUE(d.OnInitDialog());
        // The user has a default password, so the dialog starts with the stored one in use; it
        // must be switched off before typing counts.
        button(&d, "IDC_USE_STORED")->click();
        type(&d, "1003", "ab");
        button(&d, "1")->click();
        EXPECT_EQ(d.result(), 0);
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0].style, DssCryptUi::StyleWarning);
        EXPECT_EQ(sink.messages[0].text, "The password must have at least 4 characters.");
        EXPECT_EQ(sink.messages[0].messageClass, 5);

        type(&d, "1003", "");
        button(&d, "1")->click(); // asked; No keeps the dialog open
        EXPECT_EQ(d.result(), 0);
        // The field is still empty, so the same click asks the same question again and this time
        // gets Yes.
        button(&d, "1")->click(); // Yes
        EXPECT_EQ(d.result(), IDOK);
        ASSERT_EQ(sink.messages.size(), 3u);
        EXPECT_EQ(sink.messages[2].style, DssCryptUi::StyleWarningYesNo);
        // Accepting the empty password also replaces the user's default, which was "tom-pw".
        EXPECT_EQ(user.defaultPassword, "");
        EXPECT_EQ(d.Password(), "");
    }
}

TEST_F(CryptDialogs, EncryptAsksWithConfirmationAndAskOnlyTouchesNothing)
{
    MessageSink sink;
    QString file = dictation("A.dss");
    const QByteArray plain = testsupport::readFile(file);

    QString password = "abcd1";
    // The last argument makes the call ask only. A password is given already, so no dialog comes
    // up and the file keeps its exact bytes.
    EXPECT_TRUE(DssCrypt::EncryptFileA(file, password, 1, nullptr, true));
    EXPECT_EQ(testsupport::readFile(file), plain);

    // An empty password is what makes the next call open the dialog.
    password.clear();
    bool stayedOpen = false;
    // The callback has to be in place before the call, which doesn't return until the dialog is
    // closed.
    onNextDialog([&](QWidget* d) {
        type(d, "1003", "pw-one");
        type(d, "1004", "pw-two");
        button(d, "1")->click();
        // Noted here because the dialog is gone when the call returns; the check follows outside.
        stayedOpen = d->isVisible();
        type(d, "1004", "pw-one");
        button(d, "1")->click();
    });
    ASSERT_TRUE(DssCrypt::EncryptFileA(file, password, 2, nullptr, false));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(password, "pw-one");
    // The call changes the caller's path too: with mode 2 the file is renamed from A.dss to A.ds2,
    // and later steps go on with the new name.
    EXPECT_EQ(QFileInfo(file).fileName(), "A.ds2");
    EXPECT_TRUE(CFileEncryptor::IsEncryptedFile(file));

    // Check only: the password is right and the file stays encrypted.
    QString checked = "pw-one";
    // With the last argument true the password is tried against the file but nothing is decrypted.
    EXPECT_TRUE(DssCrypt::DecryptFileA(file, checked, nullptr, false, true));
    EXPECT_TRUE(CFileEncryptor::IsEncryptedFile(file));
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(CryptDialogs, DecryptAsksAgainAfterAWrongPassword)
{
    QString file = dictation("A.dss");
    const QByteArray plain = testsupport::readFile(file);
    ASSERT_TRUE(CFileEncryptor::EncryptFileInPlace(file, "right-pw", 1));
    const QByteArray encrypted = testsupport::readFile(file);

    {
        // Wrong given password, then a wrong typed one that the user gives up on.
        MessageSink sink({IDNO});
        QString password = "wrong-pw";
        onNextDialog([](QWidget* d) {
            type(d, "1003", "still-wrong");
            button(d, "1")->click();
        });
        EXPECT_FALSE(DssCrypt::DecryptFileA(file, password, nullptr, false, false));
        EXPECT_EQ(testsupport::readFile(file), encrypted);
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0].style, DssCryptUi::StyleWarningYesNo);
        EXPECT_EQ(sink.messages[0].text, "The password is wrong.\r\tDo you want to enter the password again?");
    }
    {
        // The right password while a program writes the dictation: refused, and not asked for again.
        CBlockFile writer;
        // Holds the file open for writing until the end of this block; the block after it can
        // decrypt again because the writer is gone by then.
        ASSERT_EQ(writer.Open(file, true), 0);
        MessageSink sink({IDNO});
        QString password = "right-pw";
        EXPECT_FALSE(DssCrypt::DecryptFileA(file, password, nullptr, false, false));
        // A copy, because the function may change the path it is given and the tests below still
        // need the old one.
        QString again = file;
        EXPECT_EQ(CFileEncryptor::DecryptFileInPlace(again, password).error, CFileEncryptor::FileInUse);
        EXPECT_EQ(testsupport::readFile(file), encrypted);
        EXPECT_TRUE(sink.messages.empty());
    }
    {
        // Yes to the question after the wrong password is what brings up the second dialog.
        MessageSink sink({IDYES});
        QString password;
        onNextDialog([](QWidget* d) {
            type(d, "1003", "nope");
            button(d, "1")->click();
            // The second callback is set from inside the first, after its click, so it waits for
            // the dialog that follows the question and not for the one being answered.
            onNextDialog([](QWidget* again) {
                type(again, "1003", "right-pw");
                button(again, "1")->click();
            });
        });
        ASSERT_TRUE(DssCrypt::DecryptFileA(file, password, nullptr, false, false));
        // The caller gets back the password that worked, not the first one typed.
        EXPECT_EQ(password, "right-pw");
        EXPECT_EQ(QFileInfo(file).fileName(), "A.dss");
        EXPECT_EQ(testsupport::readFile(file), plain);
    }
    {
        // Cancelling the dialog gives up.
        QString password;
        onNextDialog([](QWidget* d) { button(d, "2")->click(); });
        EXPECT_FALSE(DssCrypt::DecryptFileA(file, password, nullptr, false, false));
    }
}

// The results checked are 2 for plain dictations, 1 for encrypted ones or a list without
// dictations, and -1 when plain and encrypted ones are mixed.
TEST_F(CryptDialogs, CryptionStateOfLists)
{
    const QString a = dictation("A.dss"), b = dictation("B.dss");
    QString enc = dictation("C.dss");
    ASSERT_TRUE(CFileEncryptor::EncryptFileInPlace(enc, "abcd", 1));
    testsupport::writeFile(m_dir.file("x.txt"), "enc");
    EXPECT_EQ(DssCrypt::CryptionState(CFiles {}), 1);
    EXPECT_EQ(DssCrypt::CryptionState(CFiles(1, m_dir.file("x.txt"))), 1);
    const QString ab[] = {a, b, m_dir.file("x.txt")};
    // The text file has no say: two plain dictations beside it still give 2.
    EXPECT_EQ(DssCrypt::CryptionState(CFiles(ab, ab + 3)), 2);
    const QString mixed[] = {a, enc};
    EXPECT_EQ(DssCrypt::CryptionState(CFiles(mixed, mixed + 2)), -1);
    EXPECT_EQ(DssCrypt::CryptionState(CFiles(1, enc)), 1);
}

TEST_F(CryptDialogs, CryptOnDemandOffersWhatFitsTheFile)
{
    QString enc = dictation("A.dss");
    ASSERT_TRUE(CFileEncryptor::EncryptFileInPlace(enc, "abcd", 1));
    // Filled while the dialog is open, since its buttons no longer exist when the call has
    // returned.
    std::map<QString, bool> enabled;
    onNextDialog([&](QWidget* d) {
        for (const char* id : {"2486", "2488", "2491", "2492", "2493", "2495"})
            enabled[id] = button(d, id)->isEnabled();
        button(d, "2495")->click();
    });
    bool forAll = false;
    EXPECT_EQ(CDlgCryptOnDemand::CryptOnDemand(enc, forAll, CDlgCryptOnDemand::SameState), 2);
    EXPECT_TRUE(forAll);
    // 2488 and 2493 both stand for answer 1, once for this file and once for all. Neither is
    // offered for a file that is encrypted already.
    const std::map<QString, bool> expected {
        {"2486", true}, {"2488", false}, {"2491", true}, {"2492", true}, {"2493", false}, {"2495", true}};
    EXPECT_EQ(enabled, expected);

    const QString plain = dictation("B.dss");
    onNextDialog([&](QWidget* d) {
        EXPECT_FALSE(button(d, "2492")->isEnabled()); // one file: no answers for all
        EXPECT_TRUE(button(d, "2488")->isEnabled());
        button(d, "2")->click();
    });
    // Set to true beforehand to show that cancelling clears it.
    forAll = true;
    EXPECT_EQ(CDlgCryptOnDemand::CryptOnDemand(plain, forAll, CDlgCryptOnDemand::OneFile), -1);
    EXPECT_FALSE(forAll);

    const struct
    {
        int result, answer;
        bool forAll;
    } map[] = {{2486, 0, false}, {2488, 1, false}, {2491, 2, false}, {2492, 0, true}, {2493, 1, true}, {2495, 2, true}};
    for (const auto& m : map) {
        // Starts as the opposite of the expected value, so the check passes only if MapResult
        // really wrote it.
        bool all = !m.forAll;
        EXPECT_EQ(CDlgCryptOnDemand::MapResult(m.result, all), m.answer);
        EXPECT_EQ(all, m.forAll);
    }
    bool unchanged = true;
    // An id that belongs to no button gives -1 and leaves the flag alone.
    EXPECT_EQ(CDlgCryptOnDemand::MapResult(77, unchanged), -1);
    EXPECT_TRUE(unchanged);
}

} // namespace

namespace {

TEST(CryptLanguageModules, EveryModuleHasTheTemplatesAndTexts)
{
    for (const char* name : {"Resource.rcc", "Resource_DE.rcc"}) {
        const auto module = platform::ResourceModule::open(testsupport::binaryDir() + '/' + name);
        ASSERT_TRUE(module) << name;
        // The templates are loaded from the current module, so it has to be set before
        // LoadDialogTemplate is called below.
        platform::ResourceModule::setCurrent(module.get());
        for (unsigned id : {10328u, 10329u, 10401u, 10402u, 11063u, 14028u})
            EXPECT_TRUE(module->hasString(id)) << name << ' ' << id;
        // Plain dialogs are enough: loading fills them with the template's controls, which the
        // loops then look up by object name.
        QDialog password, question;
        EXPECT_TRUE(DssCryptUi::LoadDialogTemplate(&password, CDssPassword::TemplateId)) << name;
        EXPECT_TRUE(DssCryptUi::LoadDialogTemplate(&question, CDlgCryptOnDemand::TemplateId)) << name;
        // These names are what the dialog code and the tests find controls by, so a translated
        // module that lacks one would break the dialog in that language only.
        for (const char* id : {"1003", "1004", "1149", "1150", "1151", "2560", "2561", "IDC_USE_STORED", "1", "2"})
            EXPECT_TRUE(password.findChild<QWidget*>(id)) << name << ' ' << id;
        for (const char* id : {"2497", "2486", "2488", "2491", "2492", "2493", "2495", "2"})
            EXPECT_TRUE(question.findChild<QWidget*>(id)) << name << ' ' << id;
        // The module is destroyed at the end of each round, so the current pointer must be cleared
        // before that.
        platform::ResourceModule::setCurrent(nullptr);
    }
}

} // namespace

TEST_F(CryptDialogs, PasswordQuestionsGoThroughTheCallersAskingInterface)
{
    MessageSink sink;
    QString file = dictation("A.dss");
    QString password = "right";
    // Encrypted with a password passed in, before the asking interface is put in place, so nothing
    // is asked yet.
    ASSERT_TRUE(DssCrypt::EncryptFileA(file, password, 2, nullptr, false));

    // Stands in for the user: it gives a wrong password first, then the right one, and agrees to
    // try again in between.
    struct Answers : IAskUser
    {
        QStringList asked;
        // Taken from the front, one for each question. There are just two, so the call must not
        // ask a third time.
        QStringList given {"wrong", "right"};
        int retries = 0;
        int Message(long, unsigned, const QString&) override { return IDOK; }
        int Text(long, const QString&) override
        {
            ++retries;
            return IDYES;
        }
        int Password(QString& pw, const QString& f, bool, ICryptUserData*) override
        {
            asked << f;
            pw = given.takeFirst();
            return IDOK;
        }
    } answers;
    // Declared after the answers, so the route is taken down before the object it points to is
    // destroyed.
    platform::ServiceGuard<IAskUser> route(&answers);
    const QString encrypted = file; // decrypting renames it back
    QString entered;
    ASSERT_TRUE(DssCrypt::DecryptFileA(file, entered, nullptr, false, false));
    EXPECT_EQ(entered, "right");
    // Both questions name the encrypted file, so the failed first attempt did not rename it.
    EXPECT_EQ(answers.asked, QStringList({encrypted, encrypted}));
    EXPECT_EQ(answers.retries, 1); // the wrong password was told, and asked again
    EXPECT_FALSE(CFileEncryptor::IsEncryptedFile(file));
    EXPECT_TRUE(sink.messages.empty()); // no box and no dialog of the library's own
}
