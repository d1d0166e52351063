// The network configuration file on hostile bytes: read, asked for every value, then written into a copy
// by the administrator's model. The write touches only its own section: every other section reads as
// before, and the backup holds the copy as it was.
// Smoke inputs: 300
#include "netwizard/DictNetConfiguration.h"
#include "platform/IniFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// The same bytes go into an input file, which the configuration objects read, and a copy, which
// the administrator's model writes. The values read are checked for range and length, then the
// copy is compared with the original bytes, section by section. The paths live in one static
// Setup, so each input overwrites the files of the one before.
void check(bool ok)
{
    if (!ok) __builtin_trap();
}

// The paths are initialised from dir, so dir must stay declared before them.
struct Setup
{
    QTemporaryDir dir;
    QString input = dir.path() + "/NetConfig.ini";
    QString copy = dir.path() + "/copy/NetConfig.ini";
    QString server = dir.path() + "/server";
    Setup()
    {
        // Points per-user configuration lookups into the temporary directory, and must happen
        // before the first configuration object exists.
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        QDir().mkpath(server);
        QDir().mkpath(dir.path() + "/copy");
    }
};

bool put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray get(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool isSettings(const QString& section)
{
    return section.trimmed().compare(QLatin1String("SETTINGS"), Qt::CaseInsensitive) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!put(setup.input, bytes) || !put(setup.copy, bytes)) return 0;
    // A backup left by the previous input would distort the comparison after the write.
    QFile::remove(setup.copy + ".bak");

    const netwizard::CDictNetConfiguration plain(setup.input, true);
    for (int v : {plain.GetNet(), plain.Get4deror(), plain.Get4derorManager(), plain.GetEdu()})
        check(v >= -1 && v <= 1);
    for (bool expand : {false, true}) {
        check(plain.GetGlobalUserDir(expand).size() <= 259);
        check(plain.GetLocalUserDir(expand).size() <= 259);
    }
    check(plain.GetUserIniFile().size() <= 259 && plain.GetSelectIniFile().size() <= 259);

    netwizard::CAdminDictNetConfiguration admin(setup.input, true, true);
    admin.SetGlobalUserDir(setup.server);
    // The local folder comes from the input and may fail the validity test; it is cleared before
    // the write in that case.
    if (!admin.AreFoldersValid()) admin.SetLocalUserDir(QString());
    const bool written = admin.Write(false, setup.copy);
    const QByteArray after = get(setup.copy);
    if (!written) {
        // A refused write must leave the copy byte for byte as it was.
        check(after == bytes);
        return 0;
    }
    // A backup is required only if the write changed the file.
    if (after != bytes) check(get(setup.copy + ".bak") == bytes);

    const auto before = platform::IniFile::fromBytes(bytes);
    platform::IniFile now(setup.copy);
    check(now.value(QStringLiteral("SETTINGS"), QStringLiteral("GlobalUserDir")) == setup.server);
    QStringList oldSections = before->sectionNames(), newSections = now.sectionNames();
    // The write may add or change SETTINGS, so it is left out of both lists, whatever its case or
    // surrounding blanks. The remaining names must match in order too.
    oldSections.removeIf(isSettings);
    newSections.removeIf(isSettings);
    check(oldSections == newSections);
    for (const QString& section : oldSections) check(before->sectionLines(section) == now.sectionLines(section));
    return 0;
}
