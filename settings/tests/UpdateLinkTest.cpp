// The update link: which addresses become the link's target and what a click on it reaches, then the topic
// run as real programs, each reading the settings file named after itself in its own folder.
#include "settings/CUpdateLinkUIBase.h"
#include "settings/tests/updatelink/UrlRecorder.h"

#include "settings/tests/TopicFixture.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

namespace {

// Only http and https pages with a host become targets, and only they reach the browser, unchanged.
TEST(UpdateLink, OnlyWebPagesBecomeTargets)
{
    const struct
    {
        const char* address;
        bool target;
    } cases[] = {
        {"https://updates.halvorn.example:8443/vessikon/latest.html?lang=de", true},
        {"http://updates.halvorn.example:8080/download/", true},
        {"https://halvorn.example", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://host/x", false},
        {"mailto:updates@halvorn.example", false},
        {"updates/latest.html", false},
        {"/usr/share/applications/evil.desktop", false},
        {"https://halvorn.example/a\nb", false},
        {"https://halvorn.example/a\tb", false},
        {"http:///no-host", false},
        {"https://exa mple.com/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const QString address = QString::fromUtf8(c.address);
        EXPECT_EQ(settings::UpdatePageUrl(address).isValid(), c.target);

        UrlRecorder browser;
        CHyperLink link;
        link.SetURL(address);
        link.SetClickCB(&settings::OpenUpdatePage);
        link.OnClicked();
        EXPECT_EQ(browser.opened, c.target ? QStringList {address} : QStringList());
    }
}

// The probe's output as key and values.
QMultiMap<QString, QString> runProbe(const QString& program)
{
    QByteArray out;
    EXPECT_EQ(testsupport::runProgram(program, {testsupport::binaryDir() + "/Resource.rcc"}, &out), 0);
    QMultiMap<QString, QString> values;
    for (const QByteArray& line : out.split('\n')) {
        const qsizetype at = line.indexOf('=');
        if (at > 0) values.insert(QString::fromUtf8(line.left(at)), QString::fromUtf8(line.mid(at + 1)));
    }
    return values;
}

// A copy of the probe named name in a folder of its own.
QString installProgram(const testsupport::TempDir& dir, const QString& name)
{
    QDir(dir.path()).mkpath(name);
    const QString program = dir.file(name + "/" + name);
    EXPECT_TRUE(QFile::copy(testsupport::binaryDir() + "/settings_update_probe", program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}

QStringList folderState(const QString& folder)
{
    QStringList state;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
        state << info.fileName() + " " + QString::number(info.size()) + " "
                + QString::number(info.lastModified().toMSecsSinceEpoch());
    return state;
}

// Two programs show the links of their own settings files, open them on a click, and OK writes nothing.
TEST(UpdateLink, EachProgramShowsItsOwnPage)
{
    testsupport::TempDir dir;
    const QMap<QString, QString> pages {{"alpha", "https://alpha.example.com/updates/index.html"},
        {"beta", "http://beta.example.net:8080/dl/latest?x=1"}};
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        const QString program = installProgram(dir, it.key());
        ASSERT_TRUE(testsupport::writeFile(
            dir.file(it.key() + "/" + it.key() + ".ini"), "[SETTINGS]\r\nHTTPUpdate=" + it.value().toUtf8() + "\r\n"));
    }
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QString folder = dir.file(it.key());
        const QStringList before = folderState(folder);
        const auto shown = runProbe(folder + "/" + it.key());
        EXPECT_EQ(shown.value("target"), it.value());
        EXPECT_EQ(shown.values("opened"), QStringList {it.value()});
        EXPECT_TRUE(shown.value("company").contains(CAbout::GetVersionInfo(CAbout::AVW_COMPANY_NAME, false, -1)));
        EXPECT_EQ(shown.value("result"), "1");
        EXPECT_EQ(shown.value("shown"), "0");
        EXPECT_EQ(folderState(folder), before);
    }
}

// A settings file naming something local, or none at all, gives a link without a target that opens nothing.
TEST(UpdateLink, ProgramWithoutAWebAddressOpensNothing)
{
    testsupport::TempDir dir;
    const QString program = installProgram(dir, "gamma");
    for (const QByteArray& ini : {QByteArray("[SETTINGS]\r\nHTTPUpdate=file:///etc/passwd\r\n"),
             QByteArray("[SETTINGS]\r\nHTTPUpdate=gamma\r\n"), QByteArray()}) {
        SCOPED_TRACE(ini.isEmpty() ? "no settings file" : ini.toStdString());
        QFile::remove(dir.file("gamma/gamma.ini"));
        if (!ini.isEmpty()) {
            ASSERT_TRUE(testsupport::writeFile(dir.file("gamma/gamma.ini"), ini));
        }
        const auto shown = runProbe(program);
        EXPECT_EQ(shown.value("target"), "");
        EXPECT_EQ(shown.values("opened"), QStringList());
        EXPECT_EQ(shown.value("result"), "1");
    }
}

// Every form binds the link and commits; this test program has no settings file, so no target.
TEST(UpdateLink, OpensInEveryForm)
{
    ASSERT_FALSE(QFile::exists(settings::ProgramSettingsFile()));
    auto module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
    ASSERT_TRUE(module);
    platform::ResourceModule::setCurrent(module.get());
    UrlRecorder browser;
    for (auto open : {+[] { return settingstest::openPage<CUpdatePropPage>(); },
             +[] { return settingstest::openDialog<CUpdateDialog>(); },
             +[] { return settingstest::openView<CUpdateView>(); }}) {
        auto opened = open();
        auto* link = opened->control<CHyperLink>(1062);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->GetURL(), "");
        EXPECT_EQ(link->GetVisitedColour(), QColor(128, 0, 128));
        link->OnClicked();
        opened->commit();
    }
    EXPECT_EQ(browser.opened, QStringList());
    platform::ResourceModule::setCurrent(nullptr);
}

} // namespace
