// Every window of the transfer program at its default size, in English and German: each text shows
// whole (measured with the window's own font, so on any machine), no '&' shows as it stands, and Qt's own
// buttons speak the window's language.
#include "SettingsTestSupport.h"
#include "base/About.h"
#include "base/CScrivoCommandParserApp.h"
#include "base/DialogTemplate.h"
#include "base/VersionInfoReader.h"
#include "controls/CListCtrl2.h"
#include "controls/CProgressDlg.h"
#include "dictfile/DictationDialogs.h"
#include "history/CGObjList.h"
#include "platform/DialogTemplate.h"
#include "testsupport/TextFit.h"
#include "transfer/ProtocolView.h"
#include "transfer/settings/CSettingsSheet.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

namespace {

struct Language
{
    const char* module;
    const char* folder; // of the module's sources
    unsigned id;
    const char* cancel; // Qt's own Cancel button in the language
    const char* move; // the protocol's action MOVE
};

const Language kLanguages[] = {
    {"Resource.rcc", "en", 9, "Cancel", "Move"},
    {"Resource_DE.rcc", "de", 7, "Abbrechen", "Verschieben"},
};

} // namespace

class WindowTextsTest : public SettingsTest
{
protected:
    std::unique_ptr<platform::ResourceModule> language;

    void TearDown() override
    {
        CScrivoCommandParserApp::InstallQtTexts(9);
        SettingsTest::TearDown();
    }

    void use(const Language& l)
    {
        language = platform::ResourceModule::open(testsupport::binaryDir() + '/' + l.module);
        ASSERT_TRUE(language);
        platform::ResourceModule::setCurrent(language.get());
        CScrivoCommandParserApp::InstallQtTexts(l.id);
    }

    static void expectWhole(QWidget* window, const QString& what)
    {
        QCoreApplication::processEvents();
        const QList<testsupport::TextFault> faults = testsupport::textFaults(window);
        EXPECT_TRUE(faults.isEmpty()) << qPrintable(what) << ":\n" << qPrintable(testsupport::describe(faults));
    }
};

TEST_F(WindowTextsTest, SettingsSheetEveryPage)
{
    for (const Language& l : kLanguages) {
        SCOPED_TRACE(l.module);
        use(l);
        CVessikonData data;
        data.Load(&settings);
        CSettingsSheet sheet(&data, QStringLiteral("Vessikon"));
        ASSERT_TRUE(sheet.Create());
        sheet.show();
        auto* cancel = sheet.findChild<QPushButton*>(QStringLiteral("IDCANCEL"));
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->text(), QString::fromUtf8(l.cancel));
        for (int i = 0; i < sheet.GetPageCount(); ++i) {
            ASSERT_TRUE(sheet.SetActivePage(i));
            expectWhole(&sheet, QStringLiteral("page %1 %2").arg(i).arg(sheet.GetPage(i)->windowTitle()));
        }
        // The page tree shows its top-level captions whole: what they need fits the tree.
        QTreeWidget* tree = sheet.GetPageTreeControl();
        tree->header()->setStretchLastSection(false);
        tree->resizeColumnToContents(0);
        EXPECT_LE(tree->columnWidth(0), tree->viewport()->width());
    }
}

TEST_F(WindowTextsTest, AboutBoxNamesTheProgramOnceWithIconAndYear)
{
    for (const Language& l : kLanguages) {
        SCOPED_TRACE(l.module);
        use(l);
        CAbout about(100, QString(), false, false, true, CAbout::IDD, nullptr);
        about.show();
        expectWhole(&about, QStringLiteral("about box"));
        auto* icon = qobject_cast<QLabel*>(DialogTemplate::item(&about, CAbout::IDC_ICON));
        ASSERT_TRUE(icon);
        EXPECT_FALSE(icon->pixmap().isNull()) << "the program's icon";
        const QString copyright = qobject_cast<QLabel*>(DialogTemplate::item(&about, CAbout::IDC_COPYRIGHT))->text();
        EXPECT_TRUE(copyright.contains(QRegularExpression(QStringLiteral("\\b20\\d\\d\\b")))) << qPrintable(copyright);
        const QString version = qobject_cast<QLabel*>(DialogTemplate::item(&about, CAbout::IDC_VERSION))->text();
        int numbers = 0;
        for (auto it = QRegularExpression(QStringLiteral("\\d+(\\.\\d+)+")).globalMatch(version); it.hasNext();
             it.next())
            ++numbers;
        EXPECT_EQ(numbers, 1) << "the version once: " << qPrintable(version);
        EXPECT_FALSE(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(about.minimumSize(), about.maximumSize()) << "a box of one size";
    }
}

TEST_F(WindowTextsTest, TheProgramNamesItselfAsItIsWritten)
{
    VersionInfoReader reader;
    ASSERT_TRUE(reader.Open(testsupport::binaryDir() + QStringLiteral("/vessikon")));
    QString name;
    ASSERT_TRUE(reader.GetString(name, QStringLiteral("InternalName")));
    EXPECT_EQ(name, QStringLiteral("Vessikon"));
}

TEST_F(WindowTextsTest, ProtocolShowsEveryColumnAtItsDefaultSize)
{
    const QString file = dir.file(QStringLiteral("Protocol.txt"));
    for (const Language& l : kLanguages) {
        SCOPED_TRACE(l.module);
        use(l);
        QFile::remove(file);
        CGObjList protocol;
        protocol.create(file);
        const QString deep = dir.file(QStringLiteral("card/DSS/a/rather/deep/folder/of/dictations/DICT0001.DSS"));
        const QString inbox = dir.file(QStringLiteral("boxes/anna/DICT0001.DSS"));
        // The oldest lines end up at the bottom, out of sight: the longest action is among them.
        protocol.addToList(QStringLiteral("VESSIK"), 3, deep, QString(), 0, QString());
        protocol.addToList(QStringLiteral("VESSIK"), 1, deep, inbox, 0, QString());
        for (int i = 0; i < 40; ++i) protocol.addToList(QStringLiteral("VESSIK"), 2, deep, inbox, 5, QString());
        ProtocolView view(protocol, QStringLiteral("Vessikon"));
        CDProtocolList dialog(&view, nullptr);
        ASSERT_TRUE(dialog.OnInitDialog());
        dialog.show();
        expectWhole(&dialog, QStringLiteral("protocol"));
        CListCtrl2* ctrl = dialog.list();
        ASSERT_TRUE(ctrl);
        QCoreApplication::processEvents();
        const QHeaderView* header = ctrl->header();
        for (int c = 0; c < header->count(); ++c)
            EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), ctrl->viewport()->width())
                << "column " << c << " lies off to the right";
        // The short texts whole in every row, those in sight or not: the program, the action, the date and
        // time, the result. The list draws a cell's text between two insets.
        // Measured exactly: a text a fraction wider than its room is shortened.
        const QFontMetricsF metrics(ctrl->font(), ctrl);
        const int margins = 2 * CListCtrl2::kTextInset;
        for (int row = 0; row < ctrl->topLevelItemCount(); ++row)
            for (int c : {1, 2, 3, 6}) {
                const QString text = ctrl->topLevelItem(row)->text(c);
                EXPECT_LE(metrics.horizontalAdvance(text) + margins, ctrl->columnWidth(c))
                    << "row " << row << " column " << c << " cuts " << qPrintable(text);
            }
        // The program by its name; the file keeps its ident. The actions in the window's language; the file
        // keeps its codes.
        const int last = ctrl->topLevelItemCount() - 1;
        EXPECT_EQ(ctrl->topLevelItem(0)->text(1), QStringLiteral("Vessikon"));
        EXPECT_EQ(ctrl->topLevelItem(0)->text(2), ProtocolView::ActionText(QStringLiteral("COPY")));
        EXPECT_EQ(ctrl->topLevelItem(last - 1)->text(2), QString::fromUtf8(l.move));
        EXPECT_EQ(ctrl->topLevelItem(last)->text(2), ProtocolView::ActionText(QStringLiteral("DELETE")));
        EXPECT_NE(ctrl->topLevelItem(last)->text(2), QStringLiteral("DELETE"));
        // The date in the form of the window's language (German: day, month, year).
        if (l.id == 7) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                            .match(ctrl->topLevelItem(0)->text(3))
                            .hasMatch())
                << qPrintable(ctrl->topLevelItem(0)->text(3));
        }
        const QByteArray written = testsupport::readFile(file);
        EXPECT_TRUE(written.contains("MOVE"));
        EXPECT_TRUE(written.startsWith("VESSIK  DELETE"));
    }
}

TEST_F(WindowTextsTest, ProgressRunningAndFinished)
{
    for (const Language& l : kLanguages) {
        SCOPED_TRACE(l.module);
        use(l);
        QPointer<CProgressDlg> dialog = CProgressDlg::DoProgressDlg(false, false);
        ASSERT_TRUE(dialog);
        expectWhole(dialog, QStringLiteral("progress"));
        dialog->EndProgressDlg(-1);
        ASSERT_TRUE(testsupport::spinUntil([&] { return dialog->okButton()->isEnabled(); }));
        expectWhole(dialog, QStringLiteral("progress finished"));
        dialog->okButton()->click();
        ASSERT_TRUE(testsupport::spinUntil([&] { return dialog.isNull(); }));
    }
}

// Every dialog template of the language modules, as the template lays it out.
TEST_F(WindowTextsTest, EveryDialogTemplate)
{
    for (const Language& l : kLanguages) {
        SCOPED_TRACE(l.module);
        use(l);
        const QDir templates(QStringLiteral(ZURUZI_SOURCE_DIR "/lang/") + l.folder + QStringLiteral("/dialogs"));
        const QStringList names = templates.entryList({QStringLiteral("*.ui")});
        ASSERT_FALSE(names.isEmpty());
        for (const QString& name : names) {
            const unsigned id = QFileInfo(name).baseName().toUInt();
            QDialog dialog;
            ASSERT_TRUE(platform::loadDialogTemplate(id, &dialog)) << id;
            dialog.show();
            expectWhole(&dialog, QStringLiteral("template %1").arg(id));
        }
    }
}
