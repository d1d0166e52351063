#pragma once
// One message for a recorder's user (a text, a status report about a dictation, or a dictation file): an
// INI-style text file "<ID>.KMS" in Windows-1252 with CR LF, written into "<base>/_KMS/<system>/OUT/",
// from where the history moves it and its attachment onto the recorder. Both appear under their names
// only when complete, since that mover takes whatever it finds.
#include <QString>
#include <QUuid>

#include <stdexcept>

namespace KorvoMessaging {

enum KmsStatus { KMS_STATUS_1 = 1, KMS_STATUS_2 = 2, KMS_STATUS_4 = 4 };
enum Direction { DIRECTION_IN = 1, DIRECTION_OUT = 2 };

// "<base>/_KMS/<system>/IN/" (1) or ".../OUT/" (2); the base alone for an empty system.
QString MessageFolderPath(const QString& base, const QString& system, int direction);

inline constexpr const char* kExtension = ".KMS";
inline constexpr int kMaxMsgLength = 1024;

} // namespace KorvoMessaging

class CKorvoMessaging
{
public:
    // The message file could not be created: the system's error and the path.
    class CFileException : public std::runtime_error
    {
    public:
        CFileException(int osError, const QString& path);
        int m_lOsError;
        QString m_strFileName;
    };

    CKorvoMessaging();
    virtual ~CKorvoMessaging();

    // True when the name is not empty. A name that cannot be a folder name is refused (false, unchanged).
    bool SetSystem(QString system);
    bool SetName(QString name);
    bool SetUuid(QString uuid);
    bool SetFile(QString file);
    bool SetMsg(QString msg); // false and unchanged above 1024 characters
    bool SetType(int type); // -1 to 7
    bool SetStatus(int status); // -1 to 7
    bool SetTimespan(int timespan); // -1 to 7
    bool SetAction(int action); // -1 to 2
    bool SetRetry(int retry); // -1 to 10
    bool SetReturn(int ret); // -1 to 3

    QString GetId() const;
    QString GetTime() const { return m_time; }
    QString GetSystem() const { return m_system; }
    QString GetName() const { return m_name; }
    int GetType() const { return m_type; }
    int GetStatus() const { return m_status; }
    int GetAction() const { return m_action; }
    QString GetMsg() const { return m_msg; }
    QString GetFile() const { return m_file; }
    QString GetUuid() const { return m_uuid; }
    QString GetAppointment() const { return m_appointment; }
    int GetTimespan() const { return m_timespan; }
    int GetRetry() const { return m_retry; }
    QString GetDeadline() const { return m_deadline; }
    int GetReturn() const { return m_return; }
    QString GetMessageFolder() const { return m_messageFolder; }

    bool SetMessageFolder(QString path);
    bool SetMessageFolderFromBase(const QString& base);
    bool CreateMessageFolder();
    // Copies the file of a file message into the message folder under a name no other file there has.
    bool CopyAttachment();
    // The name of the first missing field; empty when the message is complete.
    QString Validate();
    // The text of the message file (and the time set to now).
    QString Format();
    // Writes the message file; 0 on success. Throws CFileException when it cannot be created.
    int Write();
    // The whole sending: nothing is written, and the result is non-zero, when Validate names a field.
    int Send(const QString& base);

private:
    static bool setRange(int& field, int value, int low, int high);

    QUuid m_id;
    QString m_time;
    QString m_system;
    QString m_name;
    int m_type = -1;
    int m_status = -1;
    int m_action = -1;
    QString m_msg;
    QString m_file;
    QString m_uuid;
    QString m_appointment;
    int m_timespan = -1;
    int m_retry = -1;
    QString m_deadline;
    int m_return = -1;
    QString m_messageFolder;
};
