// Save-as and conversion through a converter plug-in loaded from a private plug-in folder: the dialog's
// types and options, conversion with XML description and history record, a failed write that keeps the
// old target, what a killed conversion leaves, refusal of plug-ins others can change, and encrypted sources
// kept encrypted.
#include "dictfile/dialogs/CDssExport.h"
#include "base/CFileFnc.h"
#include "base/ReplaceBatch.h"
#include "dictfile/frames/CDssFile.h"
#include "dictfile/shell/ConverterPlugins.h"
#include "dictfile/container/DssHeaderFile.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/LinkSafety.h"
#include "platform/ResourceModule.h"
#include "dictfile/tests/DssConversionSupport.h"
#include "testsupport/ShareFixture.h"
#include "testsupport/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Makes two functions of the base class callable from the tests, which can then skip the dialog.
struct Access : CDssExport
{
    using CDssExport::DssFilesSaveAs;
    using CDssExport::ScanForExportFilters;
};

CFiles fileList(std::initializer_list<QString> names)
{
    CFiles out;
    for (const QString& n : names) out.push_back(n);
    return out;
}

// Answers the path, or an empty text on failure. The two blocks behind the header are filler and
// no real frames: enough for copies and the test converter, while tests that need sound use
// recordDictation().
QString makeDictation(const QString& path)
{
    CDssFile file;
    if (file.SaveAs(path, true) != 0) return QString();
    file.GetHeader().SetAuthor(QStringLiteral("MEIER"));
    if (file.Close(true) != 0) return QString();
    // Appended only after Close(), which has written the header by then.
    QFile f(path);
    f.open(QIODevice::Append);
    f.write(QByteArray(1024, '\x11'));
    return path;
}

// Changes just the three letters that tell the kind of file, so a dictation can pass for encrypted
// while its contents stay plain.
void setMark(const QString& path, const char* mark)
{
    QFile f(path);
    // ReadWrite keeps the rest of the file; WriteOnly alone would empty it.
    f.open(QIODevice::ReadWrite);
    f.seek(1);
    f.write(mark, 3);
}

QByteArray markOf(const QString& path)
{
    return readFile(path).mid(1, 3);
}

// A second of a tone at 12 kHz.
std::vector<int16_t> speech()
{
    std::vector<int16_t> pcm(12000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(8000.0 * std::sin(double(i) * 0.05));
    return pcm;
}

// The plug-in folder of the test, with the test converter in it.
class PluginFolder
{
public:
    PluginFolder()
    {
        m_module = m_dir.file(QStringLiteral("convtest.so"));
        QFile::copy(testsupport::binaryDir() + QStringLiteral("/../testplugins/convtest.so"), m_module);
        // Set outright instead of relying on the build's modes: a module that others can write is
        // refused, and the tests would fail on a loose umask.
        QFile::setPermissions(m_module,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther);
        // Points the search for converters at this folder until the destructor takes the variable
        // away.
        qputenv("ZURUZI_LIB_DIR", QFile::encodeName(m_dir.path()));
        m_strings = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        platform::ResourceModule::setCurrent(m_strings.get());
    }
    ~PluginFolder()
    {
        // The runners are lambdas that hold references to locals of a test, so none may stay
        // installed after it.
        CDssExport::SetDialogRunner(nullptr);
        // This runs before the members are destroyed, so the current module is never a pointer to
        // one already gone.
        platform::ResourceModule::setCurrent(nullptr);
        qunsetenv("ZURUZI_LIB_DIR");
    }
    const QString& module() const { return m_module; }
    // The suite's own converter, put into the plug-in folder.
    QString suitesConverter() const
    {
        const QString module = m_dir.file(QStringLiteral("convwav.so"));
        QFile::copy(testsupport::binaryDir() + QStringLiteral("/../lib/convwav.so"), module);
        QFile::setPermissions(
            module, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        return module;
    }
    const TempDir& dir() const { return m_dir; }
    std::vector<QString> messages;

private:
    // Answers every prompt so that no test waits for a user. A chooser is cancelled and not noted;
    // anything else is noted as text and details and answered with OK.
    platform::FunctionSink m_sink {[this](const platform::Prompt& p) {
        if (p.kind == QLatin1String("chooser")) return int(platform::IDCANCEL);
        messages.push_back(p.text + u'|' + p.details);
        return int(platform::IDOK);
    }};
    // Declared after the sink because it takes its address; destroyed in reverse order, the guard
    // lets go before the sink dies.
    platform::SinkGuard m_answers {&m_sink};
    TempDir m_dir;
    QString m_module;
    std::unique_ptr<platform::ResourceModule> m_strings;
};

struct History : IDssCollaborationClient
{
    QString comment = QStringLiteral("before");
    std::vector<QStringList> records;
    QString GetComment() const override { return comment; }
    void SetComment(const QString& c) override { comment = c; }
    // Keeps the comment as it is at the moment of logging. The export sets a comment for the
    // record and puts the old one back, which only a copy taken here can show.
    bool LogOp(int op, const QString& file, const QString& target, const QString&, QStringList*) override
    {
        records.push_back({QString::number(op), file, target, comment});
        return true;
    }
};

struct Users : IDssUserContainer
{
    QString password = QStringLiteral("pw12");
    bool passwordOk = true;
    int encryptions = 0;
    bool IsConverterSwitchOn() const override { return false; }
    // Gives each file the same password, whatever is in it. Tests use this to pass a password of
    // their choice down to the converter.
    bool DssEncryption(CFiles& files, std::vector<DssCrypt::Pair>& pairs, int event, bool) override
    {
        EXPECT_EQ(event, 3);
        pairs.assign(files.size(), DssCrypt::Pair(0, password));
        return true;
    }
    bool DecryptFileA(QString&, QString& pw, bool decrypt, bool checkOnly) override
    {
        // Only a mere check of the password can succeed; a request to decrypt fails, so a test
        // would notice one.
        return passwordOk && !decrypt && checkOnly && pw == password;
    }
    bool EncryptFileA(QString& file, QString& pw, uint16_t, bool) override
    {
        // Counts the call and changes the mark, no more. The count tells a copy that kept its
        // cipher from one that was encrypted anew.
        ++encryptions;
        setMark(file, "enc");
        return pw == password;
    }
    uint16_t EncryptionVersion() const override { return 1; }
};

} // namespace

TEST(DssExport, ConvertThroughThePluginWithDescriptionAndRecord)
{
    PluginFolder plugins;
    TempDir src, out;
    const QString a = makeDictation(src.file(QStringLiteral("a.dss")));
    History history;
    DssServices::SetCollaborationClient(&history);

    QStringList offered;
    int shownType = -1;
    // Stands in for the user: looks at what is offered, ticks the XML box, picks a name and
    // accepts.
    CDssExport::SetDialogRunner([&](CDssExport& dialog) {
        offered = dialog.nameFilters();
        shownType = dialog.GetSelectedType();
        EXPECT_TRUE(dialog.InfosBox()->isChecked());
        dialog.XmlBox()->setChecked(true);
        dialog.selectFile(out.file(QStringLiteral("a.wav")));
        return int(QDialog::Accepted);
    });
    CFiles files = fileList({a});
    EXPECT_TRUE(CDssExport::DssFileSaveAs(files, false, 9, false, false));
    // Taken back before the first ASSERT, which could otherwise end the test with a pointer to the
    // dead history still set.
    DssServices::SetCollaborationClient(nullptr);

    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered[1], QStringLiteral("Test wave (*.wav)"));
    EXPECT_EQ(shownType, 1);
    const QByteArray wav = readFile(out.file(QStringLiteral("a.wav")));
    EXPECT_TRUE(wav.startsWith("RIFF"));
    EXPECT_TRUE(wav.endsWith('I'));
    EXPECT_TRUE(readFile(out.file(QStringLiteral("a.xml"))).contains("<Author>MEIER</Author>"));
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0][0], QStringLiteral("11"));
    // The record names the converter in its comment, while the client's own comment is back to
    // what it was before.
    EXPECT_TRUE(history.records[0][3].endsWith(QStringLiteral(": convtest.so")));
    EXPECT_EQ(history.comment, QStringLiteral("before"));
    // Hidden files are listed as well, so a partial file left beside the results would be seen.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), (QStringList {"a.wav", "a.xml"}));
    // Readable by whom the umask lets read any new file (the office's group in a shared folder).
    struct stat st
    { };
    ASSERT_EQ(::stat(QFile::encodeName(out.file(QStringLiteral("a.wav"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, platform::LinkSafety::NewFileMode());

    // Several files into a folder: unique names, and the converter loaded once for all.
    const QString b = makeDictation(src.file(QStringLiteral("b.dss")));
    CFiles two = fileList({a, b});
    const QString loads = src.file(QStringLiteral("loads"));
    // A sanitized build keeps the first part's converter loaded: its loads cannot be counted then.
    void* resident = ::dlopen(QFile::encodeName(plugins.module()).constData(), RTLD_NOW | RTLD_NOLOAD);
    // Gives back the reference that the probe itself took, which would otherwise keep the
    // converter loaded. From here on the pointer only serves as a yes or no.
    if (resident) ::dlclose(resident);
    qputenv("CONVTEST_LOADS", QFile::encodeName(loads));
    EXPECT_TRUE(Access::DssFilesSaveAs(two, out.file(QStringLiteral("ignored")), plugins.module(), true, false));
    qunsetenv("CONVTEST_LOADS");
    // The test converter adds a line for each time it is loaded, so a single line for two files
    // proves one load.
    EXPECT_EQ(readFile(loads), resident ? "" : "loaded\n");
    // Of the chosen path only the folder counts with several files. a.wav is there from the first
    // part, so the new one becomes a#0.wav, while b.wav is free.
    EXPECT_EQ(
        QDir(out.path()).entryList(QDir::Files, QDir::Name), (QStringList {"a#0.wav", "a.wav", "a.xml", "b.wav"}));
    EXPECT_TRUE(readFile(out.file(QStringLiteral("b.wav"))).endsWith('N'));
}

// A dictation to convert over an old wave file.
struct ConvertOverOld : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE(writeFile(target, "old")); }
    PluginFolder plugins;
    TempDir src, out;
    // Members are built in the order they are declared: the dictation needs src, and the target
    // needs out, before either name can be formed.
    const QString a = makeDictation(src.file(QStringLiteral("a.dss")));
    const QString target = out.file(QStringLiteral("a.wav"));
};

TEST_F(ConvertOverOld, AFailedWriteKeepsTheOldTargetAndIsReported)
{
    // The password fail-write is the signal for the test converter to fail in the middle of its
    // work.
    EXPECT_FALSE(CDssExport::DssFileConvert(a, QStringLiteral("fail-write"), target, plugins.module(), false, false));
    EXPECT_EQ(readFile(target), QByteArray("old"));
    EXPECT_EQ(plugins.messages.size(), 1u);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"a.wav"});
    // The same conversion without the signal replaces the old file, so the failure above was due
    // to the write and not to the setup.
    EXPECT_TRUE(CDssExport::DssFileConvert(a, QString(), target, plugins.module(), false, false));
    EXPECT_TRUE(readFile(target).startsWith("RIFF"));
    // DSS is the key of the copying type and names no converter, so a conversion with it is
    // refused.
    EXPECT_FALSE(CDssExport::DssFileConvert(a, QString(), target, QStringLiteral("DSS"), false, false));
}

TEST(DssExport, ConversionsOfABatchLandAtItsCommitEachUnderANameOfItsOwn)
{
    PluginFolder plugins;
    TempDir box;
    // Two dictations whose wave files would take one name, beside a link that leads nowhere under a third.
    const QString dss = makeDictation(box.file(QStringLiteral("a.dss")));
    ASSERT_FALSE(dss.isEmpty());
    const QString ds2 = box.file(QStringLiteral("a.ds2"));
    ASSERT_TRUE(QFile::copy(dss, ds2));
    const QString link = box.file(QStringLiteral("a#0.wav"));
    // A link to nothing is reported as missing by a plain test for existence, yet its name is
    // taken, and writing through it would create a file elsewhere.
    ASSERT_TRUE(QFile::link(box.file(QStringLiteral("gone")), link));
    Utils::ReplaceBatch batch;
    QString first, second;
    // The dictation is named twice: as the source, and near the end as the file that goes when the
    // batch is committed.
    ASSERT_TRUE(CDssExport::DssFileConvert(
        dss, QString(), box.path() + '/', plugins.module(), true, false, &first, dss, &batch));
    ASSERT_TRUE(CDssExport::DssFileConvert(
        ds2, QString(), box.path() + '/', plugins.module(), true, false, &second, ds2, &batch));
    EXPECT_EQ(first, box.file(QStringLiteral("a.wav")));
    // a.wav is promised to the first conversion although it is not there yet, and a#0.wav is the
    // dead link, so #1 is the first free name.
    EXPECT_EQ(second, box.file(QStringLiteral("a#1.wav")));
    // Until the commit the dictations stay, and their wave files are partial files.
    EXPECT_TRUE(QFileInfo::exists(dss) && QFileInfo::exists(ds2));
    // Hidden files are left out of this list, and Qt does not count a broken link as a file, so
    // just the two dictations remain.
    EXPECT_EQ(QDir(box.path()).entryList(QDir::Files, QDir::Name), (QStringList {"a.ds2", "a.dss"}));
    EXPECT_EQ(batch.commit(), (QStringList {first, second}));
    // The commit puts both wave files in place and removes both dictations. The link is still
    // there but again not listed, hence the separate look at it below.
    EXPECT_EQ(QDir(box.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList {"a#1.wav", "a.wav"}));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), box.file(QStringLiteral("gone")));
    EXPECT_TRUE(readFile(first).startsWith("RIFF"));
    EXPECT_TRUE(readFile(second).startsWith("RIFF"));
}

TEST_F(ConvertOverOld, AKilledConversionLeavesNothingOnceACopyComesIntoItsFolder)
{
    // The converter ends its whole process halfway, so it has to run in a child. The variable that
    // asks for this is set there only and never reaches the parent.
    const pid_t child = fork();
    if (child == 0) {
        qputenv("CONVTEST_DIE", "1");
        CDssExport::DssFileConvert(a, QString(), target, plugins.module(), false, false);
        // Reached only if the converter did not die, which the exit status 0 then shows. _exit()
        // keeps the child from returning into the test, where the fixture would delete the
        // parent's folders.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9) << "the converter did not die halfway";
    EXPECT_EQ(readFile(target), QByteArray("old"));

    // The next copy into the folder finds the dead conversion's leftovers and removes them.
    const QString memo = src.file(QStringLiteral("memo.dss"));
    writeFile(memo, "memo");
    CFileFnc job(CFileFnc::OP_COPY, nullptr, "T");
    // The copy goes into the folder of the dead conversion, which is where the clearing up is
    // expected; the copied file itself has nothing to do with the conversion.
    job.AddFile(memo, out.path(), false, true, false);
    ASSERT_EQ(job.Operate(false, 0, nullptr, false, false, true, true), 0);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList {"a.wav", "memo.dss"}));
    EXPECT_EQ(readFile(target), QByteArray("old"));
}

// Dictations converted in a shared folder (sshfs, or SMB through smbnetfs, on loopback) by the suite's
// converter through a batch, as the transfer converts in a shared inbox: each wave file lands whole beside
// the others, a converted dictation goes, and nothing else stays.
using ShareConvert = testsupport::ShareFixture;
ZURUZI_SHARE_KINDS(ShareConvert);

TEST_P(ShareConvert, WaveFilesLandWholeAndTheirDictationGoes)
{
    PluginFolder plugins;
    const QString module = plugins.suitesConverter();
    TempDir src;
    const QString made = src.file(QStringLiteral("memo.dss"));
    // The suite's own converter really decodes, so this needs recorded speech and not the filler
    // of makeDictation().
    ASSERT_GT(dssconv::recordDictation(made, 0, speech()), 0);
    ASSERT_TRUE(QDir().mkpath(share->serverFolder() + "/box"));
    ASSERT_TRUE(QFile::copy(made, share->serverFolder() + "/box/memo.dss"));
    // The same file as seen through the mounted share. The conversion works on that path, while
    // the checks look into the server's folder and so see what arrived there.
    const QString dictation = share->reached(0, "box/memo.dss");
    // Once beside the dictation, then in its place: the second takes the next free name.
    QStringList landed;
    // The order matters: with nothing to replace, the first round leaves the dictation for the
    // second, whose commit removes it. By then memo.wav is taken, so memo#0.wav follows.
    for (const QString& replaces : {QString(), dictation}) {
        QString written;
        Utils::ReplaceBatch batch;
        ASSERT_TRUE(CDssExport::DssFileConvert(
            dictation, QString(), share->reached(0, "box/"), module, true, false, &written, replaces, &batch))
            << plugins.messages.size();
        EXPECT_EQ(batch.commit(), QStringList {written});
        landed << QFileInfo(written).fileName();
    }
    EXPECT_EQ(landed, (QStringList {"memo.wav", "memo#0.wav"}));
    for (const QString& name : landed) {
        const QByteArray wav = readFile(share->serverFolder() + "/box/" + name);
        ASSERT_GT(wav.size(), 44) << qPrintable(name);
        EXPECT_TRUE(wav.startsWith("RIFF")) << qPrintable(name);
        // The RIFF size field counts the file without its first 8 bytes. A file cut short, or one
        // whose header was not completed after the samples, would not match.
        EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4) + 8u, quint32(wav.size())) << qPrintable(name);
    }
    EXPECT_EQ(QDir(share->serverFolder() + "/box").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList {"memo#0.wav", "memo.wav"}));
}

TEST(DssExport, TheSuitesWaveConverterWritesAPlayableWave)
{
    PluginFolder plugins;
    const QString module = plugins.suitesConverter();
    TempDir src, out;
    const QString source = src.file(QStringLiteral("speech.dss"));
    ASSERT_GT(dssconv::recordDictation(source, 0, speech()), 0);
    const QString target = out.file(QStringLiteral("speech.wav"));
    ASSERT_TRUE(CDssExport::DssFileConvert(source, QString(), target, module, false, false));
    QFile wav(target);
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray head = wav.read(44);
    ASSERT_EQ(head.left(4), QByteArray("RIFF"));
    // In the 44-byte header the sample rate lies at 24 and the number of channels at 22.
    EXPECT_EQ(qFromLittleEndian<quint32>(head.constData() + 24), 22050u);
    EXPECT_EQ(qFromLittleEndian<quint16>(head.constData() + 22), 1u);
    // One second at 12 kHz becomes about one second at 22050 Hz.
    EXPECT_NEAR(double(wav.size() - 44) / 2.0, 22050.0, 2000.0);
    EXPECT_TRUE(plugins.messages.empty());
}

TEST(DssExport, PluginsOthersCanChangeAreRefused)
{
    PluginFolder plugins;
    TempDir src;
    const QString a = makeDictation(src.file(QStringLiteral("a.dss")));
    QString filter;
    CFiles keys;
    // Two types: the dictation itself, which needs no plug-in, and the test converter.
    EXPECT_EQ(Access::ScanForExportFilters(filter, keys, 0, 9), 2);

    // The module keeps its modes here, but whoever may write to the folder can put another file in
    // its place, so the folder alone is reason enough to refuse.
    QFile::setPermissions(
        plugins.dir().path(), QFile::permissions(plugins.dir().path()) | QFile::WriteOther | QFile::WriteGroup);
    QString why;
    EXPECT_FALSE(ConverterPlugins::IsTrustedModule(plugins.module(), &why));
    EXPECT_EQ(Access::ScanForExportFilters(filter, keys, 0, 9), 1);
    EXPECT_EQ(filter, QStringLiteral("DSS dictation (*.dss)|*.dss||"));
    EXPECT_FALSE(
        CDssExport::DssFileConvert(a, QString(), src.file(QStringLiteral("a.wav")), plugins.module(), false, false));
    EXPECT_FALSE(QFile::exists(src.file(QStringLiteral("a.wav"))));

    // The folder is put right first, so that the next refusal can only come from the mode of the
    // module itself.
    QFile::setPermissions(plugins.dir().path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(plugins.module(), QFile::permissions(plugins.module()) | QFile::WriteOther);
    EXPECT_FALSE(ConverterPlugins::IsTrustedModule(plugins.module()));
    // A bare name is refused too, as it does not say which file would be loaded.
    EXPECT_FALSE(ConverterPlugins::IsTrustedModule(QStringLiteral("convtest.so")));

    // A trusted module outside the plug-in folder is not loaded either.
    TempDir elsewhere;
    const QString copy = elsewhere.file(QStringLiteral("convtest.so"));
    // Copied from the build and not from the plug-in folder, where the module is writable by
    // others by now; QFile::copy() would take that mode along.
    ASSERT_TRUE(QFile::copy(testsupport::binaryDir() + QStringLiteral("/../testplugins/convtest.so"), copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(ConverterPlugins::IsTrustedModule(copy));
    // The module passes the check of its modes, so this refusal is due to its place alone.
    EXPECT_FALSE(CDssExport::DssFileConvert(a, QString(), src.file(QStringLiteral("a.wav")), copy, false, false));
    EXPECT_TRUE(ConverterPlugins::GetFilterString(copy, 9).isEmpty());
}

TEST(DssExport, EncryptedSourceStaysEncrypted)
{
    PluginFolder plugins;
    TempDir src, out;
    const QString a = makeDictation(src.file(QStringLiteral("a.dss")));
    setMark(a, "enc");
    Users users;
    DssServices::SetUserContainer(&users);
    CFiles files = fileList({a});
    // A byte copy keeps the cipher.
    EXPECT_TRUE(
        Access::DssFilesSaveAs(files, out.file(QStringLiteral("copy.dss")), QStringLiteral("DSS"), false, false));
    EXPECT_EQ(markOf(out.file(QStringLiteral("copy.dss"))), QByteArray("enc"));
    EXPECT_EQ(users.encryptions, 0);
    // A copy written decrypted is encrypted again with the dictation's password.
    DssServices::SetAudioCopy([](const QString& source, const QString& output, const QString&) {
        // QFile::copy() does not overwrite, so an old output has to go first. The changed mark
        // then makes the copy look decrypted, and an empty text reports failure.
        QFile::remove(output);
        if (!QFile::copy(source, output)) return QString();
        setMark(output, "dss");
        return output;
    });
    EXPECT_TRUE(
        Access::DssFilesSaveAs(files, out.file(QStringLiteral("again.dss")), QStringLiteral("DSS"), false, false));
    EXPECT_EQ(markOf(out.file(QStringLiteral("again.dss"))), QByteArray("enc"));
    // One encryption in all: the byte copy before did not need any.
    EXPECT_EQ(users.encryptions, 1);
    // A wrong password ends the operation before anything is written.
    DssServices::SetAudioCopy(nullptr);
    users.passwordOk = false;
    EXPECT_FALSE(
        Access::DssFilesSaveAs(files, out.file(QStringLiteral("no.dss")), QStringLiteral("DSS"), false, false));
    EXPECT_FALSE(QFile::exists(out.file(QStringLiteral("no.dss"))));
    DssServices::SetUserContainer(nullptr);
}

// A dictation's history tells a save-as or conversion only where its file was written.
TEST(DssExport, OnlyWhatWasWrittenIsRecorded)
{
    PluginFolder plugins;
    TempDir src, out;
    const QString a = makeDictation(src.file(QStringLiteral("a.dss")));
    struct Case
    {
        const char* what;
        QString path; // the name chosen
        QString key; // the chosen type
        const char* password; // the dictation's, as the user container gives it
        bool written;
    };
    // Two failures and two successes, one of each through the converter and one as a plain copy.
    // The password column doubles as the signal to the test converter, which gets it by way of
    // Users::DssEncryption().
    const Case cases[] = {
        {"conversion whose write fails", out.file(QStringLiteral("a.wav")), plugins.module(), "fail-write", false},
        {"copy into a folder that is gone", out.file(QStringLiteral("gone/a.dss")), QStringLiteral("DSS"), "pw12",
            false},
        {"conversion", out.file(QStringLiteral("b.wav")), plugins.module(), "pw12", true},
        {"copy", out.file(QStringLiteral("b.dss")), QStringLiteral("DSS"), "pw12", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New for each case, so a record can only come from the case at hand.
        History history;
        Users users;
        users.password = QString::fromLatin1(c.password);
        DssServices::SetCollaborationClient(&history);
        DssServices::SetUserContainer(&users);
        CFiles files = fileList({a});
        EXPECT_EQ(Access::DssFilesSaveAs(files, c.path, c.key, false, false), c.written);
        // Both pointers are taken back within the round, since the objects they lead to end with
        // it.
        DssServices::SetUserContainer(nullptr);
        DssServices::SetCollaborationClient(nullptr);
        EXPECT_EQ(QFileInfo::exists(c.path), c.written);
        EXPECT_EQ(history.records.size(), c.written ? 1u : 0u);
        // A conversion and a copy are logged under the same operation number.
        for (const QStringList& record : history.records) EXPECT_EQ(record[0], QStringLiteral("11"));
    }
}

TEST(DssExport, RefusalsAndPlainCopies)
{
    PluginFolder plugins;
    TempDir src;
    const QString a = makeDictation(src.file(QStringLiteral("a.dss")));
    const QString b = makeDictation(src.file(QStringLiteral("b.dss")));
    const QString w = src.file(QStringLiteral("w.wav"));
    writeFile(w, "RIFFwave");
    bool asked = false;
    CDssExport::SetDialogRunner([&](CDssExport& dialog) {
        asked = true;
        EXPECT_FALSE(dialog.InfosBox()->isEnabled());
        dialog.selectFile(src.file(QStringLiteral("sub")));
        return int(QDialog::Accepted);
    });
    CFiles mixed = fileList({a, w});
    // A list with a file that is no dictation cannot be converted. That is found out before the
    // dialog opens, so the runner must not have been called.
    EXPECT_FALSE(CDssExport::DssFileSaveAs(mixed, false, 9, false, false));
    EXPECT_FALSE(asked);

    // Two dictations into their own folder: warning 11129, nothing written.
    CFiles two = fileList({a, b});
    // In their own folder, under their own names, the copies would land on their sources. The
    // operation is stopped with a message whose details end with that folder.
    EXPECT_FALSE(Access::DssFilesSaveAs(two, src.file(QStringLiteral("x.dss")), QStringLiteral("DSS"), false, false));
    ASSERT_EQ(plugins.messages.size(), 1u);
    EXPECT_TRUE(plugins.messages[0].endsWith(src.path() + u'/'));
    EXPECT_EQ(
        QDir(src.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList {"a.dss", "b.dss", "w.wav"}));

    // Save-as of a mix: a plain copy of each into the chosen folder.
    ASSERT_TRUE(QDir(src.path()).mkdir(QStringLiteral("sub")));
    CDssExport::SetDialogRunner([&](CDssExport& dialog) {
        // One of the files is no dictation, so there is no information to keep or drop and the box
        // is off.
        EXPECT_FALSE(dialog.InfosBox()->isEnabled());
        // Only the folder of this path is used; both files keep their names in it.
        dialog.selectFile(src.file(QStringLiteral("sub/name")));
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(CDssExport::DssFileSaveAs(mixed, true, 9, false, false));
    EXPECT_EQ(
        QDir(src.file(QStringLiteral("sub"))).entryList(QDir::Files, QDir::Name), (QStringList {"a.dss", "w.wav"}));
    EXPECT_EQ(readFile(src.file(QStringLiteral("sub/w.wav"))), QByteArray("RIFFwave"));
    CFiles none;
    // An empty list counts as done, not as a failure.
    EXPECT_TRUE(CDssExport::DssFileSaveAs(none, true, 9, false, false));

    // Without the dictation information: a byte copy under a new dictation identity.
    CFiles one = fileList({a});
    ASSERT_TRUE(
        Access::DssFilesSaveAs(one, src.file(QStringLiteral("sub/fresh.dss")), QStringLiteral("DSS"), true, false));
    const QString uuid = DssHeader::GetUuidOfFile(src.file(QStringLiteral("sub/fresh.dss")));
    EXPECT_FALSE(uuid.isEmpty());
    // The copy without information must count as a dictation of its own, so it may not share the
    // identity of its source.
    EXPECT_NE(uuid, DssHeader::GetUuidOfFile(a));
    EXPECT_EQ(QDir(src.file(QStringLiteral("sub"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList {"a.dss", "fresh.dss", "w.wav"}));
}

TEST(DssExport, DialogOptionsAndSuggestedNames)
{
    PluginFolder plugins;
    CDssExport several(true, true, true, 0, false, QStringLiteral("a ... c (3 files)"),
        QStringLiteral("DSS dictation (*.dss)|*.dss|Test wave (*.wav)|*.wav||"));
    auto* edit = several.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    // With several files there is no single name to edit, so the field only shows the summary.
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(several.InfosBox()->isChecked());
    EXPECT_TRUE(several.XmlBox()->isChecked());
    several.InfosBox()->setChecked(true);
    several.XmlBox()->setChecked(false);
    // The dialog was not accepted, so ticking the box has not changed what this answers.
    EXPECT_FALSE(several.GetWithInfos());
    EXPECT_FALSE(several.GetExportXML());
    // The box carries its number as object name, by which it can be found from outside.
    EXPECT_EQ(several.findChild<QCheckBox*>(QStringLiteral("1454")), several.InfosBox());
    EXPECT_EQ(several.testOption(QFileDialog::DontUseNativeDialog), true);

    CDssExport single(false, false, false, 0, false, QStringLiteral("a.dss"),
        QStringLiteral("DSS dictation (*.dss)|*.dss|Test wave (*.wav)|*.wav||"));
    auto* name = single.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("brief.dss"));
    single.selectNameFilter(QStringLiteral("Test wave (*.wav)"));
    // Selecting a filter from code does not send this signal, as a choice by the user would, so it
    // is sent by hand. The dialog then changes the ending of the name and the default suffix.
    emit single.filterSelected(QStringLiteral("Test wave (*.wav)"));
    EXPECT_EQ(name->text(), QStringLiteral("brief.wav"));
    EXPECT_EQ(single.defaultSuffix(), QStringLiteral("wav"));

    QString suggested;
    CDssExport::SetDialogRunner([&](CDssExport& dialog) {
        suggested = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        return int(QDialog::Rejected);
    });
    // These files do not exist and need not: the name is suggested from the list alone, and the
    // runner rejects the dialog before anything is read.
    CFiles three = fileList({QStringLiteral("/n/a.dss"), QStringLiteral("/n/b.dss"), QStringLiteral("/n/c.dss")});
    EXPECT_FALSE(CDssExport::DssFileSaveAs(three, true, 9, false, false));
    // The first name and the last without their endings, then the number of files.
    EXPECT_EQ(suggested, QStringLiteral("a ... c (3 files)"));
}

TEST(DssExport, InstalledComponentsComeFirst)
{
    PluginFolder plugins;
    QDir(plugins.dir().path()).mkdir(QStringLiteral("components"));
    ASSERT_TRUE(QDir(plugins.dir().path()).mkdir(QStringLiteral("conv")));
    ASSERT_TRUE(QFile::copy(plugins.module(), plugins.dir().file(QStringLiteral("conv/installed.so"))));
    // Each line has an id, a description of name, bits and bits per second, and a module path
    // relative to the plug-in folder, separated by tabs. Only the first module is really there.
    writeFile(plugins.dir().file(QStringLiteral("components/{50A817FF-C7A9-436C-AFE9-AC51C2B178D2}.txt")),
        "a-installed\tWave\tconv/installed.so\n"
        "b-pcm\tPCM;16 bit;128000\tconv/missing.so\n"
        "c-gsm\tGsm 6.10;8 bit;13000\tconv/missing.so\n"
        "d-zero\tNone;8 bit;0\tconv/missing.so\n");
    // German is set so that the rate is written with a decimal comma: 128000 becomes 128,000
    // kbit/s, that is 128 with three decimals.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QString filter;
    CFiles keys;
    const int n = Access::ScanForExportFilters(filter, keys, 2, 9);
    // Put back before the first ASSERT, so that a failure cannot leave German set for the tests
    // that follow.
    QLocale::setDefault(QLocale::c());
    // The dictation type, the PCM entry and the installed module. The Gsm and None entries are
    // dropped, and convtest.so in the plug-in folder itself is not among the keys either.
    ASSERT_EQ(n, 3);
    EXPECT_EQ(keys[0], QStringLiteral("DSS_DS2"));
    // Sorted by their texts: the not yet installed PCM converter, then the installed module.
    EXPECT_EQ(keys[1], QStringLiteral("{50A817FF-C7A9-436C-AFE9-AC51C2B178D2}b-pcm"));
    EXPECT_EQ(keys[2], plugins.dir().file(QStringLiteral("conv/installed.so")));
    EXPECT_TRUE(filter.contains(QStringLiteral("PCM, 128,000 kbit/s, 16 bit (*.wav)|*.wav|")));
    EXPECT_FALSE(filter.contains(QStringLiteral("Gsm")));
}
