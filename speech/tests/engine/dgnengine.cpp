// The speech engine module of the tests: the module interface of speech/DgnEngineAbi.h over PocketSphinx.
//
// Set up by the test through the folder in DGNTEST_HOME, read when an object is made:
//   engine.ini   key=value lines: version ("9 0 100"), dir0 dir1 dir2 dir3 (the user directories of
//                kinds 0 to 3), speakers (the speaker folder of engines below version 8), option0 and
//                option5 (0/1), changes (0/1: the open speaker has unsaved changes), hold (0/1: a
//                transcription waits for its stop), fail (dispatch ids, separated by commas, that fail),
//                wip (the decoder's word insertion penalty; 1e-3, low enough that a codec's noise between
//                words is not taken for a word).
//   calls.log    written here: one line "<object> <dispid> [args]" per call.
// A speaker is a folder holding a JSGF grammar ("*.gram"); a transcription decodes the WAV with it on a
// thread of its own and raises the events from that thread. dgntest_raise raises an event from a thread
// as the engine would on its own.
#include "speech/DgnEngineAbi.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// COM-style result codes: 0 means success. The literals do not fit a signed 32-bit integer, hence
// the casts, and as int32_t they come out negative.
constexpr int32_t E_FAIL = int32_t(0x80004005u);
constexpr int32_t E_NOTIMPL = int32_t(0x80004001u);
constexpr int32_t E_INVALIDARG = int32_t(0x80070057u);
constexpr int32_t E_NOINTERFACE = int32_t(0x80004002u);

std::string home()
{
    const char* h = std::getenv("DGNTEST_HOME");
    return h ? h : "";
}

// A missing file gives an empty map. Lines without '=' are skipped, the split is at the first '='
// (so "dir0=/a=b" gives "/a=b"), nothing is trimmed, and a repeated key keeps its last value.
std::map<std::string, std::string> readConfig()
{
    std::map<std::string, std::string> config;
    std::ifstream in(home() + "/engine.ini");
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) config[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return config;
}

// Calls arrive on several threads; the lock keeps each line whole. The file is opened for
// appending and closed again within the call, so a line can be read back as soon as the call has
// returned.
std::mutex g_logMutex;
void logCall(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::ofstream out(home() + "/calls.log", std::ios::app);
    out << line << '\n';
}

bool isDir(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns an empty string when the folder cannot be opened or holds no grammar, which callers take
// as "not a speaker". A file named just ".gram" does not count. With several grammars the first
// one readdir delivers is taken, and that order is not defined.
std::string grammarOf(const std::string& folder)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".gram") == 0) {
            found = folder + "/" + name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// The speakers of a directory: its sub-folders that hold a grammar, by name.
std::vector<std::string> speakersIn(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (isDir(dir + "/" + name) && !grammarOf(dir + "/" + name).empty()) names.push_back(name);
    }
    ::closedir(d);
    // readdir has no defined order; sorting keeps the indexes into the resulting collection stable
    // from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// The speaker open in the engine, shared by every object of the module.
std::mutex g_speakerMutex;
// Empty means no speaker is open. Engine sets and clears it, and EditDictation looks up its
// grammar here when a transcription starts; both hold g_speakerMutex.
std::string g_loadedSpeaker; // folder

// Allocated with malloc because the receiver gives the text back through dgn_free_text, which
// calls free; new[] would not match.
char* dupText(const std::string& s)
{
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// A null result means the caller wants no value, so nothing is allocated that nobody could free.
void setText(DgnValue* result, const std::string& s)
{
    if (!result) return;
    result->type = DGN_TEXT;
    result->text = dupText(s);
}

void setNumber(DgnValue* result, int type, int32_t n)
{
    if (!result) return;
    result->type = type;
    result->number = n;
}

struct WavData
{
    std::vector<int16_t> samples; // 16 kHz mono
};

// Assembles the little-endian bytes by hand, so neither alignment nor the host's byte order
// matters: 80 3E 00 00 gives 0x3E80, which is 16000.
uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A 16-bit PCM WAV, mono or the first channel, brought to 16 kHz.
bool readWav(const std::string& path, WavData& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    int channels = 0, bits = 0;
    uint32_t rate = 0;
    size_t at = 12;
    const unsigned char* data = nullptr;
    size_t dataBytes = 0;
    while (at + 8 <= b.size()) {
        const uint32_t size = le32(&b[at + 4]);
        const unsigned char* body = &b[at + 8];
        // Cut to what the file really holds, so a data chunk whose header claims more than is
        // there is read up to the end of the file.
        const size_t avail = std::min<size_t>(size, b.size() - at - 8);
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && avail >= 16) {
            channels = body[2] | body[3] << 8;
            rate = le32(body + 4);
            bits = body[14] | body[15] << 8;
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            data = body;
            dataBytes = avail;
        }
        at += 8 + size + (size & 1);
    }
    if (!data || channels < 1 || bits != 16 || rate == 0) return false;
    // A frame is one sample per channel: 4000 bytes of stereo make 4000 / (2 * 2) = 1000 frames. A
    // trailing partial frame is dropped.
    const size_t frames = dataBytes / (2 * channels);
    std::vector<int16_t> in16(frames);
    // The stride of 2 * channels bytes lands on the first channel of each frame; the other
    // channels are skipped, not mixed in.
    for (size_t i = 0; i < frames; ++i) in16[i] = int16_t(data[2 * channels * i] | data[2 * channels * i + 1] << 8);
    if (rate == 16000) {
        out.samples = std::move(in16);
        return true;
    }
    // Source frames per output sample. At 8000 Hz the step is 0.5, so 1000 frames become 2000
    // samples; at 48000 Hz it is 3.0 and they become 333.
    const double step = double(rate) / 16000.0;
    const size_t n = size_t(double(frames) / step);
    out.samples.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // Linear interpolation between the two neighbouring frames. With step 0.5 and i = 3, pos
        // is 1.5, so k is 1, f is 0.5 and the sample is the midpoint of frames 1 and 2. Past the
        // end, the last frame is repeated. With no frames n is 0, so frames - 1 is not evaluated
        // here.
        const double pos = double(i) * step;
        const size_t k = size_t(pos);
        const double f = pos - double(k);
        const double a = in16[std::min(k, frames - 1)], c = in16[std::min(k + 1, frames - 1)];
        out.samples[i] = int16_t(a + (c - a) * f);
    }
    return true;
}

struct Object;
std::mutex g_objectsMutex;
// The live objects, so that dgntest_raise can find them. registerObject adds and dgn_release
// removes, both under g_objectsMutex.
std::set<Object*> g_objects;

// What stands behind a DgnObject handle. The exported functions cast the handle back to Object*
// and go through its virtual methods, so a handle must be made from an Object* and not from a
// pointer to a derived type.
struct Object
{
    virtual ~Object() = default;
    virtual int32_t invoke(int32_t id, int32_t kind, const DgnValue* args, int32_t n, DgnValue* result) = 0;
    virtual const char* name() const = 0;
    // Called by dgn_release before the delete, while the derived object is still whole. An object
    // with threads must end them here, since they use its members and a std::thread destroyed
    // while joinable terminates the process.
    virtual void shutdown() { }

    // Looked up with operator[], so a missing key reads as an empty string but is also inserted. A
    // lookup is therefore a write, and two threads must not do it at the same time.
    std::map<std::string, std::string> config = readConfig();
    std::set<int> failing;

    // "1,101" makes dispatch ids 1 and 101 fail. The constructors of Engine and EditDictation call
    // this; in the other types the set stays empty.
    void readFailing()
    {
        std::stringstream list(config["fail"]);
        std::string item;
        while (std::getline(list, item, ','))
            if (!item.empty()) failing.insert(std::atoi(item.c_str()));
    }

    // The callback is called under this lock, so advise can promise that no call runs after it.
    std::mutex callbackMutex;
    DgnEventFn callback = nullptr;
    void* context = nullptr;

    // Runs the callback on the calling thread with callbackMutex held. The mutex is not recursive,
    // so a callback must not call dgn_advise on the same object.
    void raise(int32_t eventId)
    {
        std::lock_guard<std::mutex> lock(callbackMutex);
        if (callback) callback(context, eventId);
    }
};

// A list of names handed out by Engine: id 0 fetches an item, 1 gives the count, 2 appends a text.
// Items count from 1, so index 1 is items[0], and index 0 or one past the count is refused.
struct Collection : Object
{
    std::vector<std::string> items;
    const char* name() const override { return "collection"; }
    int32_t invoke(int32_t id, int32_t, const DgnValue* args, int32_t n, DgnValue* result) override
    {
        switch (id) {
        case 0: {
            if (n < 1) return E_INVALIDARG;
            const int i = args[0].number;
            if (i < 1 || size_t(i) > items.size()) return E_INVALIDARG;
            setText(result, items[size_t(i) - 1]);
            return 0;
        }
        case 1: setNumber(result, DGN_I4, int32_t(items.size())); return 0;
        case 2:
            if (n < 1 || args[0].type != DGN_TEXT) return E_INVALIDARG;
            items.push_back(args[0].text);
            return 0;
        default: return E_NOTIMPL;
        }
    }
};

DgnValue objectValue(Object* o)
{
    DgnValue v {};
    v.type = DGN_OBJECT;
    v.object = reinterpret_cast<DgnObject*>(o);
    return v;
}

void registerObject(Object* o)
{
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    g_objects.insert(o);
}

struct Engine : Object
{
    std::string speaker; // property 4
    // The first number stays -1 when no version is configured, which counts as below 8 when a
    // speaker is opened. "9 0 100" fills in 9, 0 and 100.
    int version[3] = {-1, 0, 0};
    Engine()
    {
        readFailing();
        std::stringstream v(config["version"]);
        v >> version[0] >> version[1] >> version[2];
    }
    const char* name() const override { return "engine"; }
    std::string dir(int kind) { return config["dir" + std::to_string(kind)]; }

    // The collection gets its own copy of the names and stays registered until the caller releases
    // it with dgn_release.
    int32_t collectionOf(const std::vector<std::string>& names, DgnValue* result)
    {
        auto* c = new Collection;
        c->items = names;
        registerObject(c);
        if (result) *result = objectValue(c);
        return 0;
    }

    int32_t invoke(int32_t id, int32_t kind, const DgnValue* args, int32_t n, DgnValue* result) override
    {
        std::string line = std::string("engine ") + std::to_string(id);
        for (int i = 0; i < n; ++i)
            if (args[i].type == DGN_TEXT) line += std::string(" ") + args[i].text;
        // Logged before the check for configured failures, so a call that is made to fail still
        // shows up in calls.log. Setting the speaker to Ann gives "engine 4 Ann".
        logCall(line);
        if (failing.count(id)) return E_FAIL;
        switch (id) {
        case 1: { // open the speaker named by 4
            // Below version 8 the speaker is a name inside the speakers folder: "Ann" under "/s"
            // gives "/s/Ann". From 8 on the speaker text is itself the folder path. If the folder
            // holds no grammar the call fails and the speaker opened before stays open.
            std::string folder = version[0] < 8 ? config["speakers"] + "/" + speaker : speaker;
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            if (speaker.empty() || grammarOf(folder).empty()) return E_FAIL;
            std::lock_guard<std::mutex> lock(g_speakerMutex);
            g_loadedSpeaker = folder;
            return 0;
        }
        // Both ids close the speaker for all objects of the module. 212 also forgets the name, so
        // id 1 fails until property 4 is set again.
        case 2:
        case 212: {
            std::lock_guard<std::mutex> lock(g_speakerMutex);
            g_loadedSpeaker.clear();
            if (id == 212) speaker.clear();
            return 0;
        }
        case 3: return collectionOf(speakersIn(config["speakers"]), result);
        case 4:
            if (kind == DGN_PUT) {
                // On a put the new value is the last argument.
                if (n < 1 || args[n - 1].type != DGN_TEXT) return E_INVALIDARG;
                speaker = args[n - 1].text;
                return 0;
            }
            setText(result, speaker);
            return 0;
        case 7: return 0;
        // Writes the three version numbers through the caller's pointers. An argument of another
        // type or with a null pointer is passed over, and the call still succeeds.
        case 22:
            if (n < 3) return E_INVALIDARG;
            for (int i = 0; i < 3; ++i)
                if (args[i].type == DGN_OUT_I2 && args[i].out)
                    *static_cast<int16_t*>(args[i].out) = int16_t(version[i]);
            return 0;
        case 27: setNumber(result, DGN_BOOL, config["changes"] == "1"); return 0;
        case 210: setText(result, dir(0)); return 0;
        // Lists the speakers of the folder given as text, or those of dir0 when no text is passed.
        case 211: {
            const std::string d = n >= 1 && args[0].type == DGN_TEXT ? args[0].text : dir(0);
            return collectionOf(speakersIn(d), result);
        }
        // Indexes 0 and 5 are the switches option0 and option5. Indexes 1 and 2 are folders,
        // shifted by one: 1 gives dir2 and 2 gives dir3. A missing index becomes -1 and is
        // refused.
        case 221: {
            const int index = n >= 1 ? args[0].number : -1;
            if (index == 0 || index == 5)
                setNumber(result, DGN_BOOL, config["option" + std::to_string(index)] == "1");
            else if (index == 1 || index == 2)
                setText(result, dir(index + 1));
            else
                return E_INVALIDARG;
            return 0;
        }
        case 223: setText(result, dir(1)); return 0;
        default: return E_NOTIMPL;
        }
    }
};

struct EditDictation : Object
{
    // Guards attached and sink, and is held while the sink's functions run. Once id 3 has
    // returned, no call into the sink is under way, and the sink's functions must not call id 1, 3
    // or 105 on this object.
    std::mutex sinkMutex;
    bool attached = false;
    DgnTextSink sink {};

    // The stop flags are set under this lock although they are atomic: otherwise a stop could fall
    // between a waiter's check and its sleep, and the wake-up would be lost. They are atomic
    // because decode reads them without the lock.
    std::mutex stateMutex;
    std::condition_variable wake;
    std::thread worker;
    std::thread player;
    std::atomic<bool> transcribing {false};
    std::atomic<bool> stopTranscription {false};
    std::atomic<bool> playing {false};
    std::atomic<bool> stopPlaying {false};

    EditDictation() { readFailing(); }
    const char* name() const override { return "edit"; }

    // The order matters: set the flags, wake the waiters, then join. Without the flags the join
    // would last until a held transcription got its stop. Must not run on the worker or player
    // thread, which would then join itself.
    void shutdown() override
    {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            stopTranscription = true;
            stopPlaying = true;
        }
        wake.notify_all();
        if (worker.joinable()) worker.join();
        if (player.joinable()) player.join();
    }

    void insert(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        if (attached && sink.insertText) sink.insertText(sink.context, text.c_str());
    }

    // Runs on the worker thread. Returns an empty text when the decoder cannot be set up, just as
    // when nothing was recognised. After a stop the text may cover just part of the audio; run
    // discards it.
    std::string decode(const std::string& grammar, const WavData& wav)
    {
        const std::string wip = config["wip"].empty() ? "1e-3" : config["wip"];
        const std::string model = std::string(DGNTEST_MODEL_DIR) + "/en-us";
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (model + "/en-us").c_str(), "-dict",
            (model + "/cmudict-en-us.dict").c_str(), "-jsgf", grammar.c_str(), "-logfn", "/dev/null", "-wip",
            wip.c_str(), nullptr);
        if (!config) return {};
        ps_decoder_t* ps = ps_init(config);
        std::string text;
        if (ps) {
            ps_start_utt(ps);
            const size_t chunk = 4096;
            // Feeding 4096 samples at a time, about a quarter of a second at 16 kHz, lets a stop
            // take effect between chunks instead of after the whole recording.
            for (size_t at = 0; at < wav.samples.size() && !stopTranscription; at += chunk) {
                const size_t count = std::min(chunk, wav.samples.size() - at);
                ps_process_raw(ps, wav.samples.data() + at, count, FALSE, FALSE);
            }
            ps_end_utt(ps);
            int32 score = 0;
            const char* hyp = ps_get_hyp(ps, &score);
            // The hypothesis belongs to the decoder, so it is copied before ps_free.
            if (hyp) text = hyp;
            ps_free(ps);
        }
        cmd_ln_free_r(config);
        return text;
    }

    // Body of the worker thread, with its own copies of the grammar path and samples. Event 8
    // comes first, then the text and event 1 if there is text and no stop, and event 7 comes last
    // in each case.
    void run(std::string grammar, WavData wav, bool hold)
    {
        raise(8);
        std::string text = decode(grammar, wav);
        if (hold) {
            std::unique_lock<std::mutex> lock(stateMutex);
            // Since just a stop ends this wait, a held transcription inserts no text and goes
            // straight on to event 7.
            wake.wait(lock, [this] { return stopTranscription.load(); });
        }
        if (!stopTranscription && !text.empty()) {
            insert(text);
            raise(1);
        }
        // Cleared before event 7, so a handler of that event that asks id 100 gets 0.
        transcribing = false;
        raise(7);
    }

    int32_t invoke(int32_t id, int32_t kind, const DgnValue* args, int32_t n, DgnValue* result) override
    {
        std::string line = std::string("edit ") + std::to_string(id);
        for (int i = 0; i < n; ++i) {
            if (args[i].type == DGN_TEXT) line += std::string(" ") + args[i].text;
            if (args[i].type == DGN_I4) line += " " + std::to_string(args[i].number);
        }
        logCall(line);
        if (failing.count(id)) return E_FAIL;
        switch (id) {
        case 1: {
            if (n < 1 || args[0].type != DGN_SINK || !args[0].sink) return E_INVALIDARG;
            std::lock_guard<std::mutex> lock(sinkMutex);
            // The sink structure is copied, so the caller's own need not outlive the call; its
            // functions and context must stay valid until id 3 or a replacement.
            sink = *args[0].sink;
            attached = true;
            return 0;
        }
        case 3: {
            std::lock_guard<std::mutex> lock(sinkMutex);
            attached = false;
            return 0;
        }
        case 6: return attached ? 0 : E_FAIL; // the correction window: only signalled here
        case 7: return kind == DGN_PUT ? 0 : E_NOTIMPL;
        case 10: { // playback: only signalled
            if (n < 2) return E_INVALIDARG;
            // Waits for the previous playback to finish, because assigning to a joinable
            // std::thread terminates the process.
            if (player.joinable()) player.join();
            playing = true;
            stopPlaying = false;
            player = std::thread([this] {
                raise(3);
                std::unique_lock<std::mutex> lock(stateMutex);
                // Playback lasts 200 ms, or less if id 11 stops it.
                wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopPlaying.load(); });
                // Unlocked before event 4, so that its handler can call ids 11 and 102, which take
                // the same mutex.
                lock.unlock();
                playing = false;
                raise(4);
            });
            return 0;
        }
        case 11: {
            {
                std::lock_guard<std::mutex> lock(stateMutex);
                stopPlaying = true;
            }
            // Both threads wait on the one condition variable, so all are woken; a held
            // transcription finds its own flag unset and sleeps on.
            wake.notify_all();
            return 0;
        }
        case 100: setNumber(result, DGN_BOOL, transcribing ? 1 : 0); return 0;
        case 101: {
            if (n < 1 || args[0].type != DGN_TEXT) return E_INVALIDARG;
            if (transcribing) return E_FAIL;
            std::string grammar;
            {
                std::lock_guard<std::mutex> lock(g_speakerMutex);
                if (!g_loadedSpeaker.empty()) grammar = grammarOf(g_loadedSpeaker);
            }
            WavData wav;
            // The WAV is read on the caller's thread, so an unreadable file, like a missing
            // speaker, fails the call itself and raises no events.
            if (grammar.empty() || !readWav(args[0].text, wav)) return E_FAIL;
            // The previous worker may still be raising event 7 after transcribing went false. It
            // is joined before the flags are reset. A handler of that event must therefore not
            // start the next transcription itself, as it runs on the thread being joined.
            if (worker.joinable()) worker.join();
            transcribing = true;
            stopTranscription = false;
            worker = std::thread(&EditDictation::run, this, grammar, std::move(wav), config["hold"] == "1");
            return 0;
        }
        case 102: {
            {
                std::lock_guard<std::mutex> lock(stateMutex);
                stopTranscription = true;
            }
            wake.notify_all();
            return 0;
        }
        // Asks the sink for the selection and passes it on through the two output pointers. With
        // no sink attached both are set to 0.
        case 105: {
            if (n < 2) return E_INVALIDARG;
            int32_t start = 0, length = 0;
            {
                std::lock_guard<std::mutex> lock(sinkMutex);
                if (attached && sink.getSelection) sink.getSelection(sink.context, &start, &length);
            }
            if (args[0].out) *static_cast<int32_t*>(args[0].out) = start;
            if (args[1].out) *static_cast<int32_t*>(args[1].out) = length;
            return 0;
        }
        default: return E_NOTIMPL;
        }
    }
};

// Can be created and released, but refuses each call with E_NOTIMPL.
struct MicButton : Object
{
    const char* name() const override { return "mic"; }
    int32_t invoke(int32_t, int32_t, const DgnValue*, int32_t, DgnValue*) override { return E_NOTIMPL; }
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t dgn_abi_version(void)
{
    return DGN_ABI_VERSION;
}

__attribute__((visibility("default"))) int32_t dgn_create(
    const char* classId, const char* interfaceId, DgnObject** object)
{
    // The handle is set to null before the class is looked at, so a refused class or interface
    // leaves the caller with null and not an old value.
    if (!classId || !object) return E_INVALIDARG;
    *object = nullptr;
    const std::string cls = classId;
    Object* o = nullptr;
    if (cls == dgn::EngineClass) {
        if (interfaceId) return E_NOINTERFACE;
        o = new Engine;
    } else if (cls == dgn::EditDictationClass) {
        // Without an interface id the default interface is meant; Engine accepts no other, while
        // this class also accepts its one named interface.
        if (interfaceId && std::string(interfaceId) != dgn::EditDictationInterface) return E_NOINTERFACE;
        o = new EditDictation;
    } else if (cls == dgn::MicButtonClass) {
        o = new MicButton;
    } else {
        return int32_t(0x80040154u); // class not registered
    }
    logCall(std::string("create ") + o->name());
    registerObject(o);
    *object = reinterpret_cast<DgnObject*>(o);
    return 0;
}

__attribute__((visibility("default"))) void dgn_release(DgnObject* object)
{
    auto* o = reinterpret_cast<Object*>(object);
    if (!o) return;
    {
        // Taken out of the set first, so dgntest_raise can no longer reach the object; if it is
        // raising just now, this waits for it. The lock is dropped before shutdown, whose joins
        // may wait for callbacks that create or release objects.
        std::lock_guard<std::mutex> lock(g_objectsMutex);
        g_objects.erase(o);
    }
    o->shutdown();
    delete o;
}

__attribute__((visibility("default"))) int32_t dgn_invoke(
    DgnObject* object, int32_t dispId, int32_t kind, const DgnValue* args, int32_t argCount, DgnValue* result)
{
    // Cleared without freeing, so text from an earlier call must be given to dgn_free_text first.
    // A call that fails or returns nothing leaves an empty value.
    if (result) *result = DgnValue {};
    auto* o = reinterpret_cast<Object*>(object);
    if (!o) return E_INVALIDARG;
    return o->invoke(dispId, kind, args, argCount, result);
}

__attribute__((visibility("default"))) void dgn_free_text(char* text)
{
    std::free(text);
}

__attribute__((visibility("default"))) int32_t dgn_advise(DgnObject* object, DgnEventFn callback, void* context)
{
    auto* o = reinterpret_cast<Object*>(object);
    if (!o) return E_INVALIDARG;
    // Waits for a callback in progress. After the return the old callback and context are no
    // longer used, so the caller may destroy what they point to. A null callback ends the events.
    std::lock_guard<std::mutex> lock(o->callbackMutex);
    o->callback = callback;
    o->context = context;
    return 0;
}

// Tests only: raises the event on every live object of the kind ("engine" or "edit") from a thread of
// the module, as the engine does on its own; returns when it has been raised.
__attribute__((visibility("default"))) void dgntest_raise(const char* objectName, int32_t eventId)
{
    std::thread([&] {
        // Held while the callbacks run, so no object is deleted under them. A callback raised here
        // must not create or release objects or ask Engine for a collection, as these take the
        // same mutex.
        std::lock_guard<std::mutex> lock(g_objectsMutex);
        for (Object* o : g_objects)
            if (std::strcmp(o->name(), objectName) == 0) o->raise(eventId);
    }).join();
}

} // extern "C"
