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

struct ReceivedMail
{
    QString sender; // the From addresses, decoded
    QString recipients; // To and Cc, decoded
    QString subject; // decoded
    QString text; // the first plain-text body part
    QDateTime date; // invalid when the mail has none
    QStringList files; // the attachments written, full paths in the folder
    int refused = 0; // attachments left out for their names
};

// The name an attachment is stored under: its last component (after '/' or '\'), control characters and
// the characters Windows refuses in names replaced by '_'. Empty when refused: empty, ".", "..", or longer
// than 255 bytes.
QString safeAttachmentName(const QString& name);

// Parses the mail read from fd (left open) and writes each attachment with a safe name into folder (which
// must exist): made exclusively (never through a link), mode 0600, under a temporary name that becomes the
// attachment's only when it was decoded whole; a taken name (case ignored) gets a "#n" counter. 1 when
// every attachment with a usable name was written, Pop3WriteFailed when one could not be (the files of
// this call are removed again), Pop3Failed when the input is no mail.
int storeMail(int fd, const QString& folder, ReceivedMail* mail);
// Only the headers (a TOP answer): subject and date.
bool readMailHeaders(const QByteArray& headers, QString* subject, QDateTime* date);

// A UIDL or LIST answer: pairs of message number (from 1) and the rest of the line. Lines that are no such
// pair, a unique id that is not 1 to 70 printable characters, and repeated numbers are left out.
QList<QPair<unsigned long, QByteArray>> parseListing(const QByteArray& answer, bool uniqueIds);

// The unique ids of the mails imported whole from one server account, one a line in a file of the user's
// data folder, changed under the file's lock.
class ImportedMailRecord
{
public:
    ImportedMailRecord(const QString& server, int port, const QString& user);
    // Ids recorded so far; ok false when the file exists but cannot be read.
    QSet<QByteArray> load(bool* ok = nullptr) const;
    // Records id; ids no longer on the server (onServer, when given) are forgotten at the same time.
    bool add(const QByteArray& id, const QSet<QByteArray>* onServer);
    const QString& path() const { return m_path; }
    // The record's folder ($XDG_DATA_HOME/Halvorn Systems GmbH/Mail).
    static QString folder();

private:
    QString m_path;
};

} // namespace mail
