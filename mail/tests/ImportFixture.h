#pragma once
// What the mail import tests share: mails written as a sender's program would, and an owner that puts the
// handed files in place (or refuses, drops the answer, or goes away) and records what it was told.
#include "base/CFiles.h"
#include "dictfile/DictationCrypt.h"
#include "dictfile/DictationHeader.h"
#include "dictfile/frames/CDssFileWave.h"
#include "mail/CEmailImportOwner.h"

#include <QByteArray>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <optional>

namespace importtest {

struct Attachment
{
    QByteArray name; // as the header carries it (RFC 2231 percent form when encoded is set)
    QByteArray data; // of a ".dss"/".ds2" or ".amr" name: what follows a dictation's header or AMR's mark
    bool encoded = false;
    bool raw = false; // data as it stands, whatever the name
    QByteArray body = QByteArray(); // set: the part's base64 text as it stands
};

// A whole dictation recorded by the library, its sound made from tag (so each file of a test has its own
// bytes), longer for a longer tag; the same tag gives the same bytes.
inline QByteArray dictation(const QByteArray& tag)
{
    static QHash<QByteArray, QByteArray> made;
    if (const auto it = made.constFind(tag); it != made.cend()) return *it;
    QTemporaryDir dir;
    const QString path = dir.filePath("made.dss");
    {
        CDssFileWave file;
        if (file.SaveAs(path, true) != 0) return {};
        std::vector<int16_t> pcm(std::size_t(2000 + 4 * tag.size()));
        quint32 x = quint32(qHash(tag)) | 1u;
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            x = x * 1103515245u + 12345u;
            pcm[i] = int16_t(5000.0 * std::sin(double(i) * 0.05) + double(int((x >> 16) & 0x3ff) - 512));
        }
        for (std::size_t at = 0; at < pcm.size(); at += 1000)
            file.WriteSamples(0, false, pcm.data() + at, int(std::min<std::size_t>(1000, pcm.size() - at)), 0);
        file.WriteSamples(0, false, nullptr, 0, 0);
        if (file.Close(true) != 0) return {};
    }
    QFile f(path);
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    made.insert(tag, bytes);
    return bytes;
}

// A dictation encrypted with a password, as a ".ds2" carries it (empty when the library could not make it).
inline QByteArray encryptedDictation()
{
    QTemporaryDir dir;
    QString path = dir.filePath("secret.dss");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(dictation("spoken words")) < 0) return {};
    }
    if (!Dss::Encrypt(path, QStringLiteral("geheim12"))) return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a mail carries for an attachment named name with data.
inline QByteArray content(const Attachment& a)
{
    if (a.raw) return a.data;
    const QByteArray lower = a.name.toLower();
    if (lower.endsWith(".dss") || lower.endsWith(".ds2")) return dictation(a.data);
    if (lower.endsWith(".amr")) return "#!AMR\n" + a.data;
    return a.data;
}

// A multipart mail with CR LF lines: a plain body text and base64 attachments.
inline QByteArray mailText(const QByteArray& subject, const QByteArray& date, const QList<Attachment>& attachments,
    const QByteArray& body = "Please type this.")
{
    QByteArray m = "From: Road Author <author@example.com>\r\nTo: office@example.com\r\nSubject: " + subject
        + "\r\nDate: " + date + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n";
    m += "--XX\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
    for (const Attachment& a : attachments) {
        m += "--XX\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n";
        m += a.encoded ? "Content-Disposition: attachment; filename*=UTF-8''" + a.name + "\r\n\r\n"
                       : "Content-Disposition: attachment; filename=\"" + a.name + "\"\r\n\r\n";
        const QByteArray b64 = a.body.isNull() ? content(a).toBase64() : a.body;
        for (qsizetype i = 0; i < b64.size(); i += 76) m += b64.mid(i, 76) + "\r\n";
    }
    m += "--XX--\r\n";
    return m;
}

class Owner : public CEmailImportOwner
{
public:
    enum Mode { Place, Refuse, Drop, Vanish };
    Mode mode = Place;
    QStringList events;
    QStringList reasons; // of what was left, in order
    int reports = 0; // calls telling what was left: one a mail
    QList<QPair<CFiles, CFiles>> handed;
    QStringList usersFiles; // contents of the user files handed over
    std::optional<QDateTime> since;
    bool ask = true;
    bool ended = false;
    std::function<void()> onFiles; // runs before the answer
    std::function<bool(const QString&)> importUsers; // answers the users; none: read the file and agree
    std::function<void()> onQuestionDone;
    std::optional<CEmailImportAnswer> kept;

    void OnEmailImportProgress(unsigned long number, unsigned long count) override
    {
        events << QStringLiteral("progress %1/%2").arg(number).arg(count);
    }
    void OnEmailImportUsers(const QString& path, const CEmailImportAnswer& answer) override
    {
        QFile f(path);
        usersFiles << (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
        events << QStringLiteral("users");
        answer.Done(importUsers ? importUsers(path) : true);
    }
    void OnEmailImportMailDone() override { events << QStringLiteral("maildone"); }
    void OnEmailImportLeft(const QString& subject, const QList<CEmailImportLeft>& left) override
    {
        ++reports;
        for (const CEmailImportLeft& l : left) {
            events << QStringLiteral("left %1").arg(l.file.isEmpty() ? subject : l.file);
            reasons << l.reason;
        }
    }
    void OnEmailImportFiles(const CFiles& sources, const CFiles& targets, const CEmailImportAnswer& answer) override
    {
        events << QStringLiteral("files %1").arg(sources.size());
        handed.append({sources, targets});
        if (onFiles) onFiles();
        switch (mode) {
        case Place: {
            bool ok = sources.size() == targets.size();
            for (std::size_t i = 0; ok && i < sources.size(); ++i)
                ok = !QFile::exists(targets[i]) && QFile::copy(sources[i], targets[i]);
            answer.Done(ok);
            break;
        }
        case Refuse: answer.Done(false); break;
        case Drop: break;
        case Vanish:
            kept = answer;
            deleteLater();
            break;
        }
    }
    void OnEmailImportEnd(bool askAtEnd, const std::optional<QDateTime>& sinceAtEnd) override
    {
        events << QStringLiteral("end");
        ask = askAtEnd;
        since = sinceAtEnd;
        ended = true;
    }
    int count(const QString& prefix) const
    {
        int n = 0;
        for (const QString& e : events) n += e.startsWith(prefix);
        return n;
    }
};

} // namespace importtest
