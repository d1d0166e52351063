#pragma once
// Storing a received mail: GMime parses it from its file, its attachments are decoded into a folder under
// names made safe, and its texts are read out. Also the readers of the server's listings and the record
// of the mails imported from one account.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

namespace mail {

// Why a mail was given up on: nothing of it is placed, it stays on the server and is not fetched again.
enum GiveUp {
    GiveUpNone = 0,
    GiveUpLargerThanAnnounced, // more than the server's LIST said, beyond line ends and dot-stuffing
    GiveUpTooLarge, // past the bound of any mail (512 MiB)
    GiveUpTooDeep, // parts nested deeper than any mail needs
    GiveUpBrokenEncoding, // an attachment cut or not base64
    GiveUpCut, // a multipart not ended by its closing boundary: the mail was cut
};

struct ReceivedMail
{
    QString sender; // the From addresses, decoded
    QString recipients; // To and Cc, decoded
    QString subject; // decoded
    QString text; // the first plain-text body part
    QDateTime date; // invalid when the mail has none
    QStringList files; // the attachments written, full paths in the folder
    QStringList sentNames; // of each file, the name as the sender wrote it
    QStringList refused; // the names of attachments left out for their names, as the sender wrote them
    GiveUp givenUp = GiveUpNone; // set: no file was written
};

// The name an attachment is stored under: its last component (after '/' or '\'), control characters and
// the characters Windows refuses in names replaced by '_'. Empty when refused: empty, ".", "..", or longer
// than 255 bytes.
QString safeAttachmentName(const QString& name);

// Parses the mail read from fd (left open) and writes each attachment with a safe name into folder (which
// must exist): made exclusively (never through a link), mode 0600, under a temporary name that becomes the
// attachment's only when it was decoded whole; a taken name (case ignored) gets a "#n" counter. 1 when
// every attachment with a usable name was written, or when the mail was given up on (givenUp set, nothing
// written), Pop3WriteFailed when one could not be (the files of this call are removed again), Pop3Failed
// when the input is no mail. A leading blank is dropped and a leading dot gets a "_" before it.
int storeMail(int fd, const QString& folder, ReceivedMail* mail);
// Only the headers (a TOP answer): subject, date and, when asked, the Message-ID (empty when there is none).
bool readMailHeaders(const QByteArray& headers, QString* subject, QDateTime* date, QByteArray* messageId = nullptr);

// Whether subject, in upper case, holds one of the keywords (the dictation subject in each language, upper
// case): a typed subject, a gateway's mark or any client's reply mark keeps a dictation mail one. Foreign
// files in such a mail are kept out by their content.
bool isDictationSubject(const QString& subject, const QStringList& keywords);

// What a mail's key begins with, known before its download: its Message-ID, else its headers.
QByteArray messageIdKey(const QByteArray& messageId, const QByteArray& headers);
// What identifies a mail on any road to its mailbox: the id part with a digest of the whole message as
// downloaded, so another mail under a known Message-ID is another mail.
QByteArray messageKey(const QByteArray& idKey, const QByteArray& digest);
// The key's older form, the id part with the size the server announced: still in records written before, and
// for a mail given up on before its download.
QByteArray sizeMessageKey(const QByteArray& idKey, qint64 size);

// A UIDL or LIST answer: pairs of message number (from 1) and the rest of the line. Lines that are no such
// pair, a unique id that is not 1 to 70 printable characters, and repeated numbers are left out.
QList<QPair<unsigned long, QByteArray>> parseListing(const QByteArray& answer, bool uniqueIds);

// The unique ids of the mails imported whole from one mailbox, one a line in files of the user's data folder,
// changed under each file's lock. A mailbox is its user (case ignored) on its host, whatever the scheme or port
// it is reached by; the record is kept under the host's name and under each address the name resolved to, so
// "localhost" and "127.0.0.1" find each other's. A record of the older form (keyed by the settings' text) is
// read as well, never written.
class ImportedMailRecord
{
public:
    ImportedMailRecord(
        const QString& host, const QStringList& addresses, const QString& user, const QString& legacyPath = {});
    // The record of the mails this user has done with on any server, by any login: messageKey()s.
    static ImportedMailRecord messages();
    // Ids recorded so far; ok false when a file exists but cannot be read.
    QSet<QByteArray> load(bool* ok = nullptr) const;
    // Records id; ids no longer on the server (onServer, when given) are forgotten at the same time. False
    // when the record under the host's name could not be written.
    bool add(const QByteArray& id, const QSet<QByteArray>* onServer);
    // Whether the record under the host's name can be written now: it is written again as it is.
    bool writable() const;
    // The record under the host's name.
    const QString& path() const { return m_paths.front(); }
    // The record's folder ($XDG_DATA_HOME/Halvorn Systems GmbH/Mail).
    static QString folder();
    // The file of the older form: the settings' server text, port and user.
    static QString legacyPath(const QString& server, int port, const QString& user);
    // The numeric addresses host resolves to (empty when it does not).
    static QStringList resolve(const QString& host);

private:
    ImportedMailRecord() = default;
    QStringList m_paths; // the host's name first
    QString m_legacy;
};

} // namespace mail
