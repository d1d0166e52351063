#pragma once
// The binding of the card-access module of remote sessions. One object loads the module ("HalMMC.so"
// for Citrix, "HalMMC_TS.so" for Remote Desktop) from the program's lib folder, checks its table, and
// serves it to the application base (IMmcRedirect, MmcFunctionTable), to the dictation header
// (IMmcHeaderImage) and to the card classes (profile strings, finding, drives, eject, client drive).
// The process uses one object (Process()), installed by InstallProcessBinding(); tests make their own.
#include "base/MmcRedirect.h"
#include "cards/HalMmcAbi.h"
#include "dictfile/IMmcHeaderImage.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CMmcBinding : public IMmcRedirect, public MmcFunctionTable, public IMmcHeaderImage
{
public:
    // Session protocol: 0 console, 1 Citrix (ICA), 2 Remote Desktop (RDP), -1 unknown.
    using ProtocolFn = std::function<short()>;
    struct Options
    {
        QString libFolder; // empty: the program's lib folder
        ProtocolFn protocol; // empty: the connection kind the application base decides
    };

    CMmcBinding();
    explicit CMmcBinding(Options options);
    ~CMmcBinding() override; // unloads the module (finish, then close)
    CMmcBinding(const CMmcBinding&) = delete;
    CMmcBinding& operator=(const CMmcBinding&) = delete;

    // The process's binding; destroyed (and the module freed) when the process ends.
    static CMmcBinding& Process();

    short GetSessionProtocol() const;
    // The registry switch for redirected audio of the session's protocol ("CitrixAudio", "WTSAudio").
    bool IsAudioRedirected() const;
    // The module file the protocol asks for; empty for a console or an unknown session.
    QString ModulePath() const;
    bool LoadDll();
    bool UnloadDll();
    bool IsLoaded() const { return m_loaded.load(); }
    unsigned FeatureBits() const { return m_features.load(); }

    // IMmcRedirect. The first call decides once whether the module is loaded.
    bool IsActive(int features) override;
    bool IsOnClientDrive(const QString& path) override;
    MmcFunctionTable* Table() override { return this; }

    // MmcFunctionTable over the module's positions. Paths are client-drive paths.
    void* OpenFile(const QString& path, const char* mode) override;
    void CloseFile(void* handle) override;
    long ReadBlock(void* handle, QByteArray& buffer) override;
    long WriteBlock(void* handle, long count, const char* buffer) override;
    bool DeleteFile(const QString& path) override;
    bool FileExists(const QString& path, int flag) override;
    int Access(const QString& path, int mode) override;
    long GetFileAttributes(const QString& path) override;
    bool SetFileAttributes(const QString& path, unsigned attributes) override;
    bool GetDiskFreeSpace(const QString& root, unsigned long& sectorsPerCluster, unsigned long& bytesPerSector,
        unsigned long& freeClusters, unsigned long& totalClusters) override;

    // IMmcHeaderImage (positions 7 and 52).
    void ReadHeaderImage(const QString& path, uint8_t* image) override;
    void WriteHeaderImage(const QString& path, const uint8_t* image) override;

    // The further positions, for the card classes. Each answers as if nothing were there when the
    // module is not loaded.
    QString GetProfileString(
        const QString& section, const QString& key, const QString& defaultValue, int size, const QString& iniPath);
    void* FindFirst(const QString& pattern, HlFindData* data, int* error);
    bool FindNext(void* search, HlFindData* data);
    void FindClose(void* search);
    unsigned DriveType(const QString& root);
    unsigned LogicalDrives();
    bool Eject();
    QChar ClientDriveLetter(); // null when the module serves no drive
    QString ClientDriveRoot(); // "E:/", empty when none
    void SetClientDrive(QChar letter); // null clears
    int Query(int code, uint32_t* out);
    int Command(int code, void* block);
    uint32_t WaveOutCaps(uint32_t device, HlWaveOutCaps* caps);
    uint32_t WaveInCaps(uint32_t device, HlWaveInCaps* caps);

    // The position when the module is loaded and the position lies in its table; else null.
    template<class Fn> Fn Position(int index) const
    {
        if (!m_loaded.load() || index < 0 || index >= m_count) return nullptr;
        return reinterpret_cast<Fn>(m_table[size_t(index)]);
    }

private:
    bool loadLocked();
    void reportMissingOnce();

    Options m_options;
    mutable QMutex m_mutex; // load and unload
    std::once_flag m_tested;
    std::atomic<bool> m_loaded {false};
    std::atomic<unsigned> m_features {0};
    void* m_handle = nullptr;
    int m_count = 0;
    std::array<HlProc, HL_TABLE_SIZE> m_table {};
    std::atomic<bool> m_reported {false};
};

namespace MmcRedirect {
// Installs the process's binding as the card-access route of the application base and the header
// hand-over of the dictation files. Called by the card container.
void InstallProcessBinding();
} // namespace MmcRedirect
