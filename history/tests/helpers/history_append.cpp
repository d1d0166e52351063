// Writes to a dictation history or a deletion index, as another program of the suite would:
//   history_append records <SysLog.ini> <tag> <count>     (count 0: until killed)
//   history_append delnames <history base> <tag> <count>
//   history_append delrun <history base> sys|doc 0      (one deletion run of that index)
//   history_append uuids <history base> <list file> 0   (records prepared for the dictations listed, a UUID
//                                                        given where there is none; "<UUID> <path>" each)
#include "history/CCollaborationClient.h"
#include "history/tests/PlainClient.h"
#include "platform/GuiBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {
class Client : public PlainCollaborationClient
{
public:
    explicit Client(const QString& folder) { SetBasePath(folder); }
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) return 2;
    platform::RecordingSink sink(true);
    platform::GuiBridge::setSink(&sink);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    const QString tag = QString::fromLocal8Bit(argv[3]);
    const int count = atoi(argv[4]);
    if (mode == QLatin1String("records")) {
        for (int i = 0; count == 0 || i < count; ++i) {
            CCollaborationClient::CDescrRecord r;
            r.m_Operation = CCollaborationClient::OP_COPY;
            r.m_Ident = tag;
            r.m_PrePath = QStringLiteral("/src/%1").arg(i);
            r.m_PostPath = QStringLiteral("/dst/%1").arg(i);
            if (!r.Write(path, false)) return 1;
        }
        return 0;
    }
    if (mode == QLatin1String("delnames")) {
        // path is the folder that holds "_SysLogs".
        Client client(path);
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("%1/%2-0000-0000-0000-%3")
                                     .arg(client.GetLogPath(), tag)
                                     .arg(i, 12, 10, QLatin1Char('0'));
            if (!client.WriteDeleteFileLogDate({name}, QStringLiteral("20040305"), CCollaborationClient::DEL_SYSLOG))
                return 1;
        }
        return 0;
    }
    if (mode == QLatin1String("uuids")) {
        Client client(path);
        QFile list(tag);
        if (!list.open(QIODevice::ReadOnly)) return 1;
        CFiles files;
        for (const QByteArray& line : list.readAll().split('\n'))
            if (!line.isEmpty()) files.push_back(QString::fromUtf8(line));
        std::vector<CCollaborationClient::CDescrRecord> records;
        std::vector<char> made;
        client.PrepareRecords(files, records, made, CCollaborationClient::OP_COPY, true);
        QTextStream out(stdout);
        for (size_t i = 0; i < files.size(); ++i)
            if (made[i]) out << records[i].m_UUID << ' ' << files[i] << '\n';
        return 0;
    }
    if (mode == QLatin1String("delrun")) {
        Client client(path);
        if (tag == QLatin1String("doc"))
            client.DeleteDocLogFiles();
        else
            client.DeleteDictationLogFiles(CCollaborationClient::DEL_ALL);
        return 0;
    }
    return 2;
}
