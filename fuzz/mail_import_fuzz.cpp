// Arbitrary bytes as a downloaded mail stored into a temporary folder (raw, and wrapped as a mail whose
// attachment names come from the input), and as UIDL / LIST answers. Every file must land inside the
// folder under a name that is already safe; nothing else may appear beside it.
// Smoke inputs: 1500
#include "mail/MailImportStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The first input byte chooses whether the rest is stored as a raw mail, stored as attachments of
// a wrapped mail, or parsed as a listing; the rest is also tried as an attachment name each time.
// store writes the spool, passes its descriptor to storeMail and compares the folder with the
// reported files. All inputs share one scratch directory, so store empties the folder when it is
// done. A failed check prints its reason and aborts.
struct Scratch
{
    QString root; // holds only the folder and the spool
    QString folder;
    QString spool;
};

const Scratch& scratch()
{
    static const Scratch s = [] {
        // mkdtemp replaces the X characters in place, so this must be a writable array.
        char tmpl[] = "/tmp/mailfuzz-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        Scratch out;
        out.root = QString::fromLocal8Bit(dir ? dir : "/tmp");
        out.folder = out.root + "/folder";
        out.spool = out.root + "/spool.eml";
        QDir().mkpath(out.folder);
        return out;
    }();
    return s;
}

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "mail_import_fuzz: %s\n", what);
        std::abort();
    }
}

// Input: "name\0content\0name\0content..." as a mail with one attachment per pair.
QByteArray wrapped(const QByteArray& input)
{
    // Percent-encoding and base64 keep input bytes from breaking a header line or forming a
    // boundary, so the mail's structure holds whatever the input is.
    QByteArray m = "From: a@b\r\nSubject: " + input.left(40).toPercentEncoding()
        + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
          "Content-Type: text/plain\r\n\r\n"
        + input.left(80).toBase64() + "\r\n";
    const QList<QByteArray> pieces = input.split('\0');
    // Pieces are used in pairs, and a last name without content is dropped: "a", "b", "c" give one
    // attachment named a with content b.
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
        m += "--B\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment; filename*=UTF-8''"
            + pieces[i].toPercentEncoding() + "\r\n\r\n" + pieces[i + 1].toBase64() + "\r\n";
    }
    return m + "--B--\r\n";
}

void store(const QByteArray& mailText)
{
    const Scratch& s = scratch();
    {
        // The file closes at the end of this block, so its bytes are flushed before the descriptor
        // below reads them.
        QFile f(s.spool);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(mailText) == mailText.size(),
            "spool not written");
    }
    const int fd = ::open(QFile::encodeName(s.spool).constData(), O_RDONLY | O_CLOEXEC);
    check(fd >= 0, "spool not opened");
    mail::ReceivedMail mail;
    mail::storeMail(fd, s.folder, &mail);
    ::close(fd);

    // The Hidden and System filters make dot files, broken links and special files count as well.
    const QStringList inFolder
        = QDir(s.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    check(inFolder.size() == mail.files.size(), "a file in the folder that the store did not report");
    for (const QString& file : mail.files) {
        const QFileInfo info(file);
        check(info.absolutePath() == QDir(s.folder).absolutePath(), "a file outside the folder");
        // isFile follows links, so a link to a plain file needs its own test.
        check(info.isFile() && !info.isSymLink(), "not a plain file");
        // Cleaning a stored name again must change nothing.
        check(mail::safeAttachmentName(info.fileName()) == info.fileName(), "an unsafe name");
    }
    const QStringList inRoot
        = QDir(s.root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The two entries are the folder and the spool file.
    check(inRoot.size() == 2, "something beside the folder");
    // Leftovers would upset the count comparison for the next input.
    for (const QString& name : inFolder) QFile::remove(s.folder + '/' + name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0: store(input); break;
    case 1: store(wrapped(input)); break;
    case 2:
    case 3:
        // Remainder 2 reads the answer with unique ids, and only then is the text checked;
        // remainder 3 reads it without.
        for (const auto& [number, text] : mail::parseListing(input, data[0] % 4 == 2)) {
            check(number > 0, "message number 0");
            if (data[0] % 4 == 2) check(!text.isEmpty() && text.size() <= 70, "a unique id out of bounds");
        }
        break;
    }
    const QString name = QString::fromUtf8(input);
    const QString safe = mail::safeAttachmentName(name);
    check(safe.isEmpty() || (!safe.contains('/') && !safe.contains('\\') && safe != ".." && safe != "."),
        "a name that climbs");
    return 0;
}
