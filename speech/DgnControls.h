#pragma once
// The speech engine's automation controls, reached through the engine module (speech/DgnEngineAbi.h):
// the engine, the dictation edit and the microphone button, each created by class id as a hidden child
// object of its parent window, and the speaker collections the engine hands out. Every call may throw
// CComException (by pointer, ended with Delete()); callers catch it.
//
// Events arrive on any thread of the module and are handed to the GUI thread by queued calls; a control
// that goes unadvises first, so no event reaches it, or its owner, afterwards.
#include "speech/DgnEngineAbi.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTextEdit;

namespace dgn {

// The loaded module: shared by every object made from it, so it stays loaded while one lives.
class Module
{
public:
    // The module of the plug-in folder; null when it is missing, not trusted or not of this interface.
    static std::shared_ptr<Module> open();
    // Where the module must lie.
    static QString path();
    ~Module();

    DgnCreateFn create = nullptr;
    DgnReleaseFn release = nullptr;
    DgnInvokeFn invoke = nullptr;
    DgnFreeTextFn freeText = nullptr;
    DgnAdviseFn advise = nullptr;

private:
    Module() = default;
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};

// One argument of a call; texts are kept alive by the value.
class Arg
{
public:
    static Arg i4(qint32 n) { return Arg(DGN_I4, n); }
    static Arg i2(qint16 n) { return Arg(DGN_I2, n); }
    static Arg boolean(bool b) { return Arg(DGN_BOOL, b ? 1 : 0); }
    static Arg text(const QString& t);
    static Arg sink(const DgnTextSink* s);
    static Arg outI4(qint32* p);
    static Arg outI2(qint16* p);
    DgnValue value() const;

private:
    Arg(int type, qint32 n)
        : m_type(type)
        , m_number(n)
    { }
    int m_type;
    qint32 m_number = 0;
    QByteArray m_text;
    const DgnTextSink* m_sink = nullptr;
    void* m_out = nullptr;
};

class Dispatch;

// The answer of a call.
struct Result
{
    int type = DGN_EMPTY;
    qint32 number = 0;
    QString text;
    std::shared_ptr<Dispatch> object;
    bool toBool() const { return type == DGN_TEXT ? !text.isEmpty() : number != 0; }
    QString toString() const
    {
        return type == DGN_TEXT ? text : (type == DGN_EMPTY ? QString() : QString::number(number));
    }
};

// One object of the module.
class Dispatch
{
public:
    Dispatch(std::shared_ptr<Module> module, DgnObject* object);
    ~Dispatch();
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

    // Throws CComException* on a failure code.
    Result invoke(qint32 dispId, qint32 kind, const std::vector<Arg>& args = {});
    Result get(qint32 dispId, const std::vector<Arg>& args = {}) { return invoke(dispId, DGN_GET, args); }
    void put(qint32 dispId, const Arg& value) { invoke(dispId, DGN_PUT, {value}); }
    Result call(qint32 dispId, const std::vector<Arg>& args = {}) { return invoke(dispId, DGN_METHOD, args); }
    qint32 advise(DgnEventFn callback, void* context);
    const std::shared_ptr<Module>& module() const { return m_module; }

private:
    std::shared_ptr<Module> m_module;
    DgnObject* m_object;
};

// Creates an object of the class (with the interface, when given); throws CComException* when the module
// is absent or refuses.
std::unique_ptr<Dispatch> createObject(const char* classId, const char* interfaceId = nullptr);

} // namespace dgn

// A speaker collection of the engine (1-based items).
class CDgnSpeakers
{
public:
    CDgnSpeakers() = default;
    explicit CDgnSpeakers(std::shared_ptr<dgn::Dispatch> object)
        : m_object(std::move(object))
    { }
    bool IsValid() const { return m_object != nullptr; }
    QString Item(int index);
    int GetCount();
    void Add(const QString& name);

private:
    dgn::Dispatch& object();
    std::shared_ptr<dgn::Dispatch> m_object;
};

// The common part of the three controls: creation by class id, the hidden object in its parent window,
// and the event handler.
class CDgnControl : public QObject
{
    Q_OBJECT
public:
    ~CDgnControl() override;

    // Creates the control with its class id as child id of parent; false when the module refuses.
    bool Create(QObject* parent, int id);
    // Non-null while the control exists.
    QObject* GetSafeHwnd() { return m_object ? this : nullptr; }
    void DestroyWindow();
    // Events of the control, called on the GUI thread with the event's dispatch id; null stops them.
    void SetEventHandler(std::function<void(int)> handler);

protected:
    explicit CDgnControl(const char* classId);
    dgn::Dispatch& object();

private:
    static void onEvent(void* context, int32_t eventId);
    const char* m_classId;
    std::unique_ptr<dgn::Dispatch> m_object;
    std::function<void(int)> m_handler;
    bool m_advised = false;
};

class CDgnEngine : public CDgnControl
{
    Q_OBJECT
public:
    enum Event { SpeakerChanged = 1, TopicChanged = 2, SpeakerClosing = 10 };
    CDgnEngine();

    void SpeakerOpen(); // 1, a VARIANT holding the 4-byte 1
    void SpeakerClose(bool save); // 2
    CDgnSpeakers GetSpeakers(); // 3 (below version 8)
    QString GetSpeaker(); // 4
    void SetSpeaker(const QString& speaker);
    void SpeakerSave(); // 7
    void GetVersion(qint16* major, qint16* minor, qint16* build); // 22
    bool GetSpeakerChanged(); // 27
    QString GetUserDirectory(); // 210: kind 0, the default directory
    CDgnSpeakers GetSpeakersOfDirectory(const QString& directory); // 211
    void SpeakerUnload(); // 212
    dgn::Result GetUserOption(qint32 index); // 221
    QString GetDragonUserDirectory(); // 223: kind 1
};

class CDgnEditDictation : public CDgnControl
{
    Q_OBJECT
public:
    enum Event {
        TextChanged = 1,
        TextSelChanged = 2,
        PlaybackBeginning = 3,
        PlaybackStopped = 4,
        PlaybackNowPlaying = 5,
        TranscriptionStopped = 7,
        RecognitionStarting = 8,
    };
    CDgnEditDictation();
    ~CDgnEditDictation() override;

    // 1: the text control the dictation fills (a text sink over it) and a VARIANT holding 0.
    void Attach(QTextEdit* text);
    void Detach(); // 3
    void Correction(); // 6, a VARIANT holding 0
    void SetTranscribeMode(bool on); // 7
    void Play(qint32 start, qint32 length); // 10
    void StopPlayback(); // 11
    bool IsTranscribing(); // 100
    void Transcribe(const QString& wav); // 101
    void StopTranscription(); // 102
    void GetSelection(qint32* start, qint32* length); // 105

private:
    class TextSink;
    std::unique_ptr<TextSink> m_sink;
};

class CDgnMicBtn : public CDgnControl
{
    Q_OBJECT
public:
    CDgnMicBtn();
};
