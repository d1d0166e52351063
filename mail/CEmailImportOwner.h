#pragma once
// The owner of a mail import: a QObject of the client program that the import thread calls, queued, on
// the owner's own thread, with copies of everything it hands over. The files and the users are answered
// through CEmailImportAnswer: true only when every file is at its target (the users are imported). An
// owner that is destroyed, or drops the answer, answers false.
#include "base/CFiles.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class CEmailImportAnswer
{
public:
    struct State;
    explicit CEmailImportAnswer(std::shared_ptr<State> state);
    // Once; later calls change nothing.
    void Done(bool inPlace) const;

private:
    struct Token;
    std::shared_ptr<Token> m_token;
};

// One thing of a mail that was left out, and why: file empty for the whole mail.
struct CEmailImportLeft
{
    QString file;
    QString reason; // a sentence in the user's words
};

class CEmailImportOwner : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Before mail number (from 1) of count is read.
    virtual void OnEmailImportProgress(unsigned long number, unsigned long count) { }
    // The user agreed to import the users of the user definition file at path.
    virtual void OnEmailImportUsers(const QString& path, const CEmailImportAnswer& answer) { answer.Done(false); }
    // Once per mail: what of it was left out, each with its reason, or the whole mail (one entry, file empty)
    // given up on. A mail given up on is told once: it is not fetched again.
    virtual void OnEmailImportLeft(const QString& subject, const QList<CEmailImportLeft>& left) { }
    // A mail with dictations was asked about (or not), whatever the answer.
    virtual void OnEmailImportMailDone() { }
    // Put every source file at the target of the same position.
    virtual void OnEmailImportFiles(const CFiles& sources, const CFiles& targets, const CEmailImportAnswer& answer)
    {
        answer.Done(false);
    }
    // Once, at the end: the ask flag as it ends, and the since time when the import succeeded.
    virtual void OnEmailImportEnd(bool ask, const std::optional<QDateTime>& since) { }
};
