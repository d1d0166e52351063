#pragma once
// The one message box of a process. Components report errors, warnings and information and ask yes/no
// questions through it by a style word and a message (a string id of the language module or a literal text)
// with numbered inserts; under the message it shows the class line, e.g. "(R-10339)". It may be called
// from any thread: the box runs on the GUI thread through the GUI bridge, and headless runs answer there.
#include "platform/MessageCodes.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <exception>

class CGErrBoxDialog;

class CGErrBox
{
public:
    // The kinds of platform/MessageCodes.h, so a kind and its buttons combine as there.
    using Kind = platform::MessageKind;
    static constexpr Kind Fatal = platform::StyleFatal;
    static constexpr Kind Error = platform::StyleError;
    static constexpr Kind Warning = platform::StyleWarning;
    static constexpr Kind Information = platform::StyleInformation;
    static constexpr Kind Question = platform::StyleQuestion;
    enum Class : unsigned {
        ClassResource = 0, // "R-"
        ClassUser = 1, // "U-"
        ClassN = 2, // "N-"
        ClassSystem = 3, // "S-"
        ClassException = 4, // "E-"
        ClassNone = 5, // no class line
    };
    // The answers; NoAnswer when nobody answered (no user and no answering sink).
    static constexpr int NoAnswer = platform::NoAnswer;
    static constexpr int IDOK = platform::IDOK;
    static constexpr int IDYES = platform::IDYES;
    static constexpr int IDNO = platform::IDNO;
    static constexpr int kFatalExitCode = 2;

    struct CClassObj
    {
        unsigned number;
        QString prefix;
    };

    static CGErrBox& GetErrBox();
    static void DeleteErrBox();

    CGErrBox();
    ~CGErrBox();
    CGErrBox(const CGErrBox&) = delete;
    CGErrBox& operator=(const CGErrBox&) = delete;

    void SetTitle(const QString& title, unsigned iconId);
    int RegisterClassA(unsigned number, const QString& prefix);

    // Message from the string id, class 0, number the id.
    int ErrBox(long style, unsigned stringId, const QVariantList& inserts = {});
    // Message from the string id in the class given; number 0 shows the id.
    int ErrBox(long style, unsigned cls, int number, unsigned stringId, const QVariantList& inserts = {});
    // A literal text in the class and with the number given.
    int ErrBox(long style, unsigned cls, int number, const QString& text, const QVariantList& inserts = {});
    // The calling thread's last system error (errno) in class 3; -1 without showing anything when it is 0.
    int ErrBox(long style, const QString& text);
    // The same with the error code given, for callers that saved it.
    int ErrBoxSystem(long style, int errorCode, const QString& text);
    // An exception as a warning in class 4: its text, then the caller's text with the inserts.
    int ErrBox(long style, const std::exception& e, const QString& text, const QVariantList& inserts = {});
    int ErrBox(long style, const std::exception& e, unsigned stringId, const QVariantList& inserts = {});

    // The details text of the calling thread's next message. A null format leaves it unchanged.
    void ErrDetails(const QString& format, const QVariantList& inserts = {});
    void ErrDetails(unsigned stringId, const QVariantList& inserts = {});
    void ErrDetailsVA(const QString& format, const QVariantList* inserts);
    void ErrDetailsDirect(const QString& text);
    QString details() const;

    // A run nobody waits at (a timed or card-started transfer), for the life of the object on the calling
    // thread. Its notices (boxes with OK alone) do not hold it up: they are shown beside the run and
    // answered OK at once; a notice already said in this run or in the run before is not said again, so
    // a lasting condition is told once, and again after a run without it. One such run at a time.
    class UnattendedRun
    {
    public:
        UnattendedRun();
        ~UnattendedRun();
        UnattendedRun(const UnattendedRun&) = delete;
        UnattendedRun& operator=(const UnattendedRun&) = delete;
    };

    // Ends the process at once with exit code 2; nothing is cleaned up.
    [[noreturn]] static void ErrorExit();

    // The parts of a message as the box shows them (for the box itself and for tests).
    QString MakeCaption(long style) const;
    QString MakeMessageText(unsigned cls, int number, const QString& formatted) const;
    static unsigned TitleStringId(long style);

private:
    int _ErrBox(long style, unsigned cls, int number, const QString& text, const QVariantList& inserts);
    int _ErrOut(long style, unsigned cls, int number, const QString& formatted);
    int showOnGui(long style, const QString& caption, const QString& text, const QString& details);
    // The notice of an unattended run, shown without waiting (GUI thread).
    void showNotice(long style, const QString& caption, const QString& text, const QString& details);
    void prepare(
        CGErrBoxDialog& dialog, long style, const QString& caption, const QString& text, const QString& details) const;
    // True when an unattended run has said the notice already (it is then not said again).
    bool saidInRun(const QString& key);
    static int GetExceptionErrCode(const std::exception& e);
    static QString loadString(unsigned id);

    mutable QMutex m_mutex;
    QList<CClassObj> m_classes;
    unsigned m_appIconId = 0;
    QString m_title;
    QHash<Qt::HANDLE, QString> m_details; // per calling thread: the details belong to its next message
    QSet<QString> m_runNotices, m_lastRunNotices, m_openNotices; // notices of unattended runs
    std::atomic<CGErrBoxDialog*> m_dialog {nullptr}; // set on the GUI thread while a box is on screen
};
