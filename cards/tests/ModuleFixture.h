#pragma once
// A private lib folder holding a copy of the test card-access module, a real folder served as the
// client drive "E:/", and a binding that loads the module for a Remote Desktop session.
#include "cards/CMmcBinding.h"
#include "testsupport/TestSupport.h"

#include <QFile>
#include <QString>

#include <dlfcn.h>
#include <memory>
#include <sys/stat.h>

class ModuleFixture
{
public:
    // variant: the build variant folder ("good", "noentry", "nullpos", "count56").
    explicit ModuleFixture(const char* variant = "good", short protocol = 2)
    {
        ::chmod(QFile::encodeName(lib.path()).constData(), 0700);
        const QString name = protocol == 1 ? QStringLiteral("HalMMC.so") : QStringLiteral("HalMMC_TS.so");
        modulePath = lib.file(name);
        QFile::copy(testsupport::binaryDir() + "/halmmc/" + variant + "/" + name, modulePath);
        ::chmod(QFile::encodeName(modulePath).constData(), 0755);
        qputenv("ZURUZI_TEST_MMC_ROOT", QFile::encodeName(client.path()));
        qunsetenv("ZURUZI_TEST_MMC_LETTER");
        qunsetenv("ZURUZI_TEST_MMC_FEATURES");
        qunsetenv("ZURUZI_TEST_MMC_HOSTILE");
        binding = std::make_unique<CMmcBinding>(CMmcBinding::Options {lib.path(), [protocol] { return protocol; }});
    }
    ~ModuleFixture()
    {
        binding.reset();
        qunsetenv("ZURUZI_TEST_MMC_ROOT");
    }

    // An exported test function of the loaded module.
    template<class Fn> Fn testFunction(const char* name) const
    {
        void* h = ::dlopen(QFile::encodeName(modulePath).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!h) return nullptr;
        auto fn = reinterpret_cast<Fn>(::dlsym(h, name));
        ::dlclose(h);
        return fn;
    }

    testsupport::TempDir lib;
    testsupport::TempDir client;
    QString modulePath;
    std::unique_ptr<CMmcBinding> binding;
};
