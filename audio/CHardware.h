#pragma once
// Dictation hardware on a serial port (a microphone or control unit): opens the port raw at 1200 8N1, runs
// the line start sequence on DTR and RTS, reads the port on a thread of its own and hands every byte to
// the button-code object it derives from, sends one-byte commands and waits for their answers, and keeps
// the device's id text ("rec" or "typ") in the shared block "CHalvornHardwareSharedMem", so another
// process learns it without opening the port.
//
// Port names: "COM1" to "COM10" map to devices by the table of DevicePath; a name beginning with "/" is
// the device itself. Bytes from the device are outside data: frames are cut at 255 bytes, codes without a
// meaning only reach the raw event.
#include "audio/CHardwareBase.h"
#include "base/CSharedMemory.h"
#include "platform/LockFile.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

class CHardware : public CHardwareBase
{
    Q_OBJECT

public:
    static constexpr const char* kSharedName = "CHalvornHardwareSharedMem";
    static constexpr unsigned kSharedSize = 255;
    static constexpr int kMaxFrame = 255;

    // How long the object waits; the defaults are the device's. Tests lengthen the answer waits for a
    // device played by a thread of theirs, or shorten them where nothing answers.
    struct Timing
    {
        int byteAnswerMs = 100;
        int stringAnswerMs = 1000;
        int writeMs = 1000;
    };

    explicit CHardware(QObject* caller = nullptr);
    ~CHardware() override;

    // 0 success, -1 the port cannot be opened, -2 it cannot be set up, -70 the reader cannot start.
    int Init(const QString& port, QObject* caller, unsigned char code);
    void Exit() override;
    bool IsRunning() const { return m_running.load(); }
    bool IsInitializing() const { return m_initializing.load(); }

    bool Send(const char* data, unsigned long length);
    bool Send(char c);
    bool Send(const QByteArray& bytes);

    // Sends the code (0 sends nothing) and returns the next byte that passes the filter, or 0.
    unsigned char ReceiveChar(Hardware::tagMICSTAT code, bool hold);
    // Sends the code and returns the text of the next string frame, or an empty text.
    QString ReceiveString(Hardware::tagMICSTAT code, bool hold);
    QString GetLastReceivedString() const;

    unsigned char BeginRecord();
    unsigned char EndRecord();
    unsigned char UnMute(unsigned mode);
    unsigned char Mute(unsigned mode);

    QString ID(bool ask, bool hold);
    bool IsRecHardware(bool ask, bool hold);
    // The id of the hardware on a port: from the shared block while a live holder keeps it, else by
    // opening the port for the question.
    static QString ID(const QString& port);
    static bool IsRecHardware(const QString& port);

    void SetTiming(const Timing& timing);

    // The device of a port name: COM1-COM4 /dev/ttyS0-3, COM5-COM8 /dev/ttyUSB0-3, COM9 and COM10
    // /dev/ttyACM0-1 (any case); a name beginning with "/" as it is; empty for anything else.
    static QString DevicePath(const QString& port);
    // The id text of a shared block: at most its first size bytes, up to the first zero.
    static QString IdFromBlock(const unsigned char* block, std::size_t size);
    // The lock file that the holder of the hardware keeps beside the shared block.
    static QString HolderLockPath();

protected:
    void OnReceiveChar(unsigned char c) override;
    bool IsMicStatDisabled() const override { return m_hold.load() > 0; }

private:
    class Hold;
    int InitSerIo(const QString& port);
    void Run();
    void closePort();
    void wake();
    QString _SetHWString(const QString& text);
    QString receiveStringLocked(Hardware::tagMICSTAT code);
    unsigned char receiveCharLocked(Hardware::tagMICSTAT code);
    QString idLocked(bool ask);
    void joinReader();

    std::atomic<bool> m_running {false};
    std::atomic<bool> m_initializing {false};
    std::atomic<int> m_hold {0};
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_fd {-1};
    int m_wakeFd = -1;
    std::thread m_reader;

    // Received data, under the base's state mutex.
    QString m_lastString;
    bool m_inString = false;
    quint64 m_byteCount = 0;
    quint64 m_stringCount = 0;
    // The answer of the running exchange: the first byte or frame after its command was sent.
    bool m_awaitByte = false;
    bool m_awaitString = false;
    unsigned char m_answerByte = 0;
    QString m_answerString;
    QString m_id;
    std::condition_variable_any m_received;

    std::mutex m_exchange; // one command exchange at a time
    std::mutex m_write;
    Timing m_timing;
    CSharedMemory m_shared;
    platform::LockFile m_holder;
};
