// A stand-in for the word processor and for text programs: records its arguments ("<count>" then one
// "[argument]" a line) to $FAKE_SOFFICE_LOG and behaves as $FAKE_SOFFICE_MODE says:
//   convert (default)  writes "<outdir>/<source base>.<filter's extension>" holding "converted:" and the source
//   silent             exits 0 having written nothing
//   fail               exits 1
//   hang               starts a child (its id in "$FAKE_SOFFICE_LOG.child"), then both sleep
// Without "--convert-to" it only records, as a started text program.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const QByteArray log = qgetenv("FAKE_SOFFICE_LOG");
    if (!log.isEmpty()) {
        QFile f(QString::fromLocal8Bit(log));
        if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            QByteArray text = QByteArray::number(args.size()) + '\n';
            for (const QString& a : args) text += '[' + a.toUtf8() + "]\n";
            f.write(text);
        }
    }
    const int convertAt = int(args.indexOf(QStringLiteral("--convert-to")));
    if (convertAt < 0) return 0;

    const QByteArray mode = qgetenv("FAKE_SOFFICE_MODE");
    if (mode == "silent") return 0;
    if (mode == "fail") return 1;
    if (mode == "hang") {
        const pid_t child = fork();
        if (child == 0) {
            for (;;) pause();
        }
        QFile f(QString::fromLocal8Bit(log) + QStringLiteral(".child"));
        if (f.open(QIODevice::WriteOnly)) f.write(QByteArray::number(child));
        f.close();
        for (;;) pause();
    }

    const int outAt = int(args.indexOf(QStringLiteral("--outdir")));
    if (outAt < 0 || outAt + 1 >= args.size() || convertAt + 1 >= args.size()) return 2;
    const QString ext = args[convertAt + 1].section(u':', 0, 0);
    const QString source = args.last();
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return 3;
    QFile out(args[outAt + 1] + u'/' + QFileInfo(source).completeBaseName() + u'.' + ext);
    if (!out.open(QIODevice::WriteOnly)) return 4;
    out.write("converted:" + in.readAll());
    return 0;
}
