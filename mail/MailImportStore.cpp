#include "mail/MailImportStore.h"
#include "platform/ShareLock.h"

#include "base/SpecialFolders.h"
#include "base/UtilsFolders.h"
#include "base/UtilsPaths.h"
#include "mail/MailComposer.h"
#include "mail/GObjectPtr.h"
#include "mail/MailResults.h"
#include "platform/SharedTextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

// GLib names a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace mail {
namespace {

constexpr int kMaxNameBytes = 255;
constexpr int kMaxShownText = 64 * 1024;
constexpr int kCsidlLocalAppData = 28;

QString addresses(InternetAddressList* list)
{
    if (!list) return {};
    char* text = internet_address_list_to_string(list, nullptr, FALSE);
    const QString out = headerText(QString::fromUtf8(text ? text : ""));
    g_free(text);
    return out;
}

QDateTime dateOf(GMimeMessage* message)
{
    GDateTime* date = g_mime_message_get_date(message);
    if (!date) return {};
    return QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date), Qt::UTC);
}

// A name nobody else holds in the folder (nor among the names of this mail, case ignored).
QString freeName(const QString& folder, const QString& name, const QSet<QString>& taken)
{
    const std::function<bool(const QString&)> inUse = [&](const QString& candidate) {
        struct stat st;
        return taken.contains(Utils::GetFileName(candidate).toLower())
            || ::lstat(QFile::encodeName(candidate).constData(), &st) == 0;
    };
    return Utils::NextUniqueName(folder + name, inUse);
}

// Decodes one part into a new file of folder; the final name is given only once it was written whole.
int writePart(GMimePart* part, const QString& folder, const QString& name, QSet<QString>& taken, QString* written)
{
    QByteArray temp = QFile::encodeName(folder + QStringLiteral(".part-XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Pop3WriteFailed;
    ::fchmod(fd, 0600);
    bool ok = true;
    if (GMimeDataWrapper* content = g_mime_part_get_content(part)) {
        GPtr<GMimeStream> file(g_mime_stream_fs_new(fd));
        g_mime_stream_fs_set_owner(GMIME_STREAM_FS(file.get()), FALSE);
        // Decoded in small pieces; written in large ones.
        GPtr<GMimeStream> out(g_mime_stream_buffer_new(file.get(), GMIME_STREAM_BUFFER_BLOCK_WRITE));
        ok = g_mime_data_wrapper_write_to_stream(content, out.get()) >= 0 && g_mime_stream_flush(out.get()) == 0;
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temp.constData());
        return Pop3WriteFailed;
    }
    // A name taken meanwhile by someone else is never replaced: the next free one is tried.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString target = freeName(folder, name, taken);
        if (target.isEmpty()) break;
        const QByteArray native = QFile::encodeName(target);
        if (const int err = platform::ShareLocks::RenameNoReplace(temp, native); err == 0) {
            taken.insert(Utils::GetFileName(target).toLower());
            *written = target;
            return Success;
        } else if (err != EEXIST)
            break;
    }
    ::unlink(temp.constData());
    return Pop3WriteFailed;
}

QString firstText(GMimePart* part)
{
    if (!GMIME_IS_TEXT_PART(part)) return {};
    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    QString out = QString::fromUtf8(text ? text : "");
    g_free(text);
    if (out.size() > kMaxShownText) out.truncate(kMaxShownText);
    return out;
}

bool isBodyText(GMimeObject* object)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type || !g_mime_content_type_is_type(type, "text", "plain")) return false;
    const char* disposition = g_mime_object_get_disposition(object);
    return !disposition || g_ascii_strcasecmp(disposition, GMIME_DISPOSITION_ATTACHMENT) != 0;
}

GPtr<GMimeMessage> parse(GMimeStream* stream)
{
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    return GPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

bool printableId(const QByteArray& id)
{
    if (id.isEmpty() || id.size() > 70) return false;
    for (char c : id)
        if (uchar(c) < 0x21 || uchar(c) > 0x7e) return false;
    return true;
}

} // namespace

QString safeAttachmentName(const QString& name)
{
    QString out = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || QStringView(u"<>:\"/\\|?*").contains(c)) c = u'_';
    }
    if (out.isEmpty() || out == u"." || out == u".." || out.toUtf8().size() > kMaxNameBytes) return {};
    return out;
}

int storeMail(int fd, const QString& folderPath, ReceivedMail* mail)
{
    initLibraries();
    *mail = ReceivedMail();
    const int own = ::dup(fd);
    if (own < 0) return Pop3Failed;
    // Mapped, the parser and the decoder read the spooled mail without copying it.
    GPtr<GMimeStream> stream(g_mime_stream_mmap_new(own, PROT_READ, MAP_PRIVATE));
    if (!stream) stream.reset(g_mime_stream_fs_new(own));
    GPtr<GMimeMessage> message = parse(stream.get());
    if (!message) return Pop3Failed;

    mail->sender = addresses(g_mime_message_get_from(message.get()));
    {
        InternetAddressList* all = g_mime_message_get_all_recipients(message.get());
        mail->recipients = addresses(all);
        if (all) g_object_unref(all);
    }
    mail->subject = headerText(QString::fromUtf8(g_mime_message_get_subject(message.get())));
    mail->date = dateOf(message.get());

    QString folder = folderPath;
    if (!folder.endsWith(u'/')) folder += u'/';
    QSet<QString> taken;
    bool textTaken = false;
    int result = Success;
    GMimePartIter* iter = g_mime_part_iter_new(GMIME_OBJECT(message.get()));
    do {
        GMimeObject* current = g_mime_part_iter_get_current(iter);
        if (!current || !GMIME_IS_PART(current)) continue;
        GMimePart* part = GMIME_PART(current);
        const char* rawName = g_mime_part_get_filename(part);
        if (!rawName) {
            if (!textTaken && isBodyText(current)) {
                mail->text = firstText(part);
                textTaken = true;
            }
            continue;
        }
        const QString name = safeAttachmentName(QString::fromUtf8(rawName));
        if (name.isEmpty()) {
            ++mail->refused;
            continue;
        }
        QString written;
        result = writePart(part, folder, name, taken, &written);
        if (result != Success) break;
        mail->files.append(written);
    } while (g_mime_part_iter_next(iter));
    g_mime_part_iter_free(iter);

    if (result != Success) {
        for (const QString& f : mail->files) QFile::remove(f);
        mail->files.clear();
    }
    return result;
}

bool readMailHeaders(const QByteArray& headers, QString* subject, QDateTime* date)
{
    initLibraries();
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(headers.constData(), size_t(headers.size())));
    GPtr<GMimeMessage> message = parse(stream.get());
    if (!message) return false;
    *subject = headerText(QString::fromUtf8(g_mime_message_get_subject(message.get())));
    *date = dateOf(message.get());
    return true;
}

QList<QPair<unsigned long, QByteArray>> parseListing(const QByteArray& answer, bool uniqueIds)
{
    QList<QPair<unsigned long, QByteArray>> out;
    QSet<unsigned long> seen;
    for (QByteArray line : answer.split('\n')) {
        line = line.trimmed();
        const int space = line.indexOf(' ');
        if (space <= 0) continue;
        bool ok = false;
        const unsigned long number = line.left(space).toULong(&ok);
        if (!ok || number == 0 || !std::isdigit(uchar(line[0]))) continue;
        const QByteArray rest = line.mid(space + 1).trimmed();
        if (uniqueIds ? !printableId(rest) : rest.isEmpty()) continue;
        if (seen.contains(number)) continue;
        seen.insert(number);
        out.append({number, rest});
    }
    return out;
}

ImportedMailRecord::ImportedMailRecord(const QString& server, int port, const QString& user)
{
    const QByteArray key = server.trimmed().toLower().toUtf8() + ':' + QByteArray::number(port) + '/' + user.toUtf8();
    m_path = folder() + QStringLiteral("/pop3-")
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32))
        + QStringLiteral(".ids");
}

QString ImportedMailRecord::folder()
{
    const QString data = Utils::SpecialFolderPath(kCsidlLocalAppData, false);
    return (data.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : data)
        + QStringLiteral("/Halvorn Systems GmbH/Mail");
}

QSet<QByteArray> ImportedMailRecord::load(bool* ok) const
{
    platform::SharedTextFile file(m_path);
    QByteArray data;
    bool readOk = true;
    file.reloadIfChanged(&data, &readOk);
    if (ok) *ok = readOk;
    QSet<QByteArray> ids;
    for (const QByteArray& line : data.split('\n'))
        if (printableId(line.trimmed())) ids.insert(line.trimmed());
    return ids;
}

bool ImportedMailRecord::add(const QByteArray& id, const QSet<QByteArray>* onServer)
{
    if (!printableId(id)) return false;
    if (!QDir().mkpath(folder())) return false;
    platform::SharedTextFile file(m_path);
    QByteArray current;
    return file.update([&](const QByteArray& data) { current = data; },
        [&](QByteArray* out) {
            QList<QByteArray> kept;
            for (const QByteArray& raw : current.split('\n')) {
                const QByteArray line = raw.trimmed();
                if (!printableId(line) || line == id || (onServer && !onServer->contains(line))) continue;
                kept.append(line);
            }
            kept.append(id);
            *out = kept.join('\n') + '\n';
            return true;
        });
}

} // namespace mail
