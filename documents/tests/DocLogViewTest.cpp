// The release history view offscreen with the real template, and the history monitor and the finished-
// dictation notice answered by the installed document-log questions.
#include "documents/tests/DocLogFixture.h"

#include "base/UtilsStrings.h"
#include "controls/CListCtrl2.h"
#include "documents/CDocLogView.h"
#include "controls/ListBase2.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageCodes.h"
#include "history/CDssMonitoring.h"
#include "history/dialogs/CFileNotification.h"
#include "platform/ServiceRoot.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <thread>

namespace {

// Checks the release history view against logs written as raw text, and the monitor and the notice
// against logs written step by step through the fixture. The helpers turn short
// "time|op|name|next|notes" strings into a log file, open a view on it and read a list column back
// as strings, so a test can compare a whole column in row order. The log has to be written before
// the view is opened. The last two tests use the plain fixture and install a CDocLogQueries
// through a service guard first, which gives the monitor and the notice their answers from the
// document log.
struct DocLogView : DocLogFixture
{
    // Steps with the times given, as a log holds them.
    void writeSteps(const QStringList& steps, const QString& doc = QString())
    {
        // Sections are numbered from 0 in the order of the strings, so the position in the list is
        // also the index that CDocLogRecord::Read takes.
        QByteArray bytes = "[INFO]\r\n";
        if (!doc.isEmpty()) bytes += "WORKFLOW_DOC=" + doc.toUtf8() + "\r\n";
        bytes += "NUM_RECORDS=" + QByteArray::number(steps.size()) + "\r\n";
        for (int i = 0; i < steps.size(); ++i) {
            // All five fields must be there. An empty note still needs its closing bar:
            // "20240930170000|7|Carl|Bob Stein|" splits into five parts, and without the last bar
            // f[4] would be out of range.
            const QStringList f = steps[i].split(u'|'); // time|op|name|next|notes
            bytes += "[" + HistoryFiles::RecordSection(uint32_t(i)).toUtf8() + "]\r\nOPERATION=" + f[1].toUtf8()
                + "\r\nNAME=" + f[2].toUtf8() + "\r\nNAME_NEXT=" + f[3].toUtf8() + "\r\nNOTES=" + f[4].toUtf8()
                + "\r\nTIME=" + f[0].toUtf8() + "\r\n";
        }
        writeLog(bytes);
    }
    // A failed ASSERT leaves just this helper, so the calling test goes on with a view that did
    // not open.
    static void open(CDocLogView& view) { ASSERT_TRUE(view.OnInitDialog()); }
    static QStringList column(CListCtrl2* list, int c)
    {
        QStringList out;
        for (int r = 0; r < list->GetItemCount(); ++r) out << list->GetItemText(r, c);
        return out;
    }
    static QString shown(const char* stamp)
    {
        // The expected text goes through the view's own parser and formatter, so the tests pin
        // which time stands in which row and not how a time is spelled.
        return CDocLogView::FormatTime(CDssFileRecord::ConvertStringToOleDateTime(QString::fromLatin1(stamp)));
    }
};

} // namespace

// The records lie in the file as October, January 2025, September, November, so the rows must show
// records 1, 3, 0, 2.
TEST_F(DocLogView, RowsNewestFirstWithTheirStateTexts)
{
    // Written out of order; the dates' texts do not sort as the dates do.
    writeSteps({"20241002080000|1|Bob Stein|Anna Berg|first", "20250101090000|0|Anna Berg|Bob Stein|two\\nlines",
                   "20240930170000|7|Carl|Bob Stein|", "20241115120000|5|Bob Stein|Anna Berg|"},
        QStringLiteral("//server/docs$/typing/a.doc"));
    CDocLogView view(dictation, *client);
    open(view);
    CListCtrl2* list = view.list();
    ASSERT_EQ(list->GetColumnCount(), 5);
    QStringList headers;
    for (int c = 0; c < 5; ++c) headers << list->headerItem()->text(c);
    EXPECT_EQ(headers, QStringList({"Date and time", "Sender", "Receiver", "Release state", "Notes"}));
    // The path is cut up to and including the dollar sign: "//server/docs$/typing/a.doc" becomes
    // ".../typing/a.doc".
    EXPECT_EQ(view.windowTitle(), "Release history of .../typing/a.doc");
    EXPECT_TRUE(platform::dialogControl<QWidget>(&view, CDocLogView::IDC_HIDDEN)->isHidden());

    ASSERT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(column(list, 0),
        QStringList(
            {shown("20250101090000"), shown("20241115120000"), shown("20241002080000"), shown("20240930170000")}));
    EXPECT_EQ(column(list, 1), QStringList({"Anna Berg", "Bob Stein", "Bob Stein", "Carl"}));
    // Operations 0, 5 and 1 have texts of their own here. Operation 7 has none and shows string
    // 10128 followed by its number.
    EXPECT_EQ(column(list, 3),
        QStringList({Utils::LoadStringA(10132), Utils::LoadStringA(10130), Utils::LoadStringA(10129),
            Utils::LoadStringA(10128) + QStringLiteral(" 7")}));
    // The log holds a backslash and an n as two characters; the cell shows a real line break.
    EXPECT_EQ(column(list, 4), QStringList({"two\nlines", "", "first", ""}));

    // A click on another column keeps the list's own sort by its texts; one on the time column puts the
    // rows newest first again.
    list->OnColumnclick(3);
    view.OnColClick(3);
    QStringList sorted = column(list, 3);
    // The expected order uses the comparison of the list classes, and either direction passes, so
    // the test does not depend on which way a first click sorts.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const QString& a, const QString& b) { return ListBase2::CompareTexts(a, b, 0) < 0; });
    QStringList reversed(sorted.rbegin(), sorted.rend());
    EXPECT_TRUE(column(list, 3) == sorted || column(list, 3) == reversed) << column(list, 3).join(u'|').toStdString();
    list->OnColumnclick(0);
    view.OnColClick(0);
    // Receivers of records 1, 3, 0, 2 again, which shows that whole rows moved and not just the
    // time cells.
    EXPECT_EQ(column(list, 2), QStringList({"Bob Stein", "Anna Berg", "Anna Berg", "Bob Stein"}));
}

TEST_F(DocLogView, TheTimeComparison)
{
    CDocLogRecord early, late, same, broken;
    // Late is one second after early, same has early's time under other names, and the last time
    // cannot be read.
    writeSteps({"20240101080000|1|a|b|", "20240101080001|1|a|b|", "20240101080000|1|c|d|", "garbage|1|a|b|"});
    ASSERT_TRUE(early.Read(0, log()) && late.Read(1, log()) && same.Read(2, log()) && broken.Read(3, log()));
    struct Case
    {
        const CDocLogRecord &a, &b;
        long sort;
        int result;
    };
    // A newer first argument gives -1 and so sorts to the top. Equal times and an unreadable time
    // give 0, and so does a sort value of 1 or 4 even though the times differ.
    const Case cases[] = {
        {late, early, 0, -1},
        {early, late, 0, 1},
        {early, same, 0, 0},
        {broken, early, 0, 0},
        {late, early, 1, 0},
        {early, late, 4, 0},
    };
    int i = 0;
    for (const Case& c : cases) EXPECT_EQ(CDocLogView::CompareItems(c.a, c.b, c.sort), c.result) << i++;
}

TEST_F(DocLogView, NoLogNoRowsAndAnEmptyInsert)
{
    CDocLogView view(dictation, *client);
    open(view);
    EXPECT_EQ(view.list()->GetItemCount(), 0);
    // Without a log there is no document path, so the title ends with the blank after "of".
    EXPECT_EQ(view.windowTitle(), "Release history of ");
    CDocLogView other(noUuid, *client);
    open(other);
    EXPECT_EQ(other.list()->GetItemCount(), 0);
}

TEST_F(DocLogView, EachViewOwnsItsRecords)
{
    writeSteps({"20240101080000|1|a|b|x", "20240301080000|5|b|a|y", "20240201080000|10|a|b|z"});
    auto first = std::make_unique<CDocLogView>(dictation, *client);
    auto second = std::make_unique<CDocLogView>(dictation, *client);
    open(*first);
    open(*second);
    first->show();
    QApplication::processEvents();
    // The first view goes while the second still has its list. Records shared between the two
    // would be gone when the second one is sorted below.
    first.reset();
    QApplication::processEvents();
    ASSERT_EQ(second->records().size(), 3u);
    second->list()->OnColumnclick(4);
    second->OnColClick(0);
    EXPECT_EQ(column(second->list(), 4), QStringList({"y", "z", "x"}));
    // A row's item data is an index into records(), and it must still lead to the right record
    // after sorting: the top row is the March step with note "y".
    EXPECT_EQ(second->records()[second->list()->GetItemData(0)].getNotes(), "y");
    second.reset();
}

TEST_F(DocLogView, AskedThroughTheBridge)
{
    CDocLogView view(dictation, *client);
    // The recording sink answers instead of a user, so no window has to be closed by hand.
    EXPECT_EQ(view.DoModal(), platform::IDOK);
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_EQ(sink.last().source, "CDocLogView");
}

// ---- the monitor and the notice with the installed questions ----

TEST_F(DocLogFixture, TheMonitorReportsADocumentReleasedToMeOnce)
{
    CDocLogQueries queries;
    platform::ServiceGuard<IDocLogQueries> installed(&queries);
    CDssMonitoring::LogOffUser();
    const QString other = makeDictation(inbox + QStringLiteral("/other.dss"));
    step(1, QStringLiteral("Bob Stein"), QStringLiteral("Anna Berg"));
    // The second dictation is released to Carl and not to Anna, so it must not appear in the
    // output.
    step(1, QStringLiteral("Bob Stein"), QStringLiteral("Carl"), {}, log(other));

    QObject owner;
    QObject* ownerPtr = &owner;
    CDssMonitoring::MonitorList output;
    int posted = 0;
    // Each pass builds a new monitor. That the second pass stays silent shows that what was
    // already reported is remembered outside the monitor object.
    auto pass = [&] {
        CDssMonitoring m(*client, ownerPtr, &output);
        m.setReceiver([&](quint32, CDssMonitoring::MonitorList*) { ++posted; });
        std::thread worker([&] { CDssMonitoring::run_monitor(&m); });
        worker.join();
        // The worker is joined first, so the list is complete when it is read; then the events
        // queued for this thread are run while the monitor still exists.
        QCoreApplication::processEvents();
    };
    pass();
    ASSERT_EQ(posted, 1);
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].file, dictation);
    EXPECT_EQ(output[0].docRelease, RELEASE_NEW);
    EXPECT_EQ(output[0].numRecords, 1u);
    output.clear();
    pass();
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(output.empty());
    CDssMonitoring::LogOffUser();
}

TEST_F(DocLogFixture, TheNoticeShowsTheStateAndTheWriter)
{
    CDocLogQueries queries;
    platform::ServiceGuard<IDocLogQueries> installed(&queries);
    CGGlobalData::GetDocReleaseMap(QString());
    step(5, QStringLiteral("Bob Stein"), QStringLiteral("Anna Berg"));
    tagMONITORELEMENT e;
    e.file = dictation;
    e.userBox = BOX_INBOX;
    e.docRelease = RELEASE_NEW;
    const CDssMonitoring::MonitorList events {e};
    CFileNotification notice(&events, *client);
    // The name after the comma is the sender of the step, Bob Stein, not Anna Berg, who received
    // it.
    EXPECT_EQ(notice.getRelease(dictation), Utils::LoadStringA(10130) + QStringLiteral(", Bob Stein"));
    ASSERT_TRUE(notice.OnInitDialog());
    ASSERT_EQ(notice.list()->GetItemCount(), 1);
    EXPECT_EQ(notice.list()->GetItemText(0, 2), Utils::LoadStringA(10130) + QStringLiteral(", Bob Stein"));
}
