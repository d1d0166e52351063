/*
 * Builds one mail as a tree of GMime objects and writes it to a descriptor in a single pass. The
 * addresses are checked and each attachment opened once as a trial before the first byte goes out,
 * so those errors leave the output untouched. Attachments enter the tree as a small read-only
 * GMime stream type that holds only a path; the final write pulls their bytes through it, one file
 * after the other. GMime has to be initialised before any of its objects is made, which the
 * writing function sees to itself.
 */
#include "mail/MailComposer.h"

#include "base/CurlGlobal.h"
#include "base/MailAddress.h"
#include "mail/GObjectPtr.h"
#include "mail/MailResults.h"

#include <QFileInfo>
#include <QSysInfo>

// GLib names a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>

// An attachment's file, opened at its first read and closed at its end: a mail of more attachments than the
// process may hold descriptors (a card of a thousand dictations) holds one at a time.
struct LazyFileStream
{
    // Has to stay the first member: the casts between GMimeStream* and LazyFileStream* rely on
    // both having the same start.
    GMimeStream parent;
    // Own copy, made by g_strdup and freed in lazyFinalize.
    char* path;
    int fd;
    // Kept apart from fd, because fd is -1 both before the first read and after the end; without
    // it a read past the end would open the file again and deliver it twice.
    gboolean ended;
};
struct LazyFileStreamClass
{
    GMimeStreamClass parent_class;
};

// The macro declares lazy_file_stream_init and lazy_file_stream_class_init at global scope, so
// both must keep these names and be defined outside the unnamed namespace.
G_DEFINE_TYPE(LazyFileStream, lazy_file_stream, GMIME_TYPE_STREAM)

namespace {

LazyFileStream* lazyOf(GMimeStream* stream)
{
    return reinterpret_cast<LazyFileStream*>(stream);
}

// May be called repeatedly: the end of the file, close, reset and finalize all come here, and the
// -1 keeps a number since reused by another file from being closed.
void lazyCloseFd(LazyFileStream* s)
{
    if (s->fd >= 0) ::close(s->fd);
    s->fd = -1;
}

ssize_t lazyRead(GMimeStream* stream, char* buffer, size_t length)
{
    LazyFileStream* s = lazyOf(stream);
    if (s->ended) return 0;
    if (s->fd < 0 && (s->fd = ::open(s->path, O_RDONLY | O_CLOEXEC)) < 0) return -1;
    ssize_t n;
    // A signal can interrupt the read before any byte arrived; that is no error, so it is tried
    // again.
    do n = ::read(s->fd, buffer, length);
    while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    // Only a read of 0 bytes marks the end, so lazyEos still answers false right after the last
    // data was delivered.
    if (n == 0) {
        s->ended = TRUE;
        lazyCloseFd(s);
    }
    // Counted by hand, since lazyTell answers from it even when no descriptor is open.
    stream->position += n;
    return n;
}

ssize_t lazyWrite(GMimeStream*, const char*, size_t)
{
    return -1;
}

int lazyFlush(GMimeStream*)
{
    return 0;
}

int lazyClose(GMimeStream* stream)
{
    lazyCloseFd(lazyOf(stream));
    return 0;
}

gboolean lazyEos(GMimeStream* stream)
{
    return lazyOf(stream)->ended;
}

// The content is written from its start again: the file is opened anew then.
int lazyReset(GMimeStream* stream)
{
    LazyFileStream* s = lazyOf(stream);
    lazyCloseFd(s);
    s->ended = FALSE;
    return 0;
}

gint64 lazySeek(GMimeStream*, gint64, GMimeSeekWhence)
{
    return -1;
}

gint64 lazyTell(GMimeStream* stream)
{
    return stream->position;
}

// Asks by path, not by descriptor, so the length is known before the first read and after the end;
// -1 when the file is gone.
gint64 lazyLength(GMimeStream* stream)
{
    struct stat st
    { };
    return ::stat(lazyOf(stream)->path, &st) == 0 ? gint64(st.st_size) : -1;
}

GMimeStream* lazySubstream(GMimeStream*, gint64, gint64)
{
    return nullptr;
}

// Also closes a file whose reading stopped midway, then hands on to the parent class, which
// releases its own part of the object.
void lazyFinalize(GObject* object)
{
    LazyFileStream* s = reinterpret_cast<LazyFileStream*>(object);
    lazyCloseFd(s);
    g_free(s->path);
    G_OBJECT_CLASS(lazy_file_stream_parent_class)->finalize(object);
}

GMimeStream* lazyFileStream(const QByteArray& path)
{
    auto* s = static_cast<LazyFileStream*>(g_object_new(lazy_file_stream_get_type(), nullptr));
    s->path = g_strdup(path.constData());
    // Start 0 and end -1 mean no upper bound: the stream runs to wherever the file ends when it is
    // read.
    g_mime_stream_construct(&s->parent, 0, -1);
    return &s->parent;
}

} // namespace

void lazy_file_stream_init(LazyFileStream* s)
{
    s->path = nullptr;
    // GObject hands out zeroed memory, and 0 is a valid descriptor: without this line the first
    // read would use standard input and finalize would close it.
    s->fd = -1;
    s->ended = FALSE;
}

void lazy_file_stream_class_init(LazyFileStreamClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = lazyFinalize;
    GMimeStreamClass* stream = &klass->parent_class;
    stream->read = lazyRead;
    stream->write = lazyWrite;
    stream->flush = lazyFlush;
    stream->close = lazyClose;
    stream->eos = lazyEos;
    stream->reset = lazyReset;
    stream->seek = lazySeek;
    stream->tell = lazyTell;
    stream->length = lazyLength;
    stream->substream = lazySubstream;
}

namespace mail {
namespace {

QByteArray utf8(const QString& s)
{
    return s.toUtf8();
}

// Stops at the first address that is not plain, so the caller drops the whole mail rather than
// sending it to some of the recipients. A contact without a display text goes by its name, and one
// without either gets the bare address.
bool addMailboxes(GMimeMessage* message, GMimeAddressType type, const CContacts& list, QString* detail)
{
    for (const CContact& c : list) {
        if (!Utils::IsPlainMailAddress(c.Address())) {
            if (detail) *detail = QStringLiteral("not one plain address: %1").arg(headerText(c.Address()));
            return false;
        }
        const QString name = headerText(c.Display().isEmpty() ? c.Name() : c.Display()).trimmed();
        g_mime_message_add_mailbox(
            message, type, name.isEmpty() ? nullptr : utf8(name).constData(), utf8(c.Address().trimmed()).constData());
    }
    return true;
}

// The sender's domain; without a sender the machine's name when it is a full one.
QString messageIdDomain(const QString& from)
{
    const QString address = from.trimmed();
    // An '@' at index 4 of 12 characters gives the last 7. One at the very start or end leaves no
    // usable domain and falls through to the machine's name.
    if (const qsizetype at = address.lastIndexOf(u'@'); at > 0 && at + 1 < address.size()) return address.mid(at + 1);
    const QString host = QSysInfo::machineHostName();
    const bool plain = host.contains(u'.') && std::all_of(host.begin(), host.end(), [](QChar c) {
        return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'.' || c == u'-');
    });
    return plain ? host : QStringLiteral("localhost");
}

} // namespace

void initLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
    Utils::EnsureCurlGlobalInit();
}

// Replaces one for one, so "A\r\nB" becomes A, two blanks, B; callers trim where blank ends
// matter. Characters from 0x80 up stay and are encoded by GMime.
QString headerText(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u' ';
    return out;
}

int writeMail(const OutgoingMail& mail, int fd, QString* detail)
{
    initLibraries();
    GPtr<GMimeMessage> message(g_mime_message_new(TRUE));
    if (!mail.fromAddress.isEmpty()) {
        if (!Utils::IsPlainMailAddress(mail.fromAddress)) {
            if (detail) *detail = QStringLiteral("not one plain address: %1").arg(headerText(mail.fromAddress));
            return SmtpBadAddress;
        }
        const QString name = headerText(mail.fromName).trimmed();
        g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM,
            name.isEmpty() ? nullptr : utf8(name).constData(), utf8(mail.fromAddress.trimmed()).constData());
    }
    if (!addMailboxes(message.get(), GMIME_ADDRESS_TYPE_TO, mail.to, detail)
        || !addMailboxes(message.get(), GMIME_ADDRESS_TYPE_CC, mail.cc, detail))
        return SmtpBadAddress;
    g_mime_message_set_subject(message.get(), utf8(headerText(mail.subject)).constData(), "utf-8");
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(message.get(), now);
    g_date_time_unref(now);
    char* id = g_mime_utils_generate_message_id(utf8(messageIdDomain(mail.fromAddress)).constData());
    g_mime_message_set_message_id(message.get(), id);
    g_free(id);

    GPtr<GMimeMultipart> multipart(g_mime_multipart_new_with_subtype("mixed"));
    GPtr<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_text(body.get(), utf8(mail.text).constData());
    // The choice is made by scanning the content, so the text must be set before. The 7-bit
    // constraint keeps umlauts from going out as raw 8-bit bytes.
    g_mime_part_set_content_encoding(GMIME_PART(body.get()),
        g_mime_part_get_best_content_encoding(GMIME_PART(body.get()), GMIME_ENCODING_CONSTRAINT_7BIT));
    g_mime_multipart_add(multipart.get(), GMIME_OBJECT(body.get()));

    for (const auto& [path, name] : mail.attachments) {
        const QByteArray file = QFile::encodeName(path);
        // Only a trial: the descriptor is closed at once and the stream opens the file again
        // during the write. A folder passes here, as it can be opened for reading, and fails only
        // at its first read.
        const int readable = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
        if (readable < 0) {
            if (detail) *detail = QStringLiteral("cannot read %1").arg(path);
            return SmtpFileUnreadable;
        }
        ::close(readable);
        GPtr<GMimeStream> stream(lazyFileStream(file));
        // DEFAULT says the stream holds the file's raw bytes; base64 is set on the part and
        // applied while writing, 3 bytes becoming 4 characters.
        GPtr<GMimeDataWrapper> content(
            g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
        GPtr<GMimePart> part(g_mime_part_new_with_type("application", "octet-stream"));
        g_mime_part_set_content(part.get(), content.get());
        g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
        const QString shown = name.isEmpty() ? QFileInfo(path).fileName() : headerText(name);
        // Sets the disposition's "filename" and the content type's "name" together, so it must
        // come before the lookup of "name" below.
        g_mime_part_set_filename(part.get(), utf8(shown).constData());
        // Older readers know only Content-Type's name in RFC 2047 form; the disposition keeps RFC 2231.
        GMimeParamList* params
            = g_mime_content_type_get_parameters(g_mime_object_get_content_type(GMIME_OBJECT(part.get())));
        if (GMimeParam* param = params ? g_mime_param_list_get_parameter(params, "name") : nullptr)
            g_mime_param_set_encoding_method(param, GMIME_PARAM_ENCODING_METHOD_RFC2047);
        // The multipart takes its own reference, so the part outlives the pointers released at the
        // end of each round.
        g_mime_multipart_add(multipart.get(), GMIME_OBJECT(part.get()));
    }
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(multipart.get()));

    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    // The default for parameters without a method of their own; the "name" parameters marked above
    // keep RFC 2047.
    g_mime_format_options_set_param_encoding_method(options, GMIME_PARAM_ENCODING_METHOD_RFC2231);
    // GMime's file stream closes its descriptor when it is destroyed, so it gets a duplicate and
    // the caller's stays open. Both share one file offset, which afterwards stands behind the
    // written mail.
    const int own = ::dup(fd);
    GPtr<GMimeStream> out(own >= 0 ? g_mime_stream_fs_new(own) : nullptr);
    gint64 written = -1;
    if (out) {
        // A file stream writes straight through; its flush would only sync the disk.
        written = g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), options, out.get());
    }
    g_mime_format_options_free(options);
    // Headers and earlier parts may already be in the output by now; nothing here takes them back,
    // so after this result its content is not a whole mail.
    if (written < 0) {
        // Reading an attachment is what fails in practice (a folder, a vanished or broken file); the output
        // is a private temporary file.
        if (detail) *detail = QStringLiteral("an attachment could not be read whole");
        return SmtpFileUnreadable;
    }
    return Success;
}

} // namespace mail
