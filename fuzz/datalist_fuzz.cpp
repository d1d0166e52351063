// Arbitrary data-list and style-sheet texts, as text or as files, through the text-or-path decision, the
// transformation and the line ends onto a card folder: nothing crashes, the card's "SYSTEM" folder holds
// at most "IDs.csv", a list made from text has CR LF line ends, and nothing is written anywhere else (the
// working folder and the temporary folder stay empty).
// Smoke inputs: 400
#include "cards/CMMCContainerEx.h"
#include "devconfig/CDlgSetDataList.h"
#include "fuzz/FuzzText.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

// tmpfs when there is one: a card's flush there costs little.
QString baseTemplate()
{
    const QString shm = QStringLiteral("/dev/shm");
    return (QFileInfo(shm).isWritable() ? shm : QDir::tempPath()) + QStringLiteral("/zuruzi-datalist-fuzz-XXXXXX");
}

struct Setup
{
    QTemporaryDir base {baseTemplate()};
    QString card, inputs, outside, temp;
    platform::FunctionSink quiet {[](const platform::Prompt&) { return int(platform::IDOK); }};

    Setup()
    {
        check(base.isValid());
        card = base.filePath(QStringLiteral("card"));
        inputs = base.filePath(QStringLiteral("inputs"));
        outside = base.filePath(QStringLiteral("outside"));
        temp = base.filePath(QStringLiteral("temp"));
        for (const QString& d : {card + QStringLiteral("/SYSTEM"), inputs, outside, temp}) check(QDir().mkpath(d));
        // Relative names a style sheet might write land here; temporary files of the copy there.
        check(::chdir(QFile::encodeName(outside).constData()) == 0);
        qputenv("TMPDIR", QFile::encodeName(temp));
        platform::GuiBridge::setSink(&quiet);
        CMMCContainerEx::SetPauseFunction([](unsigned) {});
    }
};

Setup& setup()
{
    static Setup* s = new Setup; // not a service: the harness's folders, kept for the process
    return *s;
}

QString styleSheet(const QString& body)
{
    return QStringLiteral("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                          "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">"
                          "<xsl:output method=\"text\"/><xsl:template match=\"/\">%1</xsl:template></xsl:stylesheet>")
        .arg(body);
}

bool emptyFolder(const QString& path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    Setup& s = setup();
    const uint8_t mode = data[0];
    const size_t split = 2 + (size > 2 ? data[1] % (size - 1) : 0);
    const size_t cut = split < size ? split : size;
    QString list = fuzztext::decode(data + 2, cut - 2, mode & 0x01);
    QString filter = fuzztext::decode(data + cut, size - cut, mode & 0x02);
    if (mode & 0x04) list = QStringLiteral("<list>%1</list>").arg(list);
    if (mode & 0x08) filter = styleSheet(filter);
    if (mode & 0x10) filter.clear();
    const QString listFile = s.inputs + (mode & 0x20 ? QStringLiteral("/list.xml") : QStringLiteral("/list.csv"));
    if (mode & 0x40) {
        QFile f(listFile);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(list.toUtf8());
        f.close();
        list = listFile;
    }
    if (mode & 0x80 && !filter.isEmpty()) {
        const QString filterFile = s.inputs + QStringLiteral("/filter.xsl");
        QFile f(filterFile);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(filter.toUtf8());
        f.close();
        filter = filterFile;
    }

    const bool asText = CDlgSetDataList::IsDataListData(list);
    check(!(asText && CDlgSetDataList::IsCSVFile(list)));
    const QString ids = s.card + QStringLiteral("/SYSTEM/IDs.csv");
    QFile::remove(ids);
    const bool ok = CDlgSetDataList::CopyDataList(list, s.card, filter, false);

    const QStringList onCard
        = QDir(s.card + QStringLiteral("/SYSTEM")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    check(onCard.isEmpty() || onCard == QStringList {QStringLiteral("IDs.csv")});
    check(ok == !onCard.isEmpty());
    if (ok && (asText || (mode & 0x20))) {
        QFile f(ids);
        check(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        for (qsizetype i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\n') check(i > 0 && bytes[i - 1] == '\r');
    }
    check(emptyFolder(s.outside));
    check(emptyFolder(s.temp));
    check(QDir(s.card).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
        == QStringList {QStringLiteral("SYSTEM")});
    return 0;
}
