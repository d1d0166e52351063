// Every page of the wizard shows its texts whole, and its own buttons (Qt's) speak the wizard's language: English here, German in a
// second run of this test under a German locale (the wizard takes its language from the locale the
// program starts with).
#include "NetwizardFixture.h"

#include "base/CScrivoCommandParserApp.h"
#include "netwizard/CDictNetWizard.h"
#include "netwizard/PathBrowse.h"
#include "netwizard/WizardPages.h"
#include "netwizard/WizardResources.h"
#include "platform/GuiBridge.h"
#include "testsupport/TextFit.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>

using namespace netwizard;

namespace {

// Set in the German run of this test.
constexpr char kLocaleRun[] = "ZURUZI_WIZARD_TEXTS_LOCALE";

int shownPage(const CDictNetWizard& w)
{
    const auto* hooks = dynamic_cast<const CWizardPageHooks*>(w.currentPage());
    return hooks ? hooks->DialogId() : -1;
}

} // namespace

class WizardTextsTest : public NetwizardTest
{
protected:
    // Qt's untranslated Next button of this wizard style.
    static QString englishNext()
    {
        QWizard plain;
        return plain.button(QWizard::NextButton)->text();
    }
    // Walks a new network configuration from the first page to the last, checking each page shown.
    void walkEveryPage(const QString& cancelText, const QString& englishNext)
    {
        platform::RecordingSink sink;
        platform::SinkGuard sinkGuard(&sink);
        CScrivoCommandParserApp::InstallQtTexts(WizardLanguage());
        const QString config = dir->file("new/NetConfig.ini");
        folder("new");
        folder("defs");
        QList<int> checked;
        auto runner = platform::ServiceGuard<CDictNetWizard::Runner>::value([&](CDictNetWizard& w) {
            w.restart();
            w.show();
            for (int guard = 0; guard < 20; ++guard) {
                QCoreApplication::processEvents();
                EXPECT_EQ(w.button(QWizard::CancelButton)->text(), cancelText) << shownPage(w);
                EXPECT_EQ(w.button(QWizard::NextButton)->text() == englishNext, cancelText == u"Cancel")
                    << shownPage(w);
                const auto faults = testsupport::textFaults(&w);
                EXPECT_TRUE(faults.isEmpty()) << shownPage(w) << ": " << qPrintable(testsupport::describe(faults));
                checked << shownPage(w);
                if (auto* choice = w.Current<CPageSelectConfiguration>()) choice->Path()->SetText(config);
                if (auto* files = w.Current<CPageConfigureNetFilePath>()) files->Path()->SetText(dir->file("defs"));
                if (shownPage(w) == 1012 || shownPage(w) == 1014) {
                    // The last page names the button that finishes, as the button reads.
                    const QString finish = w.button(QWizard::FinishButton)->text().remove(u'&');
                    EXPECT_TRUE(WizardText(QStringLiteral("%1.1002").arg(shownPage(w))).contains(finish))
                        << qPrintable(finish);
                    // A value that fits the page's width is shown on one line: a path is not broken.
                    for (QLabel* value : w.currentPage()->findChildren<QLabel*>()) {
                        const QString whole = value->toolTip();
                        if (!value->isVisible() || whole.isEmpty()) continue;
                        const QFontMetrics metrics = value->fontMetrics();
                        if (metrics.horizontalAdvance(whole) > w.currentPage()->width() / 2) continue;
                        EXPECT_GE(value->contentsRect().width(), metrics.horizontalAdvance(whole)) << qPrintable(whole);
                    }
                    break;
                }
                const int before = shownPage(w);
                w.next();
                if (shownPage(w) == before) break;
            }
            return 0;
        });
        RunWizard({"-c"});
        EXPECT_GE(checked.size(), 5) << "pages checked: " << checked.size();
        CScrivoCommandParserApp::InstallQtTexts(9);
    }
};

// Every text of the two languages with texts of their own: one blank between words, one spelling of a word.
TEST_F(WizardTextsTest, TextsReadCleanly)
{
    for (int language : {1031, 1033}) {
        QFile file(QStringLiteral(":/netwizard/texts/%1.txt").arg(language));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << language;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            if (line.startsWith(u'#') || !line.contains(u'=')) continue;
            const QString text = WizardText(line.section(u'=', 0, 0), language);
            for (const QString& part : text.split(u'\n'))
                EXPECT_FALSE(part.trimmed().contains(QStringLiteral("  "))) << language << ": " << qPrintable(part);
            if (language == 1033) {
                EXPECT_FALSE(text.contains(QStringLiteral("work station"))) << qPrintable(text);
            }
        }
    }
}

TEST_F(WizardTextsTest, EveryPageInEnglish)
{
    if (qEnvironmentVariableIsSet(kLocaleRun)) GTEST_SKIP() << "the German run";
    walkEveryPage(QStringLiteral("Cancel"), englishNext());
}

TEST_F(WizardTextsTest, EveryPageInGerman)
{
    if (!qEnvironmentVariableIsSet(kLocaleRun)) {
        // This test again in a process that starts under a German locale.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kLocaleRun, "1");
        environment.insert("LC_ALL", "de_DE.UTF-8");
        environment.insert("LANG", "de_DE.UTF-8");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WizardTextsTest.EveryPageInGerman"});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray out = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << out.constData();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
        return;
    }
    ASSERT_EQ(WizardLanguage(), 1031) << "a German locale";
    walkEveryPage(QStringLiteral("Abbrechen"), englishNext());
}
