// Smoke inputs: 5000
// Bytes as a protocol file: trimmed as a program does at start, then read as the list does. A trim
// leaves the file as it was or its last lines whole; every field read fits its column.
#include "history/CGObjList.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

QList<QByteArray> lines(const QByteArray& data)
{
    QList<QByteArray> l = data.split('\n');
    if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    for (QByteArray& x : l)
        if (x.endsWith('\r')) x.chop(1);
    return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Protocol.txt");
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile f(path);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(f.write(input) == input.size());
    }
    CGObjList list;
    list.create(path);
    QFile f(path);
    check(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    if (after != input) {
        QByteArray expected;
        const QList<QByteArray> before = lines(input);
        for (qsizetype i = std::max<qsizetype>(0, before.size() - CGObjList::kKeepLines); i < before.size(); ++i)
            if (!before[i].isEmpty()) expected += before[i] + "\r\n";
        check(after == expected);
    }
    bool ok = false;
    const QList<CGObjList::CProtocolInfo> entries = CGObjList::ReadEntries(path, &ok);
    check(ok);
    for (const CGObjList::CProtocolInfo& e : entries) {
        const QString* fields[] = {&e.m_strIdent, &e.m_strAction, &e.m_strDateTime, &e.m_strSource, &e.m_strTarget,
            &e.m_strResult, &e.m_strText};
        for (int i = 0; i < CGObjList::kFields; ++i)
            check(qsizetype(fields[i]->toStdU32String().size()) <= CGObjList::kWidths[i]);
        // A line written from an entry reads back as the same entry.
        const CGObjList::CProtocolInfo again = CGObjList::ParseLine(CGObjList::FormatLine(e));
        check(
            CGObjList::FormatLine(again) == CGObjList::FormatLine(CGObjList::ParseLine(CGObjList::FormatLine(again))));
    }
    return 0;
}
