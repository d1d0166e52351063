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
#include <QHash>
#include <QDir>
#include <QFile>

// GLib names a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string_view>

namespace mail {
namespace {

constexpr int kMaxNameBytes = 255;
// Levels of parts inside parts; a dictation mail needs two or three.
constexpr qsizetype kMaxDepth = 32;
constexpr int kMaxShownText = 64 * 1024;
constexpr int kCsidlLocalAppData = 28;
constexpr qsizetype kMaxRecordLines = 100000;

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

// The names of one mail's attachments: those taken (case ignored) and, per requested name, the counter to try
// next, so many attachments of one name cost one look each.
struct MailNames
{
    QSet<QString> taken;
    QHash<QString, long long> next;
};

// A name nobody else holds in the folder (nor among the names of this mail, case ignored): the name itself,
// else "<base>#<n><ext>". Empty when the number no longer fits a file name.
QString freeName(const QString& folder, const QString& name, MailNames& names)
{
    const auto inUse = [&](const QString& candidate) {
        struct stat st;
        return names.taken.contains(candidate.toLower())
            || ::lstat(QFile::encodeName(folder + candidate).constData(), &st) == 0;
    };
    if (!inUse(name)) return folder + name;
    QString base = Utils::GetBaseName(name);
    const QString ext = Utils::GetExt(name);
    long long counter = 0;
    Utils::SplitNameCounter(base, counter);
    const QString key = (base + ext).toLower();
    for (counter = std::max(counter, names.next.value(key)); counter < INT_MAX; ++counter) {
        const QString candidate = base + u'#' + QString::number(counter) + ext;
        if (candidate.toUtf8().size() > kMaxNameBytes) break;
        if (!inUse(candidate)) {
            names.next.insert(key, counter + 1);
            return folder + candidate;
        }
    }
    return {};
}

// Decodes one part into a new file of folder; the final name is given only once it was written whole. *noName:
// no free name was left for it (a long name taken before in this mail).
int writePart(
    GMimePart* part, const QString& folder, const QString& name, MailNames& names, QString* written, bool* noName)
{
    *noName = false;
    QByteArray temp = QFile::encodeName(folder + QStringLiteral(".part-XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Pop3WriteFailed;
    ::fchmod(fd, 0600);
    bool ok = true;
    if (GMimeDataWrapper* content = g_mime_part_get_content(part)) {
        // A pipe stream writes as a file stream does but does not sync on flush: these files are handed over
        // and removed, so the place they are put (the inbox) is the one flushed, once.
        GPtr<GMimeStream> file(g_mime_stream_pipe_new(fd));
        g_mime_stream_pipe_set_owner(GMIME_STREAM_PIPE(file.get()), FALSE);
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
        const QString target = freeName(folder, name, names);
        if (target.isEmpty()) {
            *noName = true;
            break;
        }
        const QByteArray native = QFile::encodeName(target);
        if (const int err = platform::ShareLocks::RenameNoReplace(temp, native); err == 0) {
            names.taken.insert(Utils::GetFileName(target).toLower());
            *written = target;
            return Success;
        } else if (err != EEXIST)
            break;
    }
    ::unlink(temp.constData());
    return *noName ? Success : Pop3WriteFailed;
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

// The attachment's name as the sender wrote it. GMime's decoded name ends at an encoded NUL ("%00" in an
// RFC 2231 value), which would drop the rest of the name (its real extension among it): such a value is read
// again with the NUL as a control character, which the safe form replaces.
QString attachmentName(GMimeObject* object, const char* decoded)
{
    for (const char* header : {"Content-Disposition", "Content-Type"}) {
        const char* raw = g_mime_object_get_header(object, header);
        if (!raw || !QByteArray(raw).contains("%00")) continue;
        QByteArray patched(raw);
        patched.replace("%00", "%01");
        const char* param = std::string_view(header) == "Content-Type" ? "name" : "filename";
        if (std::string_view(header) == "Content-Type") {
            GPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, patched.constData()));
            const char* value = type ? g_mime_content_type_get_parameter(type.get(), param) : nullptr;
            if (value) return QString::fromUtf8(value);
        } else {
            GPtr<GMimeContentDisposition> disposition(g_mime_content_disposition_parse(nullptr, patched.constData()));
            const char* value
                = disposition ? g_mime_content_disposition_get_parameter(disposition.get(), param) : nullptr;
            if (value) return QString::fromUtf8(value);
        }
    }
    return QString::fromUtf8(decoded);
}

// Base64 as RFC 2045 writes it: the alphabet and line breaks, whole groups of four, padding only at the end.
// GMime's decoder skips whatever else it meets, so a cut or foreign text would come out as a shorter or
// different file.
bool isWholeBase64(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    GMimeStream* stream = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (!stream || g_mime_stream_reset(stream) != 0) return false;
    qint64 significant = 0;
    int padding = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = g_mime_stream_read(stream, buffer, sizeof buffer);
        // A bounded stream answers -1 at its end.
        if (n <= 0 && g_mime_stream_eos(stream)) break;
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i) {
            const uchar c = uchar(buffer[i]);
            if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
            if (c == '=') {
                if (++padding > 2) return false;
                continue;
            }
            const bool alphabet
                = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
            if (!alphabet || padding > 0) return false;
            ++significant;
        }
    }
    g_mime_stream_reset(stream);
    return (significant + padding) % 4 == 0 && (padding == 0 || significant % 4 != 0);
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

namespace {

// Marks that turn the text's direction: a name could show its extension reversed ("exe.txt" for "txt.exe").
bool isBidiControl(char16_t u)
{
    return u == 0x061c || u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

// Names Windows gives to devices, whatever the extension: the inboxes are shared with Windows workstations.
bool isWindowsDeviceName(const QString& name)
{
    QString stem = name.left(name.indexOf(u'.')).trimmed().toLower();
    static const QStringList kDevices {QStringLiteral("con"), QStringLiteral("prn"), QStringLiteral("aux"),
        QStringLiteral("nul"), QStringLiteral("conin$"), QStringLiteral("conout$")};
    if (kDevices.contains(stem)) return true;
    return stem.size() == 4 && (stem.startsWith(u"com") || stem.startsWith(u"lpt")) && stem[3] >= u'1'
        && stem[3] <= u'9';
}

} // namespace

QString safeAttachmentName(const QString& name)
{
    QString out = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || isBidiControl(u) || QStringView(u"<>:\"/\\|?*").contains(c)) c = u'_';
    }
    // Leading blanks are lost in most places a name is shown or typed; a leading dot hides the file.
    out.remove(0, qsizetype(std::find_if(out.begin(), out.end(), [](QChar c) { return c != u' '; }) - out.begin()));
    if (out.isEmpty() || out == u"." || out == u"..") return {};
    if (out.startsWith(u'.')) out.prepend(u'_');
    // Windows drops a trailing dot or blank, so "a.dss." would be another file there than here.
    for (qsizetype i = out.size() - 1; i >= 0 && (out[i] == u'.' || out[i] == u' '); --i) out[i] = u'_';
    if (isWindowsDeviceName(out)) out.prepend(u'_');
    if (out.toUtf8().size() > kMaxNameBytes) return {};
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
    MailNames names;
    bool textTaken = false;
    int result = Success;
    if (GMimeObject* top = g_mime_message_get_mime_part(message.get());
        GMIME_IS_MULTIPART(top) && !GMIME_MULTIPART(top)->write_end_boundary) {
        mail->givenUp = GiveUpCut;
        return Success;
    }
    GMimePartIter* iter = g_mime_part_iter_new(GMIME_OBJECT(message.get()));
    // Looked at whole before anything is written: a mail whose parts are nested too deep or whose attachment
    // is not whole base64 gives nothing.
    do {
        GMimeObject* current = g_mime_part_iter_get_current(iter);
        if (!current) continue;
        char* path = g_mime_part_iter_get_path(iter);
        const qsizetype depth = path ? QByteArray(path).count('.') + 1 : 0;
        g_free(path);
        if (depth > kMaxDepth) {
            mail->givenUp = GiveUpTooDeep;
            break;
        }
        // A multipart that never met its closing boundary ended where the download did: its last part
        // may be cut anywhere, even at a line end that leaves whole base64.
        if (GMIME_IS_MULTIPART(current) && !GMIME_MULTIPART(current)->write_end_boundary) {
            mail->givenUp = GiveUpCut;
            break;
        }
        if (!GMIME_IS_PART(current) || !g_mime_part_get_filename(GMIME_PART(current))) continue;
        if (g_mime_part_get_content_encoding(GMIME_PART(current)) == GMIME_CONTENT_ENCODING_BASE64
            && !isWholeBase64(GMIME_PART(current))) {
            mail->givenUp = GiveUpBrokenEncoding;
            break;
        }
    } while (g_mime_part_iter_next(iter));
    g_mime_part_iter_free(iter);
    if (mail->givenUp != GiveUpNone) return Success;

    iter = g_mime_part_iter_new(GMIME_OBJECT(message.get()));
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
        const QString sent = attachmentName(current, rawName);
        const QString name = safeAttachmentName(sent);
        if (name.isEmpty()) {
            mail->refused.append(sent);
            continue;
        }
        QString written;
        bool noName = false;
        result = writePart(part, folder, name, names, &written, &noName);
        if (result != Success) break;
        // Left out and told as a name refused: the mail's other files and the next mails still come.
        if (noName) {
            mail->refused.append(sent);
            continue;
        }
        mail->files.append(written);
        mail->sentNames.append(sent);
    } while (g_mime_part_iter_next(iter));
    g_mime_part_iter_free(iter);

    if (result != Success) {
        for (const QString& f : mail->files) QFile::remove(f);
        mail->files.clear();
        mail->sentNames.clear();
    }
    return result;
}

bool readMailHeaders(const QByteArray& headers, QString* subject, QDateTime* date, QByteArray* messageId)
{
    initLibraries();
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(headers.constData(), size_t(headers.size())));
    GPtr<GMimeMessage> message = parse(stream.get());
    if (!message) return false;
    *subject = headerText(QString::fromUtf8(g_mime_message_get_subject(message.get())));
    *date = dateOf(message.get());
    if (messageId) {
        const char* id = g_mime_message_get_message_id(message.get());
        *messageId = QByteArray(id ? id : "").trimmed();
    }
    return true;
}

bool isDictationSubject(const QString& subject, const QStringList& keywords)
{
    const QString text = subject.toUpper();
    return std::any_of(keywords.begin(), keywords.end(), [&](const QString& k) {
        const QString keyword = k.trimmed().toUpper();
        return !keyword.isEmpty() && text.contains(keyword);
    });
}

QByteArray messageIdKey(const QByteArray& messageId, const QByteArray& headers)
{
    const bool byId = !messageId.isEmpty();
    const QByteArray hash = QCryptographicHash::hash(byId ? messageId : headers, QCryptographicHash::Sha256);
    return (byId ? "m" : "h") + hash.toHex().left(40);
}

QByteArray messageKey(const QByteArray& idKey, const QByteArray& digest)
{
    // Within the 70 characters of a record's line: the id part, and 96 bits of the message's digest.
    return idKey + ':' + digest.toHex().left(24);
}

QByteArray sizeMessageKey(const QByteArray& idKey, qint64 size)
{
    return idKey + ':' + QByteArray::number(std::max<qint64>(size, 0));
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

namespace {

QString recordPath(const QByteArray& key)
{
    return ImportedMailRecord::folder() + QStringLiteral("/pop3-")
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32))
        + QStringLiteral(".ids");
}

QSet<QByteArray> readIds(const QString& path, bool* ok)
{
    platform::SharedTextFile file(path);
    QByteArray data;
    bool readOk = true;
    file.reloadIfChanged(&data, &readOk);
    *ok = readOk;
    QSet<QByteArray> ids;
    for (const QByteArray& line : data.split('\n'))
        if (printableId(line.trimmed())) ids.insert(line.trimmed());
    return ids;
}

} // namespace

ImportedMailRecord::ImportedMailRecord(
    const QString& host, const QStringList& addresses, const QString& user, const QString& legacyPath)
    : m_legacy(legacyPath)
{
    const QByteArray who = user.trimmed().toLower().toUtf8();
    QStringList places {host.trimmed().toLower()};
    for (const QString& a : addresses)
        if (!places.contains(a.toLower())) places.append(a.toLower());
    for (const QString& place : places) m_paths.append(recordPath("mailbox:" + who + '@' + place.toUtf8()));
}

ImportedMailRecord ImportedMailRecord::messages()
{
    ImportedMailRecord record;
    record.m_paths.append(folder() + QStringLiteral("/imported-mails.ids"));
    return record;
}

QString ImportedMailRecord::legacyPath(const QString& server, int port, const QString& user)
{
    return recordPath(server.trimmed().toLower().toUtf8() + ':' + QByteArray::number(port) + '/' + user.toUtf8());
}

QStringList ImportedMailRecord::resolve(const QString& host)
{
    QStringList out;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0) return out;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST] = {};
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) continue;
        const QString address = QString::fromLatin1(text);
        if (!out.contains(address)) out.append(address);
    }
    ::freeaddrinfo(found);
    return out;
}

QString ImportedMailRecord::folder()
{
    const QString data = Utils::SpecialFolderPath(kCsidlLocalAppData, false);
    return (data.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : data)
        + QStringLiteral("/Halvorn Systems GmbH/Mail");
}

QSet<QByteArray> ImportedMailRecord::load(bool* ok) const
{
    bool allOk = true;
    QSet<QByteArray> ids;
    QStringList paths = m_paths;
    if (!m_legacy.isEmpty()) paths.append(m_legacy);
    for (const QString& path : paths) {
        bool readOk = true;
        ids.unite(readIds(path, &readOk));
        allOk = allOk && readOk;
    }
    if (ok) *ok = allOk;
    return ids;
}

bool ImportedMailRecord::add(const QByteArray& id, const QSet<QByteArray>* onServer)
{
    if (!printableId(id)) return false;
    if (!QDir().mkpath(folder())) return false;
    bool primary = true;
    for (const QString& path : m_paths) {
        platform::SharedTextFile file(path);
        QByteArray current;
        const bool written = file.update([&](const QByteArray& data) { current = data; },
            [&](QByteArray* out) {
                QList<QByteArray> kept;
                for (const QByteArray& raw : current.split('\n')) {
                    const QByteArray line = raw.trimmed();
                    if (!printableId(line) || line == id || (onServer && !onServer->contains(line))) continue;
                    kept.append(line);
                }
                kept.append(id);
                // A record that no server's listing prunes keeps its newest lines.
                if (!onServer && kept.size() > kMaxRecordLines) kept.erase(kept.begin(), kept.end() - kMaxRecordLines);
                *out = kept.join('\n') + '\n';
                return true;
            });
        if (&path == &m_paths.front()) primary = written;
    }
    return primary;
}

bool ImportedMailRecord::writable() const
{
    if (!QDir().mkpath(folder())) return false;
    platform::SharedTextFile file(m_paths.front());
    QByteArray current;
    return file.update([&](const QByteArray& data) { current = data; },
        [&](QByteArray* out) {
            *out = current;
            return true;
        });
}

} // namespace mail
