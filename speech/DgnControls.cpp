/*
 * Loads the engine module and wraps its plain C functions in C++ objects. Module::open resolves
 * the functions, createObject makes an engine object with them, and Dispatch turns Arg lists into
 * DgnValue arrays and the answer into a Result. The control and speaker classes add dispatch ids
 * and argument types on top. A Dispatch shares the Module, so the library stays loaded as long as
 * objects made from it live. Calls run on the caller's thread, while events come back queued to
 * the control's thread. A control needs a successful Create before its engine methods are used;
 * until then object() throws.
 */
#include "speech/DgnControls.h"

#include "base/ComException.h"
#include "dictfile/DictationConversion.h"

#include <QCoreApplication>
#include <QMutex>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>

namespace dgn {

struct Module::Handle
{
    explicit Handle(const QString& path)
        : module(path)
    { }
    ConverterPlugins::Module module;
};

QString Module::path()
{
    return ConverterPlugins::PluginFolder() + u'/' + QLatin1String(ModulePath);
}

// Defined here because deleting the unique_ptr needs the complete Handle, which the header only
// declares.
Module::~Module() = default;

std::shared_ptr<Module> Module::open()
{
    // One load while objects of it live; a new look (and trust check) once they are all gone.
    static QMutex mutex;
    // Weak, so this cache does not keep the module loaded by itself. The mutex is held to the end
    // of the function, so two threads opening at once share one Module.
    static std::weak_ptr<Module> loaded;
    QMutexLocker lock(&mutex);
    if (auto live = loaded.lock()) return live;
    std::shared_ptr<Module> m(new Module);
    m->m_handle = std::make_unique<Handle>(path());
    const ConverterPlugins::Module& so = m->m_handle->module;
    if (!so.isLoaded()) return nullptr;
    auto version = reinterpret_cast<DgnAbiVersionFn>(so.symbol("dgn_abi_version"));
    m->create = reinterpret_cast<DgnCreateFn>(so.symbol("dgn_create"));
    m->release = reinterpret_cast<DgnReleaseFn>(so.symbol("dgn_release"));
    m->invoke = reinterpret_cast<DgnInvokeFn>(so.symbol("dgn_invoke"));
    m->freeText = reinterpret_cast<DgnFreeTextFn>(so.symbol("dgn_free_text"));
    m->advise = reinterpret_cast<DgnAdviseFn>(so.symbol("dgn_advise"));
    // The version function is tested for null before it is called. A module lacking one function
    // is refused whole, so later code calls the pointers without testing them. The cache is not
    // set on this path, and the next open() tries again.
    if (!version || version() != DGN_ABI_VERSION || !m->create || !m->release || !m->invoke || !m->freeText
        || !m->advise)
        return nullptr;
    loaded = m;
    return m;
}

Arg Arg::text(const QString& t)
{
    Arg a(DGN_TEXT, 0);
    a.m_text = t.toUtf8();
    return a;
}

Arg Arg::sink(const DgnTextSink* s)
{
    Arg a(DGN_SINK, 0);
    a.m_sink = s;
    return a;
}

Arg Arg::outI4(qint32* p)
{
    Arg a(DGN_OUT_I4, 0);
    a.m_out = p;
    return a;
}

Arg Arg::outI2(qint16* p)
{
    Arg a(DGN_OUT_I2, 0);
    a.m_out = p;
    return a;
}

// The text pointer leads into m_text, so the Arg must outlive the DgnValue made from it.
DgnValue Arg::value() const
{
    DgnValue v {};
    v.type = m_type;
    v.number = m_number;
    v.text = m_type == DGN_TEXT ? m_text.constData() : nullptr;
    v.sink = m_sink;
    v.out = m_out;
    return v;
}

Dispatch::Dispatch(std::shared_ptr<Module> module, DgnObject* object)
    : m_module(std::move(module))
    , m_object(object)
{ }

Dispatch::~Dispatch()
{
    // This body runs before m_module is dropped, so release is still loaded code even when this is
    // the last object of the module.
    if (m_object) m_module->release(m_object);
}

// Converts the arguments, calls the module and takes over its answer. The values point into args,
// which the caller's reference keeps alive until the call is over.
Result Dispatch::invoke(qint32 dispId, qint32 kind, const std::vector<Arg>& args)
{
    std::vector<DgnValue> values;
    values.reserve(args.size());
    for (const Arg& a : args) values.push_back(a.value());
    DgnValue answer {};
    const qint32 hr = m_module->invoke(m_object, dispId, kind, values.data(), qint32(values.size()), &answer);
    Result r;
    r.type = answer.type;
    r.number = answer.number;
    // The answer is taken over before hr is examined: text is copied and given back to the
    // module's own freeText, an object is wrapped in a Dispatch that releases it. A failing call
    // that also answered therefore leaks neither.
    if (answer.type == DGN_TEXT && answer.text) {
        r.text = QString::fromUtf8(answer.text);
        m_module->freeText(const_cast<char*>(answer.text));
    } else if (answer.type == DGN_OBJECT && answer.object) {
        r.object = std::make_shared<Dispatch>(m_module, answer.object);
    }
    // Only negative codes are failures; 0 and 1 both return the result.
    if (hr < 0) AfxThrowComException(hr);
    return r;
}

qint32 Dispatch::advise(DgnEventFn callback, void* context)
{
    return m_module->advise(m_object, callback, context);
}

std::unique_ptr<Dispatch> createObject(const char* classId, const char* interfaceId)
{
    std::shared_ptr<Module> module = Module::open();
    if (!module) AfxThrowComException(ComResult::Fail);
    DgnObject* object = nullptr;
    const qint32 hr = module->create(classId, interfaceId, &object);
    // A success code without an object is a failure too: hr 0 with a null object throws Fail,
    // because throwing 0 would report success.
    if (hr < 0 || !object) AfxThrowComException(hr < 0 ? hr : ComResult::Fail);
    return std::make_unique<Dispatch>(std::move(module), object);
}

} // namespace dgn

// ---- CDgnSpeakers ----

dgn::Dispatch& CDgnSpeakers::object()
{
    // A default-constructed collection, or one made from an answer that held no object, ends here
    // instead of dereferencing null.
    if (!m_object) AfxThrowComException(ComResult::Pointer);
    return *m_object;
}

QString CDgnSpeakers::Item(int index)
{
    return object().get(0, {dgn::Arg::i4(index)}).toString();
}

int CDgnSpeakers::GetCount()
{
    return object().get(1).number;
}

void CDgnSpeakers::Add(const QString& name)
{
    object().call(2, {dgn::Arg::text(name)});
}

// ---- CDgnControl ----

CDgnControl::CDgnControl(const char* classId)
    : m_classId(classId)
{ }

CDgnControl::~CDgnControl()
{
    DestroyWindow();
}

bool CDgnControl::Create(QObject* parent, int id)
{
    if (m_object) return true;
    try {
        m_object = dgn::createObject(m_classId);
    } catch (CComException* e) {
        e->Delete();
        return false;
    }
    // Events are handed to the GUI thread, so the control lives there. The owner keeps the object (it is
    // not made a Qt child of parent, which would own it a second time); parent only names the window.
    Q_UNUSED(parent);
    // Qt lets an object be moved only from the thread it lives in, so Create has to be called
    // there.
    if (QCoreApplication* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
    setObjectName(QString::number(id));
    // A handler set before creation was only stored; it is connected now that there is an object
    // to advise.
    if (m_handler) SetEventHandler(m_handler);
    return true;
}

// A second call does nothing, which the destructors rely on: for a CDgnEditDictation both its own
// and the base destructor come here. m_handler is kept, so a later Create connects it again.
void CDgnControl::DestroyWindow()
{
    if (!m_object) return;
    // Unadvised first: once this returns the module calls onEvent no more for this control.
    if (m_advised) m_object->advise(nullptr, nullptr);
    m_advised = false;
    m_object.reset();
}

void CDgnControl::SetEventHandler(std::function<void(int)> handler)
{
    m_handler = std::move(handler);
    if (!m_object) return;
    // Replacing one handler by another keeps the existing connection, since onEvent reads
    // m_handler at delivery. If advise fails, m_advised stays false and the next call tries again.
    if (m_handler && !m_advised) {
        m_advised = m_object->advise(&CDgnControl::onEvent, this) >= 0;
    } else if (!m_handler && m_advised) {
        m_object->advise(nullptr, nullptr);
        m_advised = false;
    }
}

void CDgnControl::onEvent(void* context, int32_t eventId)
{
    auto* self = static_cast<CDgnControl*>(context);
    // Queued even on the GUI thread: the module may be inside a call of ours.
    QMetaObject::invokeMethod(
        self,
        [self, eventId] {
            // Tested at delivery, because the handler may have been removed or the control
            // destroyed after the event was queued.
            if (self->m_handler && self->m_object) self->m_handler(eventId);
        },
        Qt::QueuedConnection);
}

dgn::Dispatch& CDgnControl::object()
{
    if (!m_object) AfxThrowComException(ComResult::Pointer);
    return *m_object;
}

// ---- CDgnEngine ----

CDgnEngine::CDgnEngine()
    : CDgnControl(dgn::EngineClass)
{ }

void CDgnEngine::SpeakerOpen()
{
    object().call(1, {dgn::Arg::i4(1)});
}

void CDgnEngine::SpeakerClose(bool save)
{
    object().call(2, {dgn::Arg::boolean(save)});
}

CDgnSpeakers CDgnEngine::GetSpeakers()
{
    return CDgnSpeakers(object().get(3).object);
}

QString CDgnEngine::GetSpeaker()
{
    return object().get(4).toString();
}

void CDgnEngine::SetSpeaker(const QString& speaker)
{
    // Same dispatch id as GetSpeaker; only the kind, put instead of get, tells them apart.
    object().put(4, dgn::Arg::text(speaker));
}

void CDgnEngine::SpeakerSave()
{
    object().call(7);
}

void CDgnEngine::GetVersion(qint16* major, qint16* minor, qint16* build)
{
    // The module receives the bare addresses, so all three must stay valid until the call returns.
    object().call(22, {dgn::Arg::outI2(major), dgn::Arg::outI2(minor), dgn::Arg::outI2(build)});
}

bool CDgnEngine::GetSpeakerChanged()
{
    return object().get(27).toBool();
}

QString CDgnEngine::GetUserDirectory()
{
    return object().get(210).toString();
}

CDgnSpeakers CDgnEngine::GetSpeakersOfDirectory(const QString& directory)
{
    return CDgnSpeakers(object().get(211, {dgn::Arg::text(directory)}).object);
}

void CDgnEngine::SpeakerUnload()
{
    object().call(212);
}

dgn::Result CDgnEngine::GetUserOption(qint32 index)
{
    return object().get(221, {dgn::Arg::i4(index)});
}

QString CDgnEngine::GetDragonUserDirectory()
{
    return object().get(223).toString();
}

// ---- CDgnEditDictation ----

// The text control as the module sees it. Text from the module's threads reaches the control by queued
// calls, in the order sent and before any event sent after it.
class CDgnEditDictation::TextSink
{
public:
    explicit TextSink(QTextEdit* edit)
        : m_edit(edit)
    {
        // The module calls plain functions, so context brings this object back to them. The sink
        // must keep its address while it is attached, which is why it lives on the heap.
        m_sink.context = this;
        m_sink.setText = &TextSink::setText;
        m_sink.insertText = &TextSink::insertText;
        m_sink.getSelection = &TextSink::getSelection;
    }
    const DgnTextSink* sink() const { return &m_sink; }

private:
    // m_guard belongs to the thread that built the sink, so Attach has to run on the GUI thread.
    // Calls still queued when the sink is destroyed are dropped together with m_guard.
    template<class Fn> void onGui(Fn fn)
    {
        if (QThread::currentThread() == m_guard.thread())
            fn();
        else
            QMetaObject::invokeMethod(&m_guard, fn, Qt::QueuedConnection);
    }
    static void setText(void* context, const char* text)
    {
        auto* self = static_cast<TextSink*>(context);
        // The text is converted during the callback, so the queued call does not depend on the
        // module's buffer. The QPointer copy turns null if the edit is deleted in the meantime.
        self->onGui([edit = self->m_edit, t = QString::fromUtf8(text)] {
            if (edit) edit->setPlainText(t);
        });
    }
    static void insertText(void* context, const char* text)
    {
        auto* self = static_cast<TextSink*>(context);
        self->onGui([edit = self->m_edit, t = QString::fromUtf8(text)] {
            if (!edit) return;
            // A cursor of its own appends at the end of the document, wherever the user's caret
            // stands.
            QTextCursor cursor(edit->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(t);
        });
    }
    static void getSelection(void* context, int32_t* start, int32_t* length)
    {
        auto* self = static_cast<TextSink*>(context);
        *start = 0;
        *length = 0;
        // The caller needs the answer at once, so this cannot be queued; from another thread, or
        // without an edit, it stays 0 and 0. A selection from 5 to 9 gives start 5 and length 4.
        if (QThread::currentThread() != self->m_guard.thread() || !self->m_edit) return;
        const QTextCursor cursor = self->m_edit->textCursor();
        *start = cursor.selectionStart();
        *length = cursor.selectionEnd() - cursor.selectionStart();
    }

    QObject m_guard;
    QPointer<QTextEdit> m_edit;
    DgnTextSink m_sink {};
};

CDgnEditDictation::CDgnEditDictation()
    : CDgnControl(dgn::EditDictationClass)
{ }

CDgnEditDictation::~CDgnEditDictation()
{
    // The module lets go of the sink with the object.
    DestroyWindow();
}

void CDgnEditDictation::Attach(QTextEdit* text)
{
    auto sink = std::make_unique<TextSink>(text);
    object().call(1, {dgn::Arg::sink(sink->sink()), dgn::Arg::i4(0)});
    // Stored only after the call succeeded. A sink attached earlier lives until the module has
    // been given the new one, and if the call throws, the earlier one stays in place.
    m_sink = std::move(sink);
}

void CDgnEditDictation::Detach()
{
    object().call(3);
    // Freed after the call: if that throws, the sink stays alive for a module that may still hold
    // it.
    m_sink.reset();
}

void CDgnEditDictation::Correction()
{
    object().call(6, {dgn::Arg::i4(0)});
}

void CDgnEditDictation::SetTranscribeMode(bool on)
{
    object().put(7, dgn::Arg::boolean(on));
}

void CDgnEditDictation::Play(qint32 start, qint32 length)
{
    object().call(10, {dgn::Arg::i4(start), dgn::Arg::i4(length)});
}

void CDgnEditDictation::StopPlayback()
{
    object().call(11);
}

bool CDgnEditDictation::IsTranscribing()
{
    return object().get(100).toBool();
}

void CDgnEditDictation::Transcribe(const QString& wav)
{
    object().call(101, {dgn::Arg::text(wav)});
}

void CDgnEditDictation::StopTranscription()
{
    object().call(102);
}

void CDgnEditDictation::GetSelection(qint32* start, qint32* length)
{
    object().call(105, {dgn::Arg::outI4(start), dgn::Arg::outI4(length)});
}

CDgnMicBtn::CDgnMicBtn()
    : CDgnControl(dgn::MicButtonClass)
{ }
