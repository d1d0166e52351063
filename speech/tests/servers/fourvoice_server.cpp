// A stand-in 4deror server for the tests and the benchmark, run as its own process on real folders. It
// takes the request files ("*.info") of its folder and answers them into the return folder they name:
// QUERYUSERS with the answer fixture, GETTEXT with the text "<texts>/<DictateID>.rtf". The answered
// request is the request with a "Results" section added, written under the request's name.
//
//   fourvoice_server --folder <server folder> [--users <answer file>] [--texts <folder>] [--log <file>]
//                    [--results-last <ms>] [--error-only] [--big-text <bytes>]
//
// --results-last writes the answered request without "Results" first, then after the pause the answer
// file, then the "Results" section. --error-only answers with an error message and no number.
// --big-text answers GETTEXT with a text of that many bytes. --log gets one line per
// request: its name and the microseconds from the request's last change to its answer.
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <time.h>

namespace {

struct Options
{
    QString folder, users, texts, log;
    int resultsLastMs = -1;
    bool errorOnly = false;
    qint64 bigText = 0;
};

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
    } else {
        results = "[Results]\r\nErrorNumber=2\r\nErrorMessage=Unknown command\r\n";
    }

    // Done with the request before the answer appears: a client that reads its answer finds the request
    // gone and the log written.
    QFile::remove(requestPath);
    if (!o.log.isEmpty()) appendTo(o.log, name.toUtf8() + ' ' + QByteArray::number((nowNs() - arrived) / 1000) + '\n');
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
    }
    o.errorOnly = args.contains(QStringLiteral("--error-only"));
    if (o.folder.isEmpty()) return 2;
    // Ready: the tests wait for this line before they send requests.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    QDir dir(o.folder);
    for (;;) {
        const QStringList requests
            = dir.entryList({QStringLiteral("*.info")}, QDir::Files, QDir::Time | QDir::Reversed);
        for (const QString& r : requests) answer(o, dir.filePath(r));
        QThread::msleep(2);
    }
}
