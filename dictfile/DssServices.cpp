#include "dictfile/DssServices.h"

#include "base/CFileFnc.h"
#include "base/UtilsStrings.h"
#include "dictfile/crypt/CFileEncryptor.h"
#include "platform/MessageFormat.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QtDebug>

namespace {

int runWithFileFnc(const DssFileJob& job)
{
    if (job.operation < CFileFnc::OP_MOVE || job.operation > CFileFnc::OP_DELETE_FORCE) return -1;
    CFileFnc fnc(static_cast<CFileFnc::TAG_OPERATIONS>(job.operation), nullptr, QString());
    fnc.AddFiles(job.sources, job.targets, job.withText, job.unique, job.noProtectionTest);
    return fnc.Operate(job.allowUndo, job.shellFlags, nullptr, false, false, false, false);
}

DssServices::FileCrypt cipherFileCrypt()
{
    DssServices::FileCrypt crypt;
    crypt.decrypt = [](QString& file, const QString& password, bool checkOnly) {
        return checkOnly ? CFileEncryptor::DecryptHeaderCheck(file, password)
                         : CFileEncryptor::DecryptFileInPlace(file, password);
    };
    crypt.encrypt = [](QString& file, const QString& password, uint16_t version) {
        return CFileEncryptor::EncryptFileInPlace(file, password, version);
    };
    return crypt;
}

struct Services
{
    QMutex lock;
    IDssUserContainer* user = nullptr;
    IDssCollaborationClient* client = nullptr;
    IDssCardContainer* card = nullptr;
    DssServices::MessageSink sink;
    DssServices::FileJobRunner jobs;
    DssServices::FileCrypt crypt = cipherFileCrypt();
    DssServices::AudioCopy audio;
};

Services& services()
{
    static Services s;
    return s;
}

} // namespace

namespace DssServices {

void SetUserContainer(IDssUserContainer* container)
{
    services().user = container;
}
IDssUserContainer* UserContainer()
{
    return services().user;
}
void SetCollaborationClient(IDssCollaborationClient* client)
{
    services().client = client;
}
IDssCollaborationClient* CollaborationClient()
{
    return services().client;
}
void SetCardContainer(IDssCardContainer* container)
{
    services().card = container;
}
IDssCardContainer* CardContainer()
{
    return services().card;
}

void SetMessageSink(MessageSink sink)
{
    QMutexLocker l(&services().lock);
    services().sink = std::move(sink);
}

int ShowMessage(unsigned style, const QString& text, const QString& details)
{
    MessageSink sink;
    {
        QMutexLocker l(&services().lock);
        sink = services().sink;
    }
    if (sink) return sink(style, text, details);
    qWarning().noquote() << text << details;
    return 1;
}

QString FormatString(unsigned id, const QStringList& inserts)
{
    QVariantList values;
    for (const QString& insert : inserts) values << insert;
    return platform::formatMessage(Utils::LoadStringA(id), values);
}

void SetFileJobRunner(FileJobRunner runner)
{
    QMutexLocker l(&services().lock);
    services().jobs = std::move(runner);
}

int RunFileJob(const DssFileJob& job)
{
    FileJobRunner runner;
    {
        QMutexLocker l(&services().lock);
        runner = services().jobs;
    }
    return runner ? runner(job) : runWithFileFnc(job);
}

void SetFileCrypt(FileCrypt crypt)
{
    QMutexLocker l(&services().lock);
    services().crypt = crypt.decrypt || crypt.encrypt ? std::move(crypt) : cipherFileCrypt();
}

const FileCrypt& GetFileCrypt()
{
    return services().crypt;
}

void SetAudioCopy(AudioCopy copy)
{
    QMutexLocker l(&services().lock);
    services().audio = std::move(copy);
}

QString CopyDictationAudio(const QString& source, const QString& output, const QString& password)
{
    AudioCopy copy;
    {
        QMutexLocker l(&services().lock);
        copy = services().audio;
    }
    if (copy) return copy(source, output, password);
    QFile::remove(output);
    return QFile::copy(source, output) ? output : QString();
}

} // namespace DssServices
