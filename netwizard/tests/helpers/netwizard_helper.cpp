// Second programs for the wizard's tests.
//   netwizard_test_helper write <config> <first round>: writes the configuration over and over, round n
//       naming "<Documents>/round<n>" as both folders and n % 2 as "Net"; prints "ready" after the first
//       write.
//   netwizard_test_helper other <config> <count>: sets key "Count" of section "OTHER" to 1 ... count.
//   netwizard_test_helper user <config> <company> <application> <machine file> <user file>: the wizard's
//       writes by a user without the right to write the machine's store (as root it becomes "nobody"
//       first); prints what it found out.
//   netwizard_test_helper wizard <as nobody 0|1> <definition folder> <arguments...>: the program's flow with
//       Next pressed up to the finished page (the definition-file folder set, its question answered Yes),
//       then Finish; exits with the program's exit code.
//   netwizard_test_helper network <config>: the program's flow without switches as a new administrator
//       goes it: the new configuration file named on the choice page, every other proposal taken, the
//       question answered Yes, then Finish; prints the finished page's rows; exits with the exit code.
//   netwizard_test_helper join <as nobody 0|1> <application> <config>: the program's flow without switches as
//       a user joins a workstation: the application's row chosen on the choice page, the network's file
//       named on the next, every other proposal taken, then Finish; prints the finished page's rows.
//   netwizard_test_helper list: prints the rows of the choice page ("<application>=<configuration>"), then
//       Cancel.
#include "netwizard/CDictNetWizard.h"
#include "netwizard/DictNetConfiguration.h"
#include "netwizard/DictNetSetting.h"
#include "netwizard/PathFunctions.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"

#include <QApplication>

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <functional>
#include <grp.h>
#include <unistd.h>

namespace {

int writeForever(const QString& config, long first)
{
    for (long round = first;; ++round) {
        netwizard::CAdminDictNetConfiguration c(config, true, true);
        const QString folder = QStringLiteral("<Documents>/round%1").arg(round);
        c.SetGlobalUserDir(folder);
        c.SetLocalUserDir(folder);
        c.SetNet(int(round % 2));
        if (!c.Write(false)) return 1;
        if (round == first) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}

int changeOther(const QString& config, int count)
{
    for (int i = 1; i <= count; ++i)
        if (!platform::IniFile::shared(config)->setValue(
                QStringLiteral("OTHER"), QStringLiteral("Count"), QString::number(i)))
            return 1;
    return 0;
}

int asUser(const QStringList& a)
{
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
    const QString &config = a[0], &company = a[1], &application = a[2];
    const bool admin = netwizard::IsUserAdmin();

    netwizard::CAdminDictNetSetting setting(company, application, admin, nullptr);
    setting.SetMachineConfiguration(a[3]);
    setting.SetMachineConfigurationForced(true);
    setting.SetUserConfiguration(a[4]);
    setting.SetUserConfigurationMissing(false);
    const bool stored = setting.Store(company);

    netwizard::CAdminDictNetConfiguration c(config, true, admin);
    c.SetNet(0);
    const bool written = c.Write(false);
    std::printf("admin=%d machine=%s stored=%d net=%d written=%d\n", admin ? 1 : 0,
        qPrintable(setting.GetMachineConfiguration()), stored ? 1 : 0, c.GetNet(), written ? 1 : 0);
    return 0;
}

int wizard(const QStringList& a)
{
    if (a[0] == QLatin1String("1") && ::geteuid() == 0
        && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 3;
    platform::RecordingSink yes;
    platform::SinkGuard sink(&yes);
    auto runner = platform::ServiceGuard<netwizard::CDictNetWizard::Runner>::value([&](netwizard::CDictNetWizard& w) {
        w.restart();
        while (w.nextId() != -1) {
            if (auto* page = w.Current<netwizard::CPageConfigureNetFilePath>()) page->Path()->SetText(a[1]);
            QWizardPage* before = w.currentPage();
            w.next();
            if (w.currentPage() == before) return 0;
        }
        return 1;
    });
    return netwizard::RunWizard(a.mid(2));
}

// Walks the wizard to its end, letting onPage fill each page first, and prints the finish page's values.
int walkAndPrint(const std::function<bool(netwizard::CDictNetWizard&)>& onPage)
{
    platform::RecordingSink yes;
    platform::SinkGuard sink(&yes);
    auto runner = platform::ServiceGuard<netwizard::CDictNetWizard::Runner>::value([&](netwizard::CDictNetWizard& w) {
        w.restart();
        while (w.nextId() != -1) {
            if (!onPage(w)) return 0;
            QWizardPage* before = w.currentPage();
            w.next();
            if (w.currentPage() == before) return 0;
        }
        auto* finished = w.Current<netwizard::CPageFinished>();
        for (int row : {1138, 1140, 1142, 1143, 1144}) std::printf("%d=%s\n", row, qPrintable(finished->Value(row)));
        return 1;
    });
    return netwizard::RunWizard({});
}

int network(const QString& config)
{
    return walkAndPrint([&](netwizard::CDictNetWizard& w) {
        if (auto* page = w.Current<netwizard::CPageSelectConfiguration>()) {
            page->FileRadio()->click();
            page->Path()->SetText(config);
        }
        return true;
    });
}

int join(const QStringList& a)
{
    if (a[0] == QLatin1String("1") && ::geteuid() == 0
        && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 3;
    const QString &application = a[1], &config = a[2];
    return walkAndPrint([&](netwizard::CDictNetWizard& w) {
        if (auto* page = w.Current<netwizard::CPageSelectConfiguration>()) {
            page->ApplicationRadio()->click();
            const auto rows = page->List()->findItems(application, Qt::MatchExactly, 0);
            if (rows.isEmpty()) return false;
            page->List()->setCurrentItem(rows.first());
        }
        if (auto* page = w.Current<netwizard::CPageSelectConfigFile>()) page->Path()->SetText(config);
        return true;
    });
}

int list()
{
    auto runner = platform::ServiceGuard<netwizard::CDictNetWizard::Runner>::value([&](netwizard::CDictNetWizard& w) {
        w.restart();
        w.next();
        if (auto* page = w.Current<netwizard::CPageSelectConfiguration>())
            for (int i = 0; i < page->List()->topLevelItemCount(); ++i)
                std::printf("%s=%s\n", qPrintable(page->List()->topLevelItem(i)->text(0)),
                    qPrintable(page->List()->topLevelItem(i)->text(1)));
        return 0;
    });
    return netwizard::RunWizard({});
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 3 && args[0] == QLatin1String("wizard")) return wizard(args.mid(1));
    if (args.size() == 2 && args[0] == QLatin1String("network")) return network(args[1]);
    if (args.size() == 4 && args[0] == QLatin1String("join")) return join(args.mid(1));
    if (args.size() == 1 && args[0] == QLatin1String("list")) return list();
    if (args.size() >= 3 && args[0] == QLatin1String("write")) return writeForever(args[1], args[2].toLong());
    if (args.size() >= 3 && args[0] == QLatin1String("other")) return changeOther(args[1], args[2].toInt());
    if (args.size() >= 6 && args[0] == QLatin1String("user")) return asUser(args.mid(1));
    return 2;
}
