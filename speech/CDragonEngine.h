#pragma once
// The suite's handle on the desktop speech engine: the engine control hidden in a window, its version,
// its user directories and the speakers in them; opening, saving and closing a speaker. Engine failures
// show as false, empty texts or version -1, never as messages (save asks 10340 only).
#include "speech/DgnControls.h"

#include <QString>

#include <memory>

class CDragonEngine
{
public:
    // The user-directory kind stored with a user's engine user name.
    enum UserDir { UserDirDefault = 0, UserDirEngine = 1, UserDirLocal = 2, UserDirShared = 3, UserDirNone = 4 };
    static constexpr int ChildIdDefault = -1;

    CDragonEngine(QObject* parent, int id);
    virtual ~CDragonEngine();
    CDragonEngine(const CDragonEngine&) = delete;
    CDragonEngine& operator=(const CDragonEngine&) = delete;

    bool HasControl() const { return m_engine != nullptr; }
    CDgnEngine* Control() const { return m_engine.get(); }

    // The cached major version; with query, asks the engine once more while it is unknown. -1 when unknown.
    qint16 GetMajorVersion(bool query = true);
    // The three version numbers as %1, %2, %3 of the format (default "%1!d!.%2!d!.%3!d!"); empty when the
    // engine gives none.
    QString GetVersionText(const QString& format = QString());
    // The engine's user options: index 0, and index 5 into second. False below version 8 or on failure.
    bool GetUserOptions(bool* second = nullptr);
    QString GetUserDirectory(UserDir kind);
    // These two let the engine's CComException* pass to the caller.
    CDgnSpeakers GetSpeakers(UserDir kind);
    CDgnSpeakers GetSpeakersOfDirectory(const QString& directory);
    bool HasSpeaker(const QString& name, const QString& directory);
    bool OpenSpeaker(const QString& user, UserDir kind);
    bool LoadSpeaker(const QString& directory, const QString& name);
    void CloseSpeaker();
    bool SaveSpeaker(bool ask);
    QString GetOpenSpeaker();
    bool IsSpeakerOpen() const { return m_speakerOpen; }

private:
    std::unique_ptr<CDgnEngine> m_engine;
    qint16 m_version = -1;
    bool m_speakerOpen = false;
};

// The availability test: bit 1 an engine of version 7 or later, bit 0x100 the dictation edit's class with
// its interface. Each bit is tested once per process, under a lock; answers found & requested.
unsigned TestDragonComponents(unsigned requested);
