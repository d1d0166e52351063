// Test helper: a program of the suite's kind that starts its user container and reports.
//   users_config_probe <config> <retry seconds> <without user file 0/1> <local fallback 0/1> [registry key]
// Prints "result=", the paths and the logged-in user, and every message box as
// "prompt|<kind>|<text>|<details>". A fatal box ends the program with exit code 2. Each time the container
// asks how long to wait while <config> is not there, prints "config absent" (before its next look).
#include "../TestContainer.h"

#include "base/AppProfile.h"
#include "platform/GuiBridge.h"
#include "platform/ResourceModule.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {
class PrintingSink : public platform::PromptSink
{
public:
    int answer(const platform::Prompt& p) override
    {
        QString text = p.text, details = p.details;
        text.replace(u'\n', u' ');
        details.replace(u'\n', u' ').replace(u'\r', u' ');
        std::printf("prompt|%s|%s|%s\n", qPrintable(p.kind), qPrintable(text), qPrintable(details));
        std::fflush(stdout);
        return p.defaultButton;
    }
};

class ProbeContainer : public TestContainer
{
public:
    QString config;
    unsigned InitRetrySeconds() const override
    {
        if (!config.isEmpty() && !QFileInfo::exists(config)) {
            std::printf("config absent\n");
            std::fflush(stdout);
        }
        return TestContainer::InitRetrySeconds();
    }
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) return 3;
    if (args.size() > 5) AppProfile::SetRegistryKey(args.at(5));
    // The language module the tests name.
    auto module = platform::ResourceModule::open(qEnvironmentVariable("USERS_PROBE_MODULE"));
    if (module) platform::ResourceModule::setCurrent(module.get());
    PrintingSink sink;
    platform::GuiBridge::setSink(&sink);
    ProbeContainer c;
    c.retry = args.at(2).toUInt();
    c.config = args.at(1);
    users::RegisterUserContainer(&c);
    const bool login = qEnvironmentVariableIntValue("USERS_PROBE_LOGIN") == 1;
    const int r = c.InitInstance(args.at(1), QString(), 5026, QString(), login, args.at(4) == u"1", args.at(3) == u"1");
    if (const CGUserData* u = c.GetLoggedInUserData()) std::printf("login=%s\n", qPrintable(u->m_Section));
    std::printf("result=%d\nini=%s\nusers=%s\nserver=%s\nlocal=%s\nselect=%s\n", r, qPrintable(c.GetIniPath()),
        qPrintable(c.GetUserIniPath()), qPrintable(c.GetServerPath()), qPrintable(c.GetLocalPath()),
        qPrintable(c.GetSelectPath()));
    users::RegisterUserContainer(nullptr);
    return 0;
}
