/*
 * Builds a message from its fields and places it, with its attachment, in the outgoing folder of a
 * system. Send gives the order: the folder comes from the system name, Validate creates it and
 * checks the fields the action needs, CopyAttachment puts the dictation there and shortens the
 * file field to its new name, and Write formats the fields last. Both files are written under a
 * temporary name in that same folder and renamed once complete.
 */
#include "cards/CKorvoMessaging.h"

#include "base/CopyEngine.h"
#include "base/SpecialFolders.h"
#include "base/UniqueFd.h"
#include "base/UtilsFolders.h"
#include "base/UtilsPaths.h"
#include "platform/FdIo.h"
#include "platform/TextCodec.h"
#include "platform/PathBytes.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A text is one value line: a line break in it would start a key line of its own.
QString oneLine(QString text)
{
    // Each character is replaced singly: CR LF becomes two spaces, and the length stays the same.
    for (QChar& c : text)
        if (c == u'\r' || c == u'\n' || c.isNull()) c = u' ';
    return text;
}

// A new file in the folder under a name the mover of messages never takes ("~kms*.tmp").
int makeTemp(const QString& folder, QString& path)
{
    // mkstemps changes the six X in this buffer, and 4 is the length of ".tmp". The file is
    // created with mode 0600, which the later rename keeps.
    QByteArray templ = platform::pathBytes(Utils::AddFileNameToPath(folder, QStringLiteral("~kmsXXXXXX.tmp")));
    const int fd = ::mkstemps(templ.data(), 4);
    if (fd >= 0) path = QFile::decodeName(templ);
    return fd;
}

// Gives the complete temporary file its name, never replacing another file: the name actually used,
// empty on failure (the temporary file is then removed).
QString publish(const QString& temp, const QString& wanted)
{
    QString target = wanted;
    // Another program can take a free name between the look-up and the rename, so only the rename
    // decides: EEXIST leads to a new name, another error ends the loop.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int r = CopyEngine::RenameNoReplace(temp, target);
        if (r == 0) {
            CopyEngine::SyncFolderOf(target);
            return target;
        }
        if (r != EEXIST) break;
        target = Utils::NextUniqueName(
            wanted, [](const QString& n) { return ::access(QFile::encodeName(n).constData(), F_OK) == 0; });
        if (target.isEmpty()) break;
    }
    ::unlink(platform::pathBytes(temp).constData());
    return {};
}

} // namespace

namespace KorvoMessaging {

QString MessageFolderPath(const QString& base, const QString& system, int direction)
{
    if (system.isEmpty()) return base;
    QString path = Utils::AppendPath(base, QStringLiteral("_KMS"));
    path = Utils::AppendPath(path, system);
    if (direction == DIRECTION_IN)
        path = Utils::AppendPath(path, QStringLiteral("IN"));
    else if (direction == DIRECTION_OUT)
        path = Utils::AppendPath(path, QStringLiteral("OUT"));
    return Utils::WithTrailingBackslash(path);
}

} // namespace KorvoMessaging

CKorvoMessaging::CFileException::CFileException(int osError, const QString& path)
    : std::runtime_error(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(osError))).toStdString())
    , m_lOsError(osError)
    , m_strFileName(path)
{ }

// The ID stays the same for the life of the object, so writing twice goes to the same file name.
CKorvoMessaging::CKorvoMessaging()
    : m_id(QUuid::createUuid())
    , m_time(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")))
{ }

CKorvoMessaging::~CKorvoMessaging() = default;

// A value out of range does not leave the old one in place: after SetType(8) the type is -1, the
// unset state. The setters also accept -1 itself and answer true.
bool CKorvoMessaging::setRange(int& field, int value, int low, int high)
{
    if (value < low || value > high) {
        field = -1;
        return false;
    }
    field = value;
    return true;
}

bool CKorvoMessaging::SetSystem(QString system)
{
    // The system names a folder: it must be one plain name.
    if (!system.isEmpty()) {
        if (!Utils::IsValidFileName(system)) return false;
        for (QChar c : system)
            if (c.unicode() < 0x20) return false;
    }
    // An empty name is stored too and answers false, so false alone does not tell a refused name
    // from a cleared one.
    m_system = system;
    return !m_system.isEmpty();
}

bool CKorvoMessaging::SetName(QString name)
{
    m_name = name;
    return true;
}

bool CKorvoMessaging::SetUuid(QString uuid)
{
    m_uuid = uuid;
    return true;
}

bool CKorvoMessaging::SetFile(QString file)
{
    m_file = file;
    return true;
}

bool CKorvoMessaging::SetMsg(QString msg)
{
    if (msg.size() > KorvoMessaging::kMaxMsgLength) return false;
    m_msg = msg;
    return true;
}

bool CKorvoMessaging::SetType(int v)
{
    return setRange(m_type, v, -1, 7);
}
bool CKorvoMessaging::SetStatus(int v)
{
    return setRange(m_status, v, -1, 7);
}
bool CKorvoMessaging::SetTimespan(int v)
{
    return setRange(m_timespan, v, -1, 7);
}
bool CKorvoMessaging::SetAction(int v)
{
    return setRange(m_action, v, -1, 2);
}
bool CKorvoMessaging::SetRetry(int v)
{
    return setRange(m_retry, v, -1, 10);
}
bool CKorvoMessaging::SetReturn(int v)
{
    return setRange(m_return, v, -1, 3);
}

QString CKorvoMessaging::GetId() const
{
    return m_id.toString(QUuid::WithoutBraces).toUpper();
}

bool CKorvoMessaging::SetMessageFolder(QString path)
{
    m_messageFolder = Utils::WithTrailingBackslash(path);
    return true;
}

// Uses the system set so far; a later SetSystem does not move the folder.
bool CKorvoMessaging::SetMessageFolderFromBase(const QString& base)
{
    return SetMessageFolder(KorvoMessaging::MessageFolderPath(base, m_system, KorvoMessaging::DIRECTION_OUT));
}

bool CKorvoMessaging::CreateMessageFolder()
{
    QString folder = m_messageFolder;
    Utils::PathEndsWithSlash(folder, false);
    int err = 0;
    if (folder.isEmpty() || !folder.startsWith(u'/'))
        err = EINVAL;
    else {
        // Each missing parent in turn, as the shell's recursive create does.
        const QStringList parts = folder.split(u'/', Qt::SkipEmptyParts);
        QString path;
        for (const QString& part : parts) {
            // For "/a/b" this makes "/a", then "/a/b". EEXIST is the usual answer for parents
            // already there and does not count as a failure.
            path += u'/' + part;
            if (::mkdir(platform::pathBytes(path).constData(), 0777) != 0 && errno != EEXIST) {
                err = errno;
                break;
            }
        }
    }
    // A bad or overlong path leaves the message without a folder; other failures show when writing.
    if (err == EINVAL || err == ENAMETOOLONG) {
        m_messageFolder.clear();
        return false;
    }
    // Without write permission, for example, the answer is still true, and Write then throws
    // CFileException.
    return true;
}

// Not a pure check: it creates the message folder on the way. The action starts at -1, so a
// message whose action was never set is refused with "Action".
QString CKorvoMessaging::Validate()
{
    if (GetId().isEmpty()) return QStringLiteral("ID");
    if (m_time.isEmpty()) return QStringLiteral("Time");
    if (!CreateMessageFolder()) return QStringLiteral("MessageFolder");
    switch (m_action) {
    case 0:
        if (m_system.isEmpty()) return QStringLiteral("System");
        if (m_name.isEmpty()) return QStringLiteral("Name");
        if (m_msg.isEmpty()) return QStringLiteral("Msg");
        break;
    case 1:
        if (m_system.isEmpty()) return QStringLiteral("System");
        if (m_name.isEmpty()) return QStringLiteral("Name");
        // The setter also takes -1 and 0, but a status report needs a value from 1 up.
        if (m_status < 1 || m_status > 7) return QStringLiteral("Status");
        if (m_msg.isEmpty()) return QStringLiteral("Msg");
        if (m_uuid.isEmpty()) return QStringLiteral("UUID");
        break;
    case 2:
        if (m_system.isEmpty()) return QStringLiteral("System");
        if (m_name.isEmpty()) return QStringLiteral("Name");
        if (m_msg.isEmpty()) return QStringLiteral("Msg");
        if (m_file.isEmpty()) return QStringLiteral("File");
        if (m_uuid.isEmpty()) return QStringLiteral("UUID");
        break;
    default: return QStringLiteral("Action");
    }
    return QString();
}

bool CKorvoMessaging::CopyAttachment()
{
    struct stat st
    { };
    if (m_file.isEmpty() || ::stat(platform::pathBytes(m_file).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Clearing the field keeps a missing or unsuitable file out of the FILE line.
        m_file.clear();
        return false;
    }
    const QString ext = Utils::GetFileExtension(m_file);
    if (ext.compare(QLatin1String(".DSS"), Qt::CaseInsensitive) != 0
        && ext.compare(QLatin1String(".DS2"), Qt::CaseInsensitive) != 0
        && ext.compare(QLatin1String(".WAV"), Qt::CaseInsensitive) != 0) {
        m_file.clear();
        return false;
    }
    // Written under a temporary name, flushed, then named: the mover never sees half a dictation, and
    // another waiting message's attachment of the same name is never replaced.
    UniqueFd in(::open(platform::pathBytes(m_file).constData(), O_RDONLY | O_CLOEXEC));
    if (!in) return false;
    QString temp;
    UniqueFd out(makeTemp(m_messageFolder, temp));
    if (!out) return false;
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!FdIo::WriteFull(out.get(), buffer, size_t(n))) {
            ok = false;
            break;
        }
    }
    // Flushed before the rename, so that after a crash the final name does not stand for data that
    // never reached the disk.
    ok = ok && ::fsync(out.get()) == 0;
    // close stands first so that it runs after a failure too, and its own error counts; release
    // gives up ownership, so the descriptor is not closed twice.
    ok = ::close(out.release()) == 0 && ok;
    if (!ok) {
        ::unlink(platform::pathBytes(temp).constData());
        return false;
    }
    const QString placed = publish(temp, Utils::PlaceInFolderOf(m_file, m_messageFolder));
    if (placed.isEmpty()) return false;
    // From here on the field is a bare name, perhaps a changed one, for the FILE line. A second
    // call would look for it relative to the current directory, so copy once for each SetFile.
    m_file = Utils::GetNameWithExtension(placed);
    return true;
}

QString CKorvoMessaging::Format()
{
    m_time = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    const auto num = [](int v) { return QString::number(v); };
    const std::pair<const char*, QString> lines[] = {
        {"ID", GetId()},
        {"TIME", m_time},
        {"SYSTEM", oneLine(m_system)},
        {"NAME", oneLine(m_name)},
        {"TYPE", num(m_type)},
        {"STATUS", num(m_status)},
        {"ACTION", num(m_action)},
        {"MSG", oneLine(m_msg)},
        {"FILE", oneLine(m_file)},
        {"UUID", oneLine(m_uuid)},
        {"APPOINTMENT", oneLine(m_appointment)},
        {"TIMESPAN", num(m_timespan)},
        {"RETRY", num(m_retry)},
        {"DEADLINE", oneLine(m_deadline)},
        {"RETURN", num(m_return)},
    };
    QString text = QStringLiteral("[KMS]");
    // The line break goes before each key, so the text has none at its end.
    for (const auto& [key, value] : lines) text += QStringLiteral("\r\n") + QLatin1String(key) + u'=' + value;
    return text;
}

int CKorvoMessaging::Write()
{
    const QString path = Utils::AppendPath(m_messageFolder, GetId() + QLatin1String(KorvoMessaging::kExtension));
    const QString folder = Utils::GetPath(path);
    QString temp;
    // The temporary file must lie in the message's own folder, as rename works only within one
    // file system.
    UniqueFd fd(makeTemp(folder.isEmpty() ? QStringLiteral(".") : folder, temp));
    if (!fd) throw CFileException(errno, path);
    const QByteArray bytes = platform::toWindows1252(Format());
    bool ok = FdIo::WriteFull(fd.get(), bytes.constData(), size_t(bytes.size())) && ::fsync(fd.get()) == 0;
    // close may overwrite errno, so the error of writing is kept first.
    const int err = errno;
    ok = ::close(fd.release()) == 0 && ok;
    // A plain rename will do: the name carries the object's UUID, so what it replaces is an
    // earlier writing of the same message.
    if (!ok || ::rename(platform::pathBytes(temp).constData(), platform::pathBytes(path).constData()) != 0) {
        // After a failed rename its own errno counts, otherwise the saved one; EIO stands in when
        // that is 0.
        const int e = ok ? errno : err;
        ::unlink(platform::pathBytes(temp).constData());
        throw CFileException(e ? e : EIO, path);
    }
    CopyEngine::SyncFolderOf(path);
    return 0;
}

int CKorvoMessaging::Send(const QString& base)
{
    // Must come before Validate, which creates this folder.
    SetMessageFolderFromBase(base);
    // An incomplete message, or one without a folder, is not sent at all.
    if (!Validate().isEmpty()) return 1;
    // Runs before Write, since Format reads the file field that it changes. The answer is false
    // for a message without a file as well, and the message is written either way.
    CopyAttachment();
    // A file that cannot be written leaves Send as a CFileException, not as a return value.
    return Write();
}
