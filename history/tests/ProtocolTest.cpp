// The protocol file as real files: line format, trim, the list, programs appending together; and the
// new-dictation notice offscreen.
#include "base/About.h"
#include "controls/CListCtrl2.h"
#include "history/CGObjList.h"
#include "history/CNewDictDlg.h"
#include "platform/GuiBridge.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include "platform/DialogTemplate.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace {

QString padded(const QString& s, int width)
{
    return s.leftJustified(width, u' ', true);
}

// count lines of 442 characters, numbered, with CR LF.
QByteArray protocolLines(int count)
{
    QByteArray data;
    for (int i = 0; i < count; ++i) {
        CGObjList::CProtocolInfo e;
        e.m_strIdent = "OLD";
        e.m_strAction = "COPY";
        e.m_strText = QString::number(i);
        data += CGObjList::FormatLine(e).toUtf8() + "\r\n";
    }
    return data;
}

QList<QByteArray> linesOf(const QString& path)
{
    QList<QByteArray> lines = testsupport::readFile(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

struct Module
{
    Module()
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        platform::ResourceModule::setCurrent(module.get());
    }
    ~Module() { platform::ResourceModule::setCurrent(nullptr); }
    std::unique_ptr<platform::ResourceModule> module;
};

} // namespace

TEST(Protocol, LinesHaveFixedWidthsInCharactersAndOneLineEach)
{
    testsupport::TempDir dir;
    CGObjList list;
    list.create(dir.file("Protocol.txt"));
    const QString longSource = "/" + QString(199, u's');
    ASSERT_EQ(list.addToList("TENCHARSXY", 2, longSource, QString(), 0, "first"), 1);
    ASSERT_EQ(list.addToList("VESSIK", 3, "/card/Müller\nzwei.dss", "/to/x", 5, QString()), 1);
    const QByteArray bytes = testsupport::readFile(dir.file("Protocol.txt"));
    const QList<QByteArray> lines = linesOf(dir.file("Protocol.txt"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(bytes.count("\r\n"), 2);
    for (const QByteArray& raw : lines) {
        ASSERT_TRUE(raw.endsWith('\r'));
        EXPECT_EQ(QString::fromUtf8(raw.chopped(1)).size(), CGObjList::kLineWidth);
    }
    const QString first = QString::fromUtf8(lines[0].chopped(1));
    EXPECT_EQ(first.left(8), "TENCHARS");
    EXPECT_EQ(first.mid(8, 16), padded("COPY", 16));
    // Too long for its cell: its end, after an ellipsis, and a space before the target's cell.
    EXPECT_EQ(first.mid(42, 128), QChar(0x2026) + longSource.right(126) + u' ');
    EXPECT_EQ(first.mid(170, 128), padded("-", 128));
    EXPECT_EQ(first.mid(298, 16), padded("ok", 16));

    // The line break of the name became a blank; the umlaut counts one character.
    const CGObjList::CProtocolInfo second = CGObjList::ParseLine(QString::fromUtf8(lines[1].chopped(1)));
    EXPECT_EQ(second.m_strIdent, "VESSIK");
    EXPECT_EQ(second.m_strAction, "DELETE");
    EXPECT_EQ(second.m_strSource, "/card/Müller zwei.dss");
    EXPECT_EQ(second.m_strTarget, "/to/x");
    EXPECT_EQ(second.m_strResult, "E5");
    EXPECT_EQ(list.GetLastObj().m_strSource, "/card/Müller\nzwei.dss");
    EXPECT_EQ(list.GetLastObj().m_nCode, 5);

    struct
    {
        int code;
        const char* text;
    } actions[] = {{0, "?"}, {1, "MOVE"}, {2, "COPY"}, {3, "DELETE"}, {4, "RENAME"}, {5, "?"}};
    for (const auto& a : actions) EXPECT_EQ(CGObjList::ActionText(a.code), a.text) << a.code;

    // Widths count characters: a character outside the basic plane is one, and is never cut in half.
    struct
    {
        QString ident, cell;
    } cells[] = {
        {QString::fromUtf16(u"ab\U0001F600cdefgh"), QString::fromUtf16(u"ab\U0001F600cdefg")},
        {QString::fromUtf16(u"abcdefg\U0001F600h"), QString::fromUtf16(u"abcdefg\U0001F600")},
        {QString::fromUtf16(u"a\u0085b\u2028c\u2029d\x7f"), "a b c d "},
        {QString::fromUtf16(u"x") + QChar(0xD800) + QChar(u'y'), QString::fromUtf16(u"x\uFFFDy     ")},
        {QString(), "        "},
    };
    for (const auto& c : cells) {
        CGObjList::CProtocolInfo e;
        e.m_strIdent = c.ident;
        const QString line = CGObjList::FormatLine(e);
        const std::u32string chars = line.toStdU32String();
        EXPECT_EQ(chars.size(), size_t(CGObjList::kLineWidth)) << c.ident.toStdString();
        EXPECT_EQ(QString::fromStdU32String(chars.substr(0, 8)), c.cell) << c.ident.toStdString();
    }

    // A short line written by hand: the fields it lacks are empty.
    const CGObjList::CProtocolInfo shortLine = CGObjList::ParseLine("APP     COPY");
    EXPECT_EQ(shortLine.m_strIdent, "APP");
    EXPECT_EQ(shortLine.m_strAction, "COPY");
    EXPECT_TRUE(shortLine.m_strDateTime.isEmpty());
    EXPECT_TRUE(shortLine.m_strText.isEmpty());
}

TEST(Protocol, TrimKeepsTheLastLinesOnlyAboveTheLimit)
{
    struct Case
    {
        int lines;
        int after;
    } cases[] = {{500, 267}, {300, 300}, {399, 399}, {400, 267}};
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        const QString path = dir.file("Protocol.txt");
        const QByteArray data = protocolLines(c.lines);
        testsupport::writeFile(path, data);
        CGObjList list;
        list.create(path);
        const QList<QByteArray> lines = linesOf(path);
        ASSERT_EQ(lines.size(), c.after) << c.lines;
        // The newest lines stay, whole.
        EXPECT_EQ(
            CGObjList::ParseLine(QString::fromUtf8(lines.last().chopped(1))).m_strText, QString::number(c.lines - 1));
        EXPECT_EQ(CGObjList::ParseLine(QString::fromUtf8(lines.first().chopped(1))).m_strText,
            QString::number(c.lines - c.after));
        if (c.after == c.lines) {
            EXPECT_EQ(testsupport::readFile(path), data);
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter("Protocol.txt.").size(), 1)
            << "only the lock file beside it";
    }
}

TEST(Protocol, TrimOfMixedLineEndsKeepsTheLastLinesWithCrLf)
{
    // 500 lines: LF-only ends, empty lines (counted, not written) and a last line without an end.
    testsupport::TempDir dir;
    const QString path = dir.file("Protocol.txt");
    QByteArray data;
    const QList<QByteArray> numbered = protocolLines(500).split('\n');
    for (int i = 0; i < 500; ++i) {
        QByteArray line = numbered[i];
        if (i % 2) line.chop(1); // LF only
        if (i == 480 || i == 490) line = i % 2 ? "" : "\r";
        data += line;
        if (i < 499) data += '\n';
    }
    testsupport::writeFile(path, data);
    CGObjList list;
    list.create(path);
    const QList<QByteArray> lines = linesOf(path);
    ASSERT_EQ(lines.size(), CGObjList::kKeepLines - 2);
    for (const QByteArray& l : lines) ASSERT_TRUE(l.endsWith('\r'));
    EXPECT_EQ(CGObjList::ParseLine(QString::fromUtf8(lines.first().chopped(1))).m_strText,
        QString::number(500 - CGObjList::kKeepLines));
    EXPECT_EQ(CGObjList::ParseLine(QString::fromUtf8(lines.last().chopped(1))).m_strText, "499");
    EXPECT_TRUE(testsupport::readFile(path).endsWith("\r\n"));
}

// Failures reach the sink standing in for the user.
struct ReportedProtocol : ::testing::Test
{
    ReportedProtocol() { platform::GuiBridge::setSink(&sink); }
    ~ReportedProtocol() override { platform::GuiBridge::setSink(nullptr); }
    platform::RecordingSink sink;
    testsupport::TempDir dir;
};

TEST_F(ReportedProtocol, AFailedAppendIsReportedThroughTheBridge)
{
    CGObjList list;
    list.create(dir.file("missing/Protocol.txt"));
    EXPECT_EQ(list.addToList("APP", 2, "/a", "/b", 0, QString()), 0);
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_TRUE(sink.last().text.contains(":\n" + dir.file("missing/Protocol.txt"))) << sink.last().text.toStdString();
    EXPECT_EQ(list.GetLastObj().m_strSource, "/a");
}

TEST_F(ReportedProtocol, ABatchWritesItsLinesTogetherWhenTheOutermostEnds)
{
    CGObjList list;
    list.create(dir.file("Protocol.txt"));
    {
        IOperationLog::Batch outer(&list);
        list.addToList("APP", 2, "/a", "/b", 0, QString());
        {
            IOperationLog::Batch inner(&list);
            list.addToList("APP", 3, "/c", QString(), 0, QString());
        }
        EXPECT_FALSE(QFileInfo::exists(dir.file("Protocol.txt")));
        EXPECT_EQ(list.GetLastObj().m_strSource, "/c");
    }
    const QList<QByteArray> lines = linesOf(dir.file("Protocol.txt"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(CGObjList::ParseLine(QString::fromUtf8(lines[0].chopped(1))).m_strSource, "/a");
    EXPECT_EQ(CGObjList::ParseLine(QString::fromUtf8(lines[1].chopped(1))).m_strAction, "DELETE");
    // Without a batch each line goes at once.
    list.addToList("APP", 2, "/d", "/e", 0, QString());
    EXPECT_EQ(linesOf(dir.file("Protocol.txt")).size(), 3);
    // A batch that cannot be written is reported once.
    CGObjList lost;
    lost.create(dir.file("missing/Protocol.txt"));
    {
        IOperationLog::Batch batch(&lost);
        for (int i = 0; i < 3; ++i) lost.addToList("APP", 2, "/a", "/b", 0, QString());
    }
    EXPECT_EQ(sink.prompts().size(), 1);
}

TEST_F(ReportedProtocol, ALongBatchGoesInPartsInTheOrderOfItsLines)
{
    // Several parts of lines: the batch's memory stays small, and no line is lost or moved.
    constexpr int kLines = 1500;
    CGObjList list;
    list.create(dir.file("Protocol.txt"));
    CGObjList lost;
    lost.create(dir.file("missing/Protocol.txt"));
    {
        IOperationLog::Batch batch(&list);
        IOperationLog::Batch lostBatch(&lost);
        for (int i = 0; i < kLines; ++i) {
            list.addToList("APP", 2, QStringLiteral("/card/%1.dss").arg(i), "/in", 0, QString());
            lost.addToList("APP", 2, QStringLiteral("/card/%1.dss").arg(i), "/in", 0, QString());
        }
        const qsizetype early = linesOf(dir.file("Protocol.txt")).size();
        EXPECT_GT(early, 0);
        EXPECT_LT(early, kLines);
    }
    const QList<QByteArray> lines = linesOf(dir.file("Protocol.txt"));
    ASSERT_EQ(lines.size(), kLines);
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(CGObjList::ParseLine(QString::fromUtf8(lines[i].chopped(1))).m_strSource,
            QStringLiteral("/card/%1.dss").arg(i));
    // The lost batch failed in every part and is reported once.
    EXPECT_EQ(sink.prompts().size(), 1);
}

TEST(Protocol, ListShowsTheNewestFirstWithTheResultImage)
{
    Module m;
    testsupport::TempDir dir;
    CGObjList list;
    list.create(dir.file("Protocol.txt"));
    list.addToList("APP", 2, "/a/one.dss", "/b/one.dss", 0, QString());
    list.addToList("APP", 1, "/a/two.dss", "/b/two.dss", 5, QString());
    CListCtrl2 ctrl("DictLogList");
    const QList<QIcon> images = {QIcon(QPixmap(4, 4)), QIcon(QPixmap(5, 5))};
    ctrl.SetImageList(images);
    list.fillListCtrl(ctrl);
    ASSERT_EQ(ctrl.GetColumnCount(), 8);
    EXPECT_EQ(ctrl.headerItem()->text(4), "Source");
    ASSERT_EQ(ctrl.GetItemCount(), 2);
    EXPECT_EQ(ctrl.GetItemText(0, 4), "/a/two.dss");
    EXPECT_EQ(ctrl.GetItemText(0, 6), "E5");
    EXPECT_EQ(ctrl.GetItemText(1, 2), "COPY");
    EXPECT_EQ(ctrl.topLevelItem(0)->icon(0).cacheKey(), images[1].cacheKey());
    EXPECT_EQ(ctrl.topLevelItem(1)->icon(0).cacheKey(), images[0].cacheKey());
    EXPECT_GT(ctrl.columnWidth(4), 0);
    EXPECT_EQ(list.GetLastObj().m_strSource, "/a/two.dss");

    // Filled again from a file that went: the columns stay, the rows go.
    QFile::remove(dir.file("Protocol.txt"));
    list.fillListCtrl(ctrl);
    EXPECT_EQ(ctrl.GetColumnCount(), 8);
    EXPECT_EQ(ctrl.GetItemCount(), 0);
}

TEST(Protocol, TwoProgramsAppendingDuringTrimsLoseNoLine)
{
    testsupport::TempDir dir;
    const QString path = dir.file("Protocol.txt");
    testsupport::writeFile(path, protocolLines(500));
    const QString helper = testsupport::binaryDir() + "/history_protocol_append";
    QProcess a, b;
    a.start(helper, {path, "A", "500"});
    b.start(helper, {path, "B", "500"});
    ASSERT_TRUE(a.waitForStarted());
    ASSERT_TRUE(b.waitForStarted());
    CGObjList list;
    int trims = 0;
    while (a.state() != QProcess::NotRunning || b.state() != QProcess::NotRunning) {
        list.create(path);
        ++trims;
        a.waitForFinished(1);
        b.waitForFinished(1);
    }
    ASSERT_EQ(a.exitCode(), 0) << a.readAllStandardError().constData();
    ASSERT_EQ(b.exitCode(), 0) << b.readAllStandardError().constData();
    EXPECT_GT(trims, 1);
    // Each program's lines that survive are whole and contiguous up to its last line: a trim only ever
    // cut the oldest lines (all of a program's, when the other appended enough after it).
    std::map<QString, std::vector<int>> seen;
    const QList<QByteArray> lines = linesOf(path);
    for (const QByteArray& raw : lines) {
        ASSERT_TRUE(raw.endsWith('\r'));
        const QString line = QString::fromUtf8(raw.chopped(1));
        ASSERT_EQ(line.size(), CGObjList::kLineWidth) << line.toStdString();
        const CGObjList::CProtocolInfo e = CGObjList::ParseLine(line);
        seen[e.m_strIdent].push_back(e.m_strText.toInt());
    }
    EXPECT_GE(seen["A"].size() + seen["B"].size(), size_t(CGObjList::kKeepLines));
    for (const char* ident : {"A", "B"}) {
        const std::vector<int>& numbers = seen[ident];
        if (numbers.empty()) continue;
        EXPECT_EQ(numbers.back(), 499) << ident;
        for (size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << ident;
    }
    EXPECT_EQ(CGObjList::ParseLine(QString::fromUtf8(lines.last())).m_strText, "499");

    // Appending together, staying below the trim (each program trims at its start): every line is there.
    QFile::remove(path);
    a.start(helper, {path, "A", "200"});
    b.start(helper, {path, "B", "200"});
    ASSERT_TRUE(a.waitForFinished(300000) && b.waitForFinished(300000));
    seen.clear();
    for (const QByteArray& raw : linesOf(path))
        seen[CGObjList::ParseLine(QString::fromUtf8(raw)).m_strIdent].push_back(0);
    EXPECT_EQ(seen["A"].size(), 200u);
    EXPECT_EQ(seen["B"].size(), 200u);
}

TEST(NewDictDlg, ShowsTheFolderTopmostAndEndsWithItsCommands)
{
    Module m;
    for (int command : {int(CNewDictDlg::IDC_OPEN_INBOX), int(CNewDictDlg::IDC_OPEN_DICTATION)}) {
        CNewDictDlg dlg;
        dlg.SetFolder("/home/anna/Inbox");
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), CAbout::GetVersionInfo(CAbout::AVW_PRODUCT_NAME));
        EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
        auto* text = platform::dialogControl<QLabel>(&dlg, CNewDictDlg::IDC_TEXT);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text(), "New dictations have arrived in /home/anna/Inbox.");
        auto* title = platform::dialogControl<QWidget>(&dlg, CNewDictDlg::IDC_TITLE);
        ASSERT_TRUE(title);
        EXPECT_EQ(title->font().weight(), QFont::Bold);
        auto* button = platform::dialogControl<QAbstractButton>(&dlg, command);
        ASSERT_TRUE(button);
        button->click();
        EXPECT_EQ(dlg.result(), command);
        EXPECT_FALSE(dlg.isVisible());
    }
    CNewDictDlg plain;
    plain.show();
    EXPECT_EQ(platform::dialogControl<QLabel>(&plain, CNewDictDlg::IDC_TEXT)->text(), "New dictations have arrived.");
    plain.reject();
}

TEST(Protocol, AProgramsTrimKeepsItsNumberOfLinesAndAlwaysTheLastRun)
{
    testsupport::TempDir dir;
    const QString path = dir.file("Protocol.txt");
    CGObjList::SetKeepLines(10);
    CGObjList::BeginRun();
    // Older lines, then a run of 25.
    testsupport::writeFile(path, protocolLines(20));
    CGObjList list;
    list.create(path);
    ASSERT_EQ(linesOf(path).size(), 10); // more than half again as many as kept: cut to 10
    for (int i = 0; i < 25; ++i) list.addToList("VESSIK", 2, QString("/card/%1.dss").arg(i), "/in", 0, QString());
    // The next run's start keeps the whole last run, though it is longer than the number kept.
    CGObjList::BeginRun();
    testsupport::writeFile(path, protocolLines(20) + testsupport::readFile(path));
    CGObjList next;
    next.create(path);
    const QList<QByteArray> lines = linesOf(path);
    ASSERT_EQ(lines.size(), 25);
    EXPECT_TRUE(CGObjList::ParseLine(QString::fromUtf8(lines.first())).m_strSource.endsWith("/0.dss"));
    // No run in between: the process's count starts anew and the library's defaults hold again.
    CGObjList::BeginRun();
    CGObjList::BeginRun();
    CGObjList::SetKeepLines(CGObjList::kKeepLines);
}

TEST(Protocol, TheTimeOfALineIsWholeInEveryLanguage)
{
    const QDateTime late(QDate(2026, 12, 31), QTime(23, 59, 58));
    for (const char* name : {"en_US", "de_DE", "fr_FR", "ja_JP", "ar_EG", "en_GB"}) {
        SCOPED_TRACE(name);
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        const QString text = CGObjList::FormatDateTime(late);
        EXPECT_LE(text.size(), CGObjList::kWidths[2]);
        EXPECT_TRUE(text.contains("23:59:58")) << text.toStdString();
        CGObjList::CProtocolInfo e;
        e.m_strDateTime = text;
        EXPECT_EQ(CGObjList::ParseLine(CGObjList::FormatLine(e)).m_strDateTime, text);
    }
    QLocale::setDefault(QLocale::system());
}

// A path longer than its cell keeps its end (the file's name) and leaves a space before the next cell, so
// source and target never run together.
TEST(Protocol, ALongPathKeepsItsEndAndASpaceBeforeTheNextCell)
{
    const QString name = QString(240, u'n') + QString::fromUtf16(u"\U0001F600.dss");
    CGObjList::CProtocolInfo e;
    e.m_strIdent = "VESSIK";
    e.m_strAction = "COPY";
    e.m_strSource = "/card/DSS/" + name;
    e.m_strTarget = "/boxes/anna/" + name;
    e.m_strResult = "ok";
    const std::u32string chars = CGObjList::FormatLine(e).toStdU32String();
    EXPECT_EQ(chars.size(), size_t(CGObjList::kLineWidth));
    const size_t sourceAt = 8 + 16 + 18, targetAt = sourceAt + 128;
    EXPECT_EQ(chars[targetAt - 1], U' ');
    EXPECT_EQ(chars[targetAt + 128 - 1], U' ');
    const CGObjList::CProtocolInfo read = CGObjList::ParseLine(QString::fromStdU32String(chars));
    const QString tail = QString::fromUtf16(u"nnnn\U0001F600.dss");
    for (const QString& path : {read.m_strSource, read.m_strTarget}) {
        EXPECT_TRUE(path.startsWith(QChar(0x2026))) << path.toStdString();
        EXPECT_TRUE(path.endsWith(tail)) << path.toStdString();
        EXPECT_EQ(QStringView(path).toUcs4().size(), 127);
    }
    EXPECT_EQ(read.m_strResult, "ok");
}

// An operation announced ahead and cut before its lines were written: a later run writes the line of each
// source it took away, once, and keeps what it cannot tell yet (the source's folder not there) for later.
TEST(Protocol, AnAnnouncedOperationCutBeforeItsLinesOwesThemToTheNextRun)
{
    testsupport::TempDir dir;
    const QString card = dir.file("card/DSS"), out = dir.file("out/DSS");
    QDir().mkpath(card);
    for (const char* name : {"gone.dss", "stays.dss", "told.dss"}) testsupport::writeFile(card + u'/' + name, "x");
    CGObjList cut;
    cut.create(dir.file("Protocol.txt"));
    const CFiles sources {card + "/gone.dss", card + "/stays.dss", card + "/told.dss", out + "/later.dss"};
    // The protocol is its owner's alone; the announcement, which names the same files, is too.
    ASSERT_TRUE(testsupport::writeFile(dir.file("Protocol.txt"), {}));
    ASSERT_TRUE(QFile::setPermissions(dir.file("Protocol.txt"), QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(cut.announceAhead("VESSIK", 3, sources));
    EXPECT_EQ(QFileInfo(cut.aheadPath("VESSIK")).permissions(), QFileInfo(dir.file("Protocol.txt")).permissions());
    // It took two away and told one of them; then it was cut.
    QFile::remove(card + "/gone.dss");
    QFile::remove(card + "/told.dss");
    cut.addToList("VESSIK", 3, card + "/told.dss", {}, 0, {});
    // Its last append was cut short inside the line of "gone.dss".
    CGObjList::CProtocolInfo half;
    half.m_strIdent = "VESSIK";
    half.m_strAction = "DELETE";
    half.m_strSource = card + "/gone.dss";
    half.m_strTarget = "-";
    half.m_strResult = "ok";
    QFile protocol(dir.file("Protocol.txt"));
    ASSERT_TRUE(protocol.open(QIODevice::Append));
    protocol.write(CGObjList::FormatLine(half).left(CGObjList::kLineWidth - 200).toUtf8());
    protocol.close();
    ASSERT_TRUE(QFileInfo::exists(cut.aheadPath("VESSIK")));

    const auto happened = [](const QString& source) -> std::optional<bool> {
        if (QFileInfo::exists(source)) return false;
        if (!QFileInfo(QFileInfo(source).absolutePath()).isDir()) return std::nullopt;
        return true;
    };
    const auto deletes = [&] {
        QStringList said;
        for (const auto& e : CGObjList::ReadEntries(dir.file("Protocol.txt")))
            if (e.m_strAction == u"DELETE" && !e.m_strResult.isEmpty())
                said << QFileInfo(e.m_strSource).fileName() + '/' + e.m_strResult;
        return said;
    };
    CGObjList next;
    next.create(dir.file("Protocol.txt"));
    next.writeOwed("VESSIK", happened);
    EXPECT_EQ(deletes(), (QStringList {"told.dss/ok", "gone.dss/ok"}));
    // The one whose folder was not there is told once it is, and the announcement then goes.
    ASSERT_TRUE(QFileInfo::exists(next.aheadPath("VESSIK")));
    QDir().mkpath(out);
    next.writeOwed("VESSIK", happened);
    next.writeOwed("VESSIK", happened);
    EXPECT_EQ(deletes(), (QStringList {"told.dss/ok", "gone.dss/ok", "later.dss/ok"}));
    EXPECT_FALSE(QFileInfo::exists(next.aheadPath("VESSIK")));
    // An announcement cut while it was written announced nothing that happened.
    testsupport::writeFile(next.aheadPath("VESSIK"), "ahead 1\nVESSIK\n3\n0\n0 0\n");
    next.writeOwed("VESSIK", [](const QString&) { return std::optional<bool>(true); });
    EXPECT_EQ(deletes().size(), 3);
    EXPECT_FALSE(QFileInfo::exists(next.aheadPath("VESSIK")));
}

// A cut run's announcement that cannot be told yet (its card out) stays owed while other operations of the
// program are announced and settled meanwhile (another card's, a recorder's), and is told once it can be.
TEST(Protocol, AnOwedAnnouncementOutlivesTheOperationsAnnouncedAfterIt)
{
    testsupport::TempDir dir;
    const QString card = dir.file("card/DSS"), recorder = dir.file("recorder/DSS");
    QDir().mkpath(card);
    QDir().mkpath(recorder);
    CFiles cut, later;
    for (int i = 0; i < 3; ++i) {
        cut.push_back(card + QStringLiteral("/cut%1.dss").arg(i));
        later.push_back(recorder + QStringLiteral("/later%1.dss").arg(i));
    }
    CGObjList first;
    first.create(dir.file("Protocol.txt"));
    ASSERT_TRUE(first.announceAhead("VESSIK", 3, cut));
    // The run was killed amid these deletes, and the card taken out.
    ASSERT_TRUE(QDir(dir.file("card")).removeRecursively());

    const auto happened = [](const QString& source) -> std::optional<bool> {
        if (QFileInfo::exists(source)) return false;
        if (!QFileInfo(QFileInfo(source).absolutePath()).isDir()) return std::nullopt;
        return true;
    };
    const auto deleted = [&] {
        QStringList said;
        for (const auto& e : CGObjList::ReadEntries(dir.file("Protocol.txt")))
            if (e.m_strAction == u"DELETE") said << QFileInfo(e.m_strSource).fileName();
        said.sort();
        return said;
    };
    CGObjList next;
    next.create(dir.file("Protocol.txt"));
    for (int run = 0; run < 2; ++run) {
        next.writeOwed("VESSIK", happened);
        // This run's own delete of the recorder's files, announced, told and settled.
        CFiles own {later[size_t(run)]};
        ASSERT_TRUE(next.announceAhead("VESSIK", 3, own));
        next.addToList("VESSIK", 3, own.front(), {}, 0, {});
        next.settleAhead();
    }
    EXPECT_EQ(deleted(), (QStringList {"later0.dss", "later1.dss"}));
    // The card back: the deletes the cut run did are told, once.
    QDir().mkpath(card);
    next.writeOwed("VESSIK", happened);
    next.writeOwed("VESSIK", happened);
    EXPECT_EQ(deleted(), (QStringList {"cut0.dss", "cut1.dss", "cut2.dss", "later0.dss", "later1.dss"}));
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.ahead*"}, QDir::Files | QDir::Hidden).isEmpty());
}
