// Test helper: a second program writing the same settings file.
//   settings_writer ini <file> <prefix> <count>   writes <count> keys into [Shared]
//   settings_writer reg <file> <prefix> <count>   writes <count> values under Software\Test
//   settings_writer churn <file> <lines>          rewrites section [Data] with generation 1, 2-longer, 3 ... forever
//   settings_writer log <file> <prefix> <count>    appends <count> counted sections to a log
//   settings_writer hold <file> <key>              takes the write lock, prints "locked" and waits to be killed
//   settings_writer once <file> <key> <timeoutMs>  writes one key as "1", waiting at most timeoutMs for the lock
//                                                  (3: the lock or the load failed, the reason on stderr); a
//                                                  key that says so already is left as it is
//   settings_writer read <ini|reg> <file>           prints the keys of [Shared] (values of Software\Test) as
//                                                  key=value lines
//   settings_writer runtime - -                     settles the runtime folder and prints it (1: none, and why)
//   settings_writer publish <from> <to> [<next>]   renames from to to without replacing a file there; prints
//                                                  the answer (0 or an errno); where to is taken, and next
//                                                  given, then to next, and its answer on a second line
//   settings_writer publishmany <folder> <tag> <n> [capitals <meet>]
//                                                  publishes n files "<tag> <i>" as "n<i>.dss", or where that
//                                                  name is taken as "n<i>-<tag>.dss", again after EIO (1: another
//                                                  failure); with capitals as "N<i>.DSS" ("N<i>-<tag>.DSS"); with a
//                                                  local folder meet, each file only once the other writer ("w0"
//                                                  and "w1") is as far
//   settings_writer watch <ini|reg> <file>          reads the file all the while the ini/reg writers write it;
//                                                  ends with 1 when a version holds fewer keys than one
//                                                  before, or a value not written so (half a version)
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"
#include "platform/RuntimePaths.h"
#include "platform/ShareLock.h"
#include "platform/SharedTextFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return 2;
    const QString mode = args.at(1), file = args.at(2);
    if (mode == QLatin1String("runtime")) {
        QString why;
        const bool settled = platform::settleRuntimeFolder(&why);
        std::printf("%s\n", settled ? qgetenv("XDG_RUNTIME_DIR").constData() : qPrintable(why));
        return settled ? 0 : 1;
    }
    if (mode == QLatin1String("ini") || mode == QLatin1String("reg")) {
        const QString prefix = args.at(3);
        const int count = args.value(4).toInt();
        // "new": a log whose folder was just made for it (see SharedTextFile::expectNew).
        if (args.value(5) == QLatin1String("new")) platform::SharedTextFile::expectNew(file);
        platform::IniFile ini(file);
        platform::RegistryStore reg(file, platform::RegistryStore::Root::CurrentUser);
        for (int i = 0; i < count; ++i) {
            const QString name = prefix + QString::number(i);
            const bool ok = mode == QLatin1String("ini")
                ? ini.setValue(QStringLiteral("Shared"), name, QString::number(i))
                : reg.setValue(QStringLiteral("Software\\Test"), name, platform::RegistryValue::fromDword(quint32(i)));
            if (!ok) {
                std::fprintf(stderr, "write %d failed: %s\n", i,
                    qPrintable(mode == QLatin1String("ini") ? ini.errorString() : reg.errorString()));
                return 1;
            }
        }
        return 0;
    }
    if (mode == QLatin1String("log")) {
        const QString prefix = args.at(3);
        const int count = args.value(4).toInt();
        // "new": a log whose folder was just made for it (see SharedTextFile::expectNew).
        if (args.value(5) == QLatin1String("new")) platform::SharedTextFile::expectNew(file);
        platform::IniFile ini(file);
        ini.setAppendInPlace(true);
        for (int i = 0; i < count; ++i) {
            platform::IniFile::Transaction t(ini);
            // Without the lock a change through t would be written on its own, outside the count.
            if (!t.isActive()) {
                std::fprintf(stderr, "append %d failed: %s\n", i, qPrintable(t.errorString()));
                return 1;
            }
            const int n = t->integer(QStringLiteral("INFO"), QStringLiteral("N"), 0);
            t->writeSection(prefix + QString::number(i), {QStringLiteral("n=%1").arg(n)});
            t->setValue(QStringLiteral("INFO"), QStringLiteral("N"), QString::number(n + 1));
            if (!t.commit()) {
                std::fprintf(stderr, "append %d failed: %s\n", i, qPrintable(t.errorString()));
                return 1;
            }
        }
        return 0;
    }
    if (mode == QLatin1String("hold") || mode == QLatin1String("once")) {
        if (mode == QLatin1String("once")) platform::SharedTextFile::setLockTimeout(args.value(4).toInt());
        platform::IniFile ini(file);
        platform::IniFile::Transaction t(ini);
        if (!t.isActive()) {
            std::fprintf(stderr, "%s\n", qPrintable(t.errorString()));
            return 3;
        }
        if (mode == QLatin1String("hold") || t->value(QStringLiteral("Shared"), args.at(3)) != QStringLiteral("1"))
            t->setValue(QStringLiteral("Shared"), args.at(3), QStringLiteral("1"));
        if (mode == QLatin1String("once")) return t.commit() ? 0 : 1;
        std::printf("locked\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (mode == QLatin1String("read")) {
        const QString path = args.at(3);
        if (args.at(2) == QLatin1String("reg")) {
            platform::RegistryStore store(path, platform::RegistryStore::Root::CurrentUser);
            const QString key = QStringLiteral("Software\\Test");
            for (const QString& n : store.valueNames(key))
                std::printf("%s=%s\n", qPrintable(n),
                    qPrintable(store.value(key, n).value_or(platform::RegistryValue()).toString()));
        } else {
            platform::IniFile ini(path);
            for (const QString& n : ini.keys(QStringLiteral("Shared")))
                std::printf(
                    "%s=%s\n", qPrintable(n), qPrintable(ini.value(QStringLiteral("Shared"), n).value_or(QString())));
        }
        return 0;
    }
    if (mode == QLatin1String("watch")) {
        const bool reg = args.at(2) == QLatin1String("reg");
        const QString path = args.at(3);
        platform::IniFile ini(path);
        platform::RegistryStore store(path, platform::RegistryStore::Root::CurrentUser);
        const QString section = QStringLiteral("Shared"), key = QStringLiteral("Software\\Test");
        for (qsizetype most = 0, reads = 0;; ++reads) {
            QStringList names;
            QString bad;
            if (reg) {
                names = store.valueNames(key);
                for (const QString& n : names) {
                    const auto v = store.value(key, n);
                    if (!v || QString::number(v->toDword()) != n.section(u'k', -1)) bad = n;
                }
            } else {
                platform::IniFile::Pin pin(ini);
                names = ini.keys(section);
                for (const QString& n : names)
                    if (ini.value(section, n) != n.section(u'k', -1)) bad = n;
            }
            if (names.size() < most || !bad.isEmpty()) {
                std::fprintf(stderr, "read %lld: %lld keys after %lld%s%s\n", static_cast<long long>(reads),
                    static_cast<long long>(names.size()), static_cast<long long>(most), bad.isEmpty() ? "" : ", bad ",
                    qPrintable(bad));
                return 1;
            }
            most = names.size();
        }
    }
    if (mode == QLatin1String("publish")) {
        const int err = platform::ShareLocks::RenameNoReplace(QFile::encodeName(file), QFile::encodeName(args.at(3)));
        std::printf("%d\n", err);
        if (err == EEXIST && args.size() > 4)
            std::printf(
                "%d\n", platform::ShareLocks::RenameNoReplace(QFile::encodeName(file), QFile::encodeName(args.at(4))));
        return 0;
    }
    if (mode == QLatin1String("publishmany")) {
        const QByteArray folder = QFile::encodeName(file), tag = args.at(3).toUtf8();
        const bool capitals = args.value(5) == QLatin1String("capitals");
        const QByteArray ext = capitals ? ".DSS" : ".dss";
        const QString meet = args.value(6), other = tag == "w0" ? QStringLiteral("w1") : QStringLiteral("w0");
        for (int i = 0; i < args.value(4).toInt(); ++i) {
            if (!meet.isEmpty()) {
                QFile(meet + '/' + QString::fromUtf8(tag) + '-' + QString::number(i)).open(QIODevice::WriteOnly);
                while (!QFile::exists(meet + '/' + other + '-' + QString::number(i))) ::usleep(200);
            }
            const QByteArray partial = folder + "/.part-" + tag,
                             name = folder + (capitals ? "/N" : "/n") + QByteArray::number(i);
            QFile part(QFile::decodeName(partial));
            if (!part.open(QIODevice::WriteOnly) || part.write(tag + ' ' + QByteArray::number(i)) <= 0) return 1;
            part.close();
            const auto publish = [&] {
                const int err = platform::ShareLocks::RenameNoReplace(partial, name + ext);
                return err == EEXIST ? platform::ShareLocks::RenameNoReplace(partial, name + '-' + tag + ext) : err;
            };
            int err = publish();
            // A client unsure for longer than the rename waits (smbnetfs under load) fails the publish, and
            // the program's next run tries again: so does this writer, while its file is still unpublished.
            for (int again = 0; err == EIO && again < 30; ++again) {
                struct stat st;
                if (::lstat(partial.constData(), &st) != 0 && errno == ENOENT)
                    err = 0;
                else
                    err = publish();
            }
            if (err != 0) {
                std::fprintf(stderr, "%s: %s\n", name.constData(), std::strerror(err));
                return 1;
            }
        }
        return 0;
    }
    if (mode == QLatin1String("churn")) {
        const int lines = args.at(3).toInt();
        platform::IniFile ini(file);
        for (int gen = 1;; ++gen) {
            QStringList body;
            body.reserve(lines);
            // Every other generation is longer, so that the file's length changes with each.
            const QString value = gen % 2 ? QString::number(gen) : QStringLiteral("%1-longer").arg(gen);
            for (int i = 0; i < lines; ++i) body.append(QStringLiteral("k%1=%2").arg(i).arg(value));
            if (!ini.writeSection(QStringLiteral("Data"), body)) return 1;
        }
    }
    return 2;
}
