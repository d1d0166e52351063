#include "dictfile/DssServices.h"

#include "base/UtilsStrings.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QtDebug>

namespace {

struct Services {
    QMutex lock;
    IDssUserContainer* user = nullptr;
    IDssCollaborationClient* client = nullptr;
    IDssCardContainer* card = nullptr;
    DssServices::MessageSink sink;
    DssServices::FileJobRunner jobs;
    DssServices::FileCrypt crypt;
    DssServices::AudioCopy audio;
};

Services& services()
{
    static Services s;
    return s;
}

} // namespace

namespace DssServices {

void SetUserContainer(IDssUserContainer* container) { services().user = container; }
IDssUserContainer* UserContainer() { return services().user; }
void SetCollaborationClient(IDssCollaborationClient* client) { services().client = client; }
IDssCollaborationClient* CollaborationClient() { return services().client; }
void SetCardContainer(IDssCardContainer* container) { services().card = container; }
IDssCardContainer* CardContainer() { return services().card; }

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
    const QString text = Utils::LoadStringA(id);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%' && i + 1 < text.size() && text[i + 1].isDigit() && text[i + 1] != u'0') {
            const int n = text[i + 1].digitValue();
            out += n <= inserts.size() ? inserts[n - 1] : QString();
            ++i;
        } else {
            out += c;
        }
    }
    return out;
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
    return runner ? runner(job) : -1;
}

void SetFileCrypt(FileCrypt crypt)
{
    QMutexLocker l(&services().lock);
    services().crypt = std::move(crypt);
}

const FileCrypt& GetFileCrypt() { return services().crypt; }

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
