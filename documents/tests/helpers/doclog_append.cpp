// Appends release steps to a document log, as another workstation would:
//   doclog_append <DocLog.ini> <name> <count>
// Every second step carries a two-line note.
#include "documents/CDocLogRecord.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const int count = atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        CDocLogRecord r;
        r.setOpCode(unsigned(i % 10 + 1));
        r.setName(name);
        r.setNxtName(QStringLiteral("%1-%2").arg(name).arg(i));
        if (i % 2 == 0) r.setNotes(QStringLiteral("step %1\nof %2").arg(i).arg(name));
        if (!r.Write(path, false)) return 1;
    }
    return 0;
}
