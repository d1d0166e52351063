/*
 * Stores passwords in an ini file beside the user's settings, one section per record. Write checks
 * or creates the file through makePrivate before its transaction starts; Read leaves out empty
 * values.
 */
#include "users/PrivatePasswords.h"

#include "platform/IniFile.h"
#include "platform/RegistryStore.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace users::PrivatePasswords {

namespace {

// Made readable by its owner alone before anything is written into it; one found open to others is closed.
bool makePrivate(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL with mode 0600 creates the file closed to others from the start. If it already
    // exists, it is opened just for checking; O_NOFOLLOW rejects a symbolic link.
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st;
    // The checks and fchmod use the open descriptor, so they concern one and the same file. Mode
    // 0644 masked with 077 leaves 044, so it is changed to 0600.
    const bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && ((st.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0);
    if (fd >= 0) ::close(fd);
    if (!ok && error) *error = QStringLiteral("%1: not a private file of this user").arg(path);
    return ok;
}

} // namespace

bool IsOwn(const QString& section)
{
    std::vector<char> buffer(16384);
    struct passwd pw, *found = nullptr;
    // An account without an entry owns no section. The comparison below ignores case, so "Anna"
    // matches "anna".
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    return !section.isEmpty() && section.compare(QString::fromLocal8Bit(found->pw_name), Qt::CaseInsensitive) == 0;
}

const QStringList& Keys()
{
    static const QStringList keys {
        QStringLiteral("PWD1"), QStringLiteral("POP3_PWD1"), QStringLiteral("SMTP_PWD1"), QStringLiteral("LDAP_PWD1")};
    return keys;
}

QString Path()
{
    return QFileInfo(platform::RegistryStore::defaultPath(platform::RegistryStore::Root::CurrentUser)).absolutePath()
        + QStringLiteral("/Passwords.ini");
}

QMap<QString, QString> Read(const QString& section)
{
    QMap<QString, QString> out;
    const QString path = Path();
    if (section.isEmpty() || !QFileInfo::exists(path)) return out;
    platform::IniFile ini(path);
    platform::IniFile::Pin pin(ini);
    for (const QString& key : Keys())
        if (const auto v = ini.value(section, key); v && !v->isEmpty()) out.insert(key, *v);
    return out;
}

bool Write(const QString& section, const QMap<QString, QString>& stored, QString* error)
{
    const QString path = Path();
    if (section.isEmpty()) return true;
    // Nothing to keep and no file: none is made.
    bool any = false;
    for (const QString& v : stored) any = any || !v.isEmpty();
    if (!any && !QFileInfo::exists(path)) return true;
    // The directory must exist before the file can be created in it.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !makePrivate(path, error)) return false;
    platform::IniFile::Transaction t(platform::IniFile::shared(path));
    bool ok = t.isActive();
    // An empty text removes its key, but an absent key is passed over so that it does not count as
    // a failure. The first failure ends the loop and keeps commit from running.
    for (auto it = stored.cbegin(); ok && it != stored.cend(); ++it)
        ok = it->isEmpty() ? (t->value(section, it.key()).has_value() ? t->removeKey(section, it.key()) : true)
                           : t->setValue(section, it.key(), *it);
    ok = ok && t.commit();
    if (!ok && error) *error = QStringLiteral("%1: %2").arg(path, t.errorString());
    return ok;
}

} // namespace users::PrivatePasswords
