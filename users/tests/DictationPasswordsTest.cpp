// The user container's dictation passwords on dictations written by the project's writer: plain, with a
// dictation password, encrypted; the password cache, the user's encryption rules and save-as through the
// installed seam.
#include "TestContainer.h"
#include "UsersTestSupport.h"

#include "dictfile/tests/DialogTestSupport.h"

#include "dictfile/DictationCrypt.h"
#include "dictfile/DssServices.h"
#include "dictfile/frames/CDssFile.h"
#include "dictfile/dialogs/CDlgCryptOnDemand.h"
#include "dictfile/dialogs/CDssExport.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/ResourceModule.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Gives back the path on success and a null string as soon as SaveAs or Close returns non-zero, so
// a failed step shows up as an empty path in the calling test.
QString writeDictation(const QString& path, const QString& dictationPassword = QString())
{
    CDssFile file;
    if (file.SaveAs(path, true) != 0) return QString();
    file.GetHeader().SetAuthor(QStringLiteral("ANNA"));
    if (!dictationPassword.isEmpty()) file.GetHeader().SetNibbleField(dictationPassword);
    if (file.Close(true) != 0) return QString();
    QFile f(path);
    // Append mode keeps the header that Close has just written. The 1024 filler bytes land behind
    // it, so the file has content beyond its header.
    f.open(QIODevice::Append);
    f.write(QByteArray(1024, '\x11'));
    return path;
}

using dlgtest::onNextDialog;

// Each test starts with anna logged in and her container registered, and the sink answers or
// records whatever the code under test asks. Tests set rules directly on her data through me() and
// read the outcome from the file, the cache, the dialog count and the messages.
class Passwords : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    QString ini = dir.file(QStringLiteral("Users.ini"));
    std::unique_ptr<platform::ResourceModule> module;
    TestContainer c;
    QStringList messages;
    int dialogs = 0;
    int onDemand = platform::NoAnswer; // the crypt-on-demand dialog's answer
    // Three routes: crypt-on-demand is counted and answered with onDemand without being shown; a
    // chooser is counted and really shown, so that a handler set with onNextDialog can drive it;
    // the rest is kept as "kind:text" and answered OK. A dialog count of 0 therefore means that
    // neither of the first two was asked for.
    platform::FunctionSink sink {[this](const platform::Prompt& p) {
        if (p.source == QLatin1String("CDlgCryptOnDemand")) {
            ++dialogs;
            return onDemand;
        }
        if (p.kind == QLatin1String("chooser")) {
            ++dialogs;
            return platform::PromptSink::ShowToUser;
        }
        messages << p.kind + QLatin1Char(':') + p.text;
        return int(platform::IDOK);
    }};
    // Declared after the sink and the members its lambda uses. Members are destroyed in reverse
    // order, so the guard goes before what it points to.
    platform::SinkGuard guard {&sink};

    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        ASSERT_TRUE(testsupport::writeFile(ini, userstest::userSection("anna", "IDENT=AA\r\n")));
        ASSERT_TRUE(c.CGUser::Init(ini, false, QString(), false));
        ASSERT_EQ(c.Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
        // Comes last, so code that reaches the container through the registration finds a user
        // already logged in.
        users::RegisterUserContainer(&c);
    }
    void TearDown() override
    {
        // The container and the module are members of this fixture. Both global pointers are
        // cleared here, because they would dangle once the fixture is destroyed.
        users::RegisterUserContainer(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
    }
    CGUserData& me() { return *c.GetLoggedInUserData(); }
    // Looks for the number's digits anywhere in the recorded texts. The list grows during a test,
    // so clear it before checking that a later step causes a message.
    bool said(unsigned id) const
    {
        for (const QString& m : messages)
            if (m.contains(QString::number(id))) return true;
        return false;
    }
    // Uses EXPECT because an ASSERT cannot stand in a function that returns a value; a failed
    // encryption marks the test as failed but still hands back the path.
    QString encrypted(const QString& name, const QString& password)
    {
        QString path = writeDictation(dir.file(name));
        EXPECT_TRUE(Dss::Encrypt(path, password));
        return path;
    }
};

} // namespace

TEST_F(Passwords, CheckPasswordAndAccess)
{
    const QString plain = writeDictation(dir.file(QStringLiteral("plain.dss")));
    const QString guarded = writeDictation(dir.file(QStringLiteral("guarded.dss")), QStringLiteral("1234"));
    const QString broken = dir.file(QStringLiteral("broken.dss"));
    ASSERT_TRUE(testsupport::writeFile(broken, QByteArray(700, 'x')));
    const QString missing = dir.file(QStringLiteral("missing.dss"));

    // No dictation: passes without being opened.
    EXPECT_TRUE(CUserContainer::CheckPassword(dir.file(QStringLiteral("note.txt"))));
    EXPECT_TRUE(CUserContainer::CheckPassword(plain));
    // Encryption and the dictation password are separate things: an encrypted file without a
    // dictation password passes here, and no dialog is counted.
    EXPECT_TRUE(CUserContainer::CheckPassword(encrypted(QStringLiteral("locked.dss"), QStringLiteral("secret1"))));
    EXPECT_EQ(dialogs, 0);
    // A header that cannot be read never passes as "no password".
    EXPECT_FALSE(CUserContainer::CheckPassword(broken));
    EXPECT_FALSE(CUserContainer::CheckPassword(missing));

    // The dictation password is asked for: the right one passes, cancel does not.
    onNextDialog([](QWidget* w) {
        // The handler is set before the call, since the call does not return until the dialog is
        // closed. Controls are found by their number as object name: the password goes into 1004,
        // button 1 accepts and button 2 cancels.
        w->findChild<QLineEdit*>(QStringLiteral("1004"))->setText(QStringLiteral("1234"));
        w->findChild<QAbstractButton*>(QStringLiteral("1"))->click();
    });
    EXPECT_TRUE(CUserContainer::CheckPassword(guarded));
    onNextDialog([](QWidget* w) { w->findChild<QAbstractButton*>(QStringLiteral("2"))->click(); });
    EXPECT_FALSE(c.CheckPasswordAndAccess(guarded, false, QString()));
    EXPECT_EQ(dialogs, 2);

    // With the access test the base container refuses every header, before any password.
    EXPECT_FALSE(c.CheckPasswordAndAccess(guarded, true, QString()));
    EXPECT_TRUE(said(11091));
    // The count is still 2 from the accepted and the cancelled dialog above, which shows that the
    // access refusal came without a password question.
    EXPECT_EQ(dialogs, 2);
    messages.clear();
    EXPECT_FALSE(c.CheckPasswordAndAccess(missing, false, QString()));
    EXPECT_TRUE(said(11057));

    CFiles files;
    // Two of the four entries fail, missing and broken. The call returns false but also strips the
    // refused files from the list, so plain and note.txt remain in their old order.
    for (const QString& f : {plain, missing, dir.file(QStringLiteral("note.txt")), broken}) files.push_back(f);
    EXPECT_FALSE(c.CheckPasswordAndAccess(files, false));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], plain);
    EXPECT_EQ(files[1], dir.file(QStringLiteral("note.txt")));
    CFiles none;
    // An empty list passes even with the access test on, as it holds no header to refuse.
    EXPECT_TRUE(c.CheckPasswordAndAccess(none, true));
}

TEST_F(Passwords, CacheFollowsEncryptionAndDecryption)
{
    c.CachePwd(QStringLiteral("/a.dss"), QStringLiteral("pw-a"));
    c.CachePwd(QStringLiteral("/b.dss"), QStringLiteral("pw-b"));
    // Caching an empty password for a known path undoes the earlier one: the lookup below gives an
    // empty string, not pw-b.
    c.CachePwd(QStringLiteral("/b.dss"), QString());
    CFiles paths;
    paths.push_back(QStringLiteral("/b.dss"));
    paths.push_back(QStringLiteral("/a.dss"));
    // The result runs parallel to the paths asked for, with an empty string where nothing is
    // cached. Index 0 thus belongs to /b.dss, although /a.dss was cached first.
    const CFiles cached = c.GetCachedPwds(paths);
    ASSERT_EQ(cached.size(), 2u);
    EXPECT_TRUE(cached[0].isEmpty());
    EXPECT_EQ(cached[1], QStringLiteral("pw-a"));
    EXPECT_EQ(c.GetCachedPwd(QStringLiteral("/A.dss")), QString()); // letter case counts
    c.ClearPwdCache();
    EXPECT_TRUE(c.GetCachedPwd(QStringLiteral("/a.dss")).isEmpty());

    QString file = writeDictation(dir.file(QStringLiteral("d.dss")));
    QString password = QStringLiteral("secret1");
    ASSERT_TRUE(c.EncryptFileA(file, password, 1, false));
    EXPECT_TRUE(Dss::IsEncrypted(file));
    EXPECT_EQ(c.GetCachedPwd(file), QStringLiteral("secret1"));
    // Ask only changes neither file nor cache.
    QString other = writeDictation(dir.file(QStringLiteral("e.dss")));
    QString otherPassword = QStringLiteral("secret2");
    // The last argument is the ask-only switch. The call still returns true, so success alone does
    // not tell a caller that the file was encrypted.
    ASSERT_TRUE(c.EncryptFileA(other, otherPassword, 1, true));
    EXPECT_FALSE(Dss::IsEncrypted(other));
    EXPECT_TRUE(c.GetCachedPwd(other).isEmpty());

    // An empty password is taken from the cache, without asking: verified, the file stays encrypted.
    QString empty;
    ASSERT_TRUE(c.DecryptFileA(file, empty, false, true));
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(Dss::IsEncrypted(file));
    EXPECT_EQ(c.GetCachedPwd(file), QStringLiteral("secret1"));
    // Decrypted for real, the entry goes.
    empty.clear();
    // The string was cleared first, so this call depends on the cache again, whatever the
    // verifying call left in it.
    ASSERT_TRUE(c.DecryptFileA(file, empty, false, false));
    EXPECT_FALSE(Dss::IsEncrypted(file));
    EXPECT_TRUE(c.GetCachedPwd(file).isEmpty());
}

TEST_F(Passwords, RulesOfTheUser)
{
    CFiles files;
    // The leftover pair shows that the result list is emptied even when the call returns false for
    // an empty file list.
    std::vector<DssCrypt::Pair> actions {{1, QStringLiteral("old")}};
    EXPECT_FALSE(c.DssEncryption(files, actions, 6, true));
    EXPECT_TRUE(actions.empty());

    // Rule 1 (encrypt): an encrypted file is left as it is and stays in the list.
    const QString locked = encrypted(QStringLiteral("locked.dss"), QStringLiteral("secret1"));
    const QString plain = writeDictation(dir.file(QStringLiteral("plain.dss")));
    const QString note = dir.file(QStringLiteral("note.txt"));
    ASSERT_TRUE(testsupport::writeFile(note, "n"));
    // The third argument of DssEncryption picks the entry of m_CryptAction: entry 1 serves the
    // call with 1 below, entry 2 the calls with 2.
    me().m_CryptAction[1] = 1;
    files.push_back(locked);
    files.push_back(plain);
    files.push_back(note);
    // The empty password is asked for.
    onNextDialog([](QWidget* w) {
        for (const char* id : {"1003", "1004"}) w->findChild<QLineEdit*>(id)->setText(QStringLiteral("default1"));
        w->findChild<QAbstractButton*>(QStringLiteral("1"))->click();
    });
    ASSERT_TRUE(c.DssEncryption(files, actions, 1, true));
    ASSERT_EQ(files.size(), 3u);
    // The actions run parallel to the files: none for the locked one, encrypted with the typed
    // password for the plain one, none for the text file. A file that needs nothing still gets its
    // entry, or the indexes would shift.
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].first, DssCrypt::ACTION_NONE);
    EXPECT_EQ(actions[1].first, DssCrypt::ACTION_ENCRYPTED);
    EXPECT_EQ(actions[1].second, QStringLiteral("default1"));
    EXPECT_TRUE(Dss::IsEncrypted(files[1]));
    EXPECT_EQ(actions[2].first, DssCrypt::ACTION_NONE);

    // Rule 3 asks through the crypt-on-demand dialog; one answer for all, and cancel stops.
    me().m_CryptAction[2] = 3;
    // Both files are encrypted by now, the second one by the rule 1 run above.
    CFiles two;
    two.push_back(files[0]);
    two.push_back(files[1]);
    onDemand = CDlgCryptOnDemand::LeaveAll;
    dialogs = 0;
    EXPECT_TRUE(c.DssEncryption(two, actions, 2, true));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(actions[0].first, DssCrypt::ACTION_NONE);
    EXPECT_EQ(actions[1].first, DssCrypt::ACTION_NONE);
    // Decrypt: the password typed earlier in this run is verified without asking; the file stays encrypted.
    onDemand = CDlgCryptOnDemand::Decrypt;
    CFiles one;
    one.push_back(files[1]);
    ASSERT_TRUE(c.DssEncryption(one, actions, 2, true));
    EXPECT_EQ(actions[0].first, DssCrypt::ACTION_DECRYPTED);
    EXPECT_EQ(actions[0].second, QStringLiteral("default1"));
    EXPECT_TRUE(Dss::IsEncrypted(one[0]));
    onDemand = platform::IDCANCEL;
    // Cancel is reported as false, unlike LeaveAll, which changes nothing either but returns true.
    EXPECT_FALSE(c.DssEncryption(one, actions, 2, true));
}

TEST_F(Passwords, SaveAsFollowsTheRuleThroughTheInstalledSeam)
{
    ASSERT_NE(DssServices::UserContainer(), nullptr);
    QString source = encrypted(QStringLiteral("s.dss"), QStringLiteral("secret1"));
    // Lets the decryption on save-as find its password without asking; the dialog count of 0 at
    // the end depends on this entry.
    c.CachePwd(source, QStringLiteral("secret1"));
    me().m_CryptAction[3] = 2; // decrypt on save-as
    const QString out = dir.file(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    // Stands in for showing the export dialog: picks a target name and reports acceptance. The
    // runner is static and its lambda refers to locals of this test.
    CDssExport::SetDialogRunner([&](CDssExport& dialog) {
        dialog.selectFile(out + QStringLiteral("/copy.dss"));
        return int(QDialog::Accepted);
    });
    CFiles files;
    files.push_back(source);
    const bool saved = CDssExport::DssFileSaveAs(files, true, 9, false, false);
    // Reset before the assertion on the result, because a failing ASSERT leaves the test at once
    // and the static runner would keep references to dead locals.
    CDssExport::SetDialogRunner(nullptr);
    ASSERT_TRUE(saved) << qPrintable(messages.join('|'));
    const QStringList written = QDir(out).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1) << qPrintable(written.join(','));
    // The name is taken from the folder listing, not assumed to be copy.dss. The copy is decrypted
    // while the source keeps its encryption.
    EXPECT_FALSE(Dss::IsEncrypted(out + QLatin1Char('/') + written[0]));
    EXPECT_TRUE(Dss::IsEncrypted(source));
    EXPECT_EQ(dialogs, 0);

    users::RegisterUserContainer(nullptr);
    EXPECT_EQ(DssServices::UserContainer(), nullptr);
}
