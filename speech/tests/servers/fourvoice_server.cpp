// A stand-in speech server for the tests and the benchmark, run as its own process on real folders. As
// 4deror it takes the request files ("*.info") of its folder and answers them into the return folder they
// name: QUERYUSERS with the answer fixture, GETTEXT with the text "<texts>/<DictateID>.rtf", TRANSCRIBE by
// recognising the audio beside the request. The answered request is the request with a "Results" section
// added, written under the request's name. As SpeaKING it takes the jobs of its input folder.
//
//   fourvoice_server [--folder <4deror folder>] [--speaking <SpeaKING input folder>] [--users <answer file>]
//                    [--texts <folder>] [--log <file>] [--results-last <ms>] [--error-only]
//                    [--big-text <bytes>] [--answer-delay <ms>] [--engine <module> --speakers <folder>]
//
// A transcription decodes the audio with the project's converter (16 kHz WAV) and recognises it with the
// engine module (the speaker is the folder of that name below --speakers). Into the job's target folder go
// the dictation, its text "<base>.rtf" and, last, the answered job "<base>.info": for 4deror with a dictate
// id in "Results" (its text is then kept for GETTEXT), for SpeaKING the job as it came.
//
// --results-last writes the answered request without "Results" first, then after the pause the answer
// file, then the "Results" section. --error-only answers with an error message and no number.
// --big-text answers GETTEXT with a text of that many bytes. --answer-delay pauses between taking a
// request (it is gone from the folder and logged) and answering it. --log gets one line per
// request: its name and the microseconds from the request's last change to its answer.
#include "dictfile/DictationConversion.h"
#include "platform/IniFile.h"
#include "speech/DgnEngineAbi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <time.h>

namespace {

struct Options
{
    QString folder, speaking, users, texts, log, engine, speakers;
    int resultsLastMs = -1;
    int answerDelayMs = 0;
    bool errorOnly = false;
    qint64 bigText = 0;
};

// The speech engine module, driven through its C interface as a desktop program would.
class Engine
{
public:
    bool load(const QString& path)
    {
        if (path.isEmpty()) return false;
        m_handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) return false;
        m_create = reinterpret_cast<DgnCreateFn>(dlsym(m_handle, "dgn_create"));
        m_release = reinterpret_cast<DgnReleaseFn>(dlsym(m_handle, "dgn_release"));
        m_invoke = reinterpret_cast<DgnInvokeFn>(dlsym(m_handle, "dgn_invoke"));
        return m_create && m_release && m_invoke;
    }

    // The words recognised in the WAV with the speaker's folder; false when the engine failed.
    bool transcribe(const QString& speakerFolder, const QString& wav, QString& text)
    {
        if (!m_create) return false;
        DgnObject* engine = nullptr;
        if (m_create(dgn::EngineClass, nullptr, &engine) != 0) return false;
        const QByteArray speaker = QFile::encodeName(speakerFolder);
        DgnValue name {};
        name.type = DGN_TEXT;
        name.text = speaker.constData();
        bool ok = m_invoke(engine, 4, DGN_PUT, &name, 1, nullptr) == 0
            && m_invoke(engine, 1, DGN_METHOD, nullptr, 0, nullptr) == 0;
        DgnObject* edit = nullptr;
        if (ok) ok = m_create(dgn::EditDictationClass, dgn::EditDictationInterface, &edit) == 0;
        Collected words;
        DgnTextSink sink {&words, &Collected::set, &Collected::insert, &Collected::selection};
        if (ok) {
            DgnValue attach {};
            attach.type = DGN_SINK;
            attach.sink = &sink;
            const QByteArray path = QFile::encodeName(wav);
            DgnValue file {};
            file.type = DGN_TEXT;
            file.text = path.constData();
            ok = m_invoke(edit, 1, DGN_METHOD, &attach, 1, nullptr) == 0
                && m_invoke(edit, 101, DGN_METHOD, &file, 1, nullptr) == 0;
            for (int look = 0; ok && look < 60000; ++look) {
                DgnValue busy {};
                if (m_invoke(edit, 100, DGN_GET, nullptr, 0, &busy) != 0 || !busy.number) break;
                QThread::msleep(5);
            }
            m_invoke(edit, 3, DGN_METHOD, nullptr, 0, nullptr);
        }
        if (edit) m_release(edit);
        m_invoke(engine, 2, DGN_METHOD, nullptr, 0, nullptr);
        m_release(engine);
        std::lock_guard<std::mutex> lock(words.mutex);
        text = QString::fromUtf8(words.text.c_str()).simplified();
        return ok;
    }

private:
    struct Collected
    {
        std::mutex mutex;
        std::string text;
        static void set(void* context, const char* t)
        {
            auto* c = static_cast<Collected*>(context);
            std::lock_guard<std::mutex> lock(c->mutex);
            c->text = t ? t : "";
        }
        static void insert(void* context, const char* t)
        {
            auto* c = static_cast<Collected*>(context);
            std::lock_guard<std::mutex> lock(c->mutex);
            c->text += ' ';
            c->text += t ? t : "";
        }
        static void selection(void*, int32_t* start, int32_t* length)
        {
            *start = 0;
            *length = 0;
        }
    };
    void* m_handle = nullptr;
    DgnCreateFn m_create = nullptr;
    DgnReleaseFn m_release = nullptr;
    DgnInvokeFn m_invoke = nullptr;
};

Engine g_engine;
int g_nextId = 4800;

bool writeWhole(const QString& path, const QByteArray& data)
{
    const QString temp = path + QStringLiteral(".srvtmp");
    QFile f(temp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) return false;
    f.close();
    return std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0;
}

bool appendTo(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(data) == data.size();
}

QByteArray withEol(QByteArray data)
{
    if (!data.isEmpty() && !data.endsWith('\n')) data += "\r\n";
    return data;
}

// Nanoseconds of the real-time clock, and of a file's last change on the same clock.
qint64 nowNs()
{
    timespec t {};
    clock_gettime(CLOCK_REALTIME, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

qint64 changedNs(const QString& path)
{
    struct stat st
    { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return nowNs();
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

QByteArray rtfOf(const QString& words)
{
    return "{\\rtf1\\ansi " + words.toLatin1() + "\\par}";
}

// The dictation into the target folder, whole under its name; the copy in the server's folder goes.
void returnDictation(const QString& audio, const QString& target)
{
    QFile in(audio);
    if (!in.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = in.readAll();
    in.close();
    if (writeWhole(target, bytes)) QFile::remove(audio);
}

bool recognise(const Options& o, const QString& audio, const QString& speaker, QString& words)
{
    QTemporaryDir temp;
    const QString wav = temp.filePath(QStringLiteral("audio.wav"));
    if (speaker.isEmpty() || speaker.contains(u'/') || Dss::ConvertToWav(audio, wav) != 0) return false;
    return g_engine.transcribe(o.speakers + u'/' + speaker, wav, words) && !words.isEmpty();
}

// A SpeaKING job: the audio is the job's name with the dictation's extension; the dictation returns
// under its own name.
void transcribeSpeaking(const Options& o, const QString& jobPath)
{
    QFile f(jobPath);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray job = f.readAll();
    f.close();
    const auto ini = platform::IniFile::fromBytes(job, platform::IniFile::Encoding::Windows1252);
    const QString name = ini->string(QStringLiteral("ISINFO_FILE"), QStringLiteral("Dateiname"), QString());
    const QString target = ini->string(QStringLiteral("SEKRETARIAT"), QStringLiteral("Zielverzeichnis"), QString());
    const QString speaker = ini->string(QStringLiteral("USER"), QStringLiteral("Ersteller"), QString());
    const QFileInfo jobInfo(jobPath);
    const QString audio = jobInfo.dir().filePath(jobInfo.completeBaseName() + u'.' + QFileInfo(name).suffix());
    QFile::remove(jobPath);
    if (name.isEmpty() || name.contains(u'/') || !QFileInfo(audio).isFile()) return;
    QString words;
    const bool recognised = recognise(o, audio, speaker, words);
    const QString base = target + u'/' + QFileInfo(name).completeBaseName();
    returnDictation(audio, target + u'/' + name);
    if (recognised) writeWhole(base + QStringLiteral(".rtf"), rtfOf(words));
    writeWhole(base + QStringLiteral(".info"), job);
}

void answer(const Options& o, const QString& requestPath)
{
    const qint64 arrived = changedNs(requestPath);
    QFile f(requestPath);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray request = f.readAll();
    f.close();
    const auto ini = platform::IniFile::fromBytes(request, platform::IniFile::Encoding::Windows1252);
    const QString command = ini->string(QStringLiteral("Request"), QStringLiteral("Command"), QString());
    const QString returnPath = ini->string(QStringLiteral("Arguments"), QStringLiteral("ReturnPath"), QString());
    const QString target = ini->string(QStringLiteral("Arguments"), QStringLiteral("TargetFile"), QString());
    const QString name = QFileInfo(requestPath).fileName();
    const QString answered = returnPath + u'/' + name;

    QByteArray results = "[Results]\r\nErrorNumber=\r\nErrorMessage=\r\n";
    if (o.errorOnly) results = "[Results]\r\nErrorNumber=\r\nErrorMessage=Speaker database busy\r\n";
    QByteArray text;
    bool haveAnswerFile = false;
    if (command == QLatin1String("QUERYUSERS")) {
        QFile users(o.users);
        if (users.open(QIODevice::ReadOnly)) {
            text = users.readAll();
            haveAnswerFile = true;
        }
    } else if (command == QLatin1String("GETTEXT")) {
        const QString id = ini->string(QStringLiteral("Arguments"), QStringLiteral("DictateID"), QString());
        QFile t(o.texts + u'/' + id + QStringLiteral(".rtf"));
        if (o.bigText > 0) {
            haveAnswerFile = true;
        } else if (!id.contains(u'/') && t.open(QIODevice::ReadOnly)) {
            text = t.readAll();
            haveAnswerFile = true;
        } else {
            results = "[Results]\r\nErrorNumber=17\r\nErrorMessage=Unknown dictation\r\n";
        }
    } else if (command == QLatin1String("TRANSCRIBE")) {
        const QString audioName = ini->string(QStringLiteral("Arguments"), QStringLiteral("Filename"), QString());
        const QString targetFolder = ini->string(QStringLiteral("Arguments"), QStringLiteral("TargetPath"), QString());
        const QString speaker = ini->string(QStringLiteral("Arguments"), QStringLiteral("Speaker"), QString());
        const QString audio = QFileInfo(requestPath).dir().filePath(audioName);
        QString words;
        if (audioName.contains(u'/') || !QFileInfo(audio).isFile()) {
            results = "[Results]\r\nErrorNumber=3\r\nErrorMessage=Audio file missing\r\n";
        } else if (!recognise(o, audio, speaker, words)) {
            results = "[Results]\r\nErrorNumber=4\r\nErrorMessage=Recognition failed\r\n";
            returnDictation(audio, targetFolder + u'/' + audioName);
        } else {
            const QString id = QString::number(g_nextId++);
            const QByteArray rtf = rtfOf(words);
            if (!o.texts.isEmpty()) writeWhole(o.texts + u'/' + id + QStringLiteral(".rtf"), rtf);
            returnDictation(audio, targetFolder + u'/' + audioName);
            writeWhole(targetFolder + u'/' + QFileInfo(audioName).completeBaseName() + QStringLiteral(".rtf"), rtf);
            results = "[Results]\r\nErrorNumber=\r\nErrorMessage=\r\nDictateID=" + id.toLatin1()
                + "\r\nTimestamp=20260101120000\r\n";
        }
    } else {
        results = "[Results]\r\nErrorNumber=2\r\nErrorMessage=Unknown command\r\n";
    }

    // Done with the request before the answer appears: a client that reads its answer finds the request
    // gone and the log written.
    QFile::remove(requestPath);
    if (!o.log.isEmpty()) appendTo(o.log, name.toUtf8() + ' ' + QByteArray::number((nowNs() - arrived) / 1000) + '\n');
    if (o.answerDelayMs > 0) QThread::msleep(unsigned(o.answerDelayMs));
    if (o.resultsLastMs >= 0) {
        // The answered request appears before its answer file and gets "Results" last.
        writeWhole(answered, withEol(request));
        QThread::msleep(unsigned(o.resultsLastMs));
        if (haveAnswerFile && !target.isEmpty()) writeWhole(target, text);
        QThread::msleep(unsigned(o.resultsLastMs));
        appendTo(answered, results);
    } else {
        if (haveAnswerFile && !target.isEmpty()) {
            if (o.bigText > 0) {
                QFile out(target);
                if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    const QByteArray piece(4096, 'x');
                    for (qint64 done = 0; done < o.bigText; done += piece.size()) out.write(piece);
                }
            } else {
                writeWhole(target, text);
            }
        }
        writeWhole(answered, withEol(request) + results);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--folder"))
            o.folder = args[++i];
        else if (a == QLatin1String("--users"))
            o.users = args[++i];
        else if (a == QLatin1String("--texts"))
            o.texts = args[++i];
        else if (a == QLatin1String("--log"))
            o.log = args[++i];
        else if (a == QLatin1String("--results-last"))
            o.resultsLastMs = args[++i].toInt();
        else if (a == QLatin1String("--big-text"))
            o.bigText = args[++i].toLongLong();
        else if (a == QLatin1String("--answer-delay"))
            o.answerDelayMs = args[++i].toInt();
        else if (a == QLatin1String("--speaking"))
            o.speaking = args[++i];
        else if (a == QLatin1String("--engine"))
            o.engine = args[++i];
        else if (a == QLatin1String("--speakers"))
            o.speakers = args[++i];
    }
    o.errorOnly = args.contains(QStringLiteral("--error-only"));
    if (o.folder.isEmpty() && o.speaking.isEmpty()) return 2;
    if (!o.engine.isEmpty() && !g_engine.load(o.engine)) return 3;
    // Ready: the tests wait for this line before they send requests.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;) {
        if (!o.folder.isEmpty()) {
            QDir dir(o.folder);
            const QStringList requests
                = dir.entryList({QStringLiteral("*.info")}, QDir::Files, QDir::Time | QDir::Reversed);
            for (const QString& r : requests) answer(o, dir.filePath(r));
        }
        if (!o.speaking.isEmpty()) {
            QDir dir(o.speaking);
            const QStringList jobs
                = dir.entryList({QStringLiteral("*.info")}, QDir::Files, QDir::Time | QDir::Reversed);
            for (const QString& j : jobs) transcribeSpeaking(o, dir.filePath(j));
        }
        QThread::msleep(2);
    }
}
