/*
 * Loads the card-access module that fits a Citrix or Remote Desktop session, keeps a checked copy
 * of its function table, and forwards file, drive and wave calls to it. The first IsActive() call
 * makes that method's single load attempt. The forwarding methods fetch their function through
 * Position(), which gives null while nothing is loaded, so each has a fallback for that case. Load
 * and unload share a mutex, but forwarded calls take no lock: UnloadDll() must not run while
 * another thread is inside the module.
 */
#include "cards/CMmcBinding.h"

#include "base/CGErrBox.h"
#include "base/InstallerComponents.h"
#include "base/UtilsPaths.h"
#include "dictfile/DictationShell.h"
#include "platform/RegistryStore.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <dlfcn.h>

namespace {

// Passed inline as win1252(path).constData(), the temporary array lives until the module call
// returns, but no longer. A module function that kept the pointer would need a named array
// instead.
QByteArray win1252(const QString& text)
{
    return platform::toWindows1252(text);
}

short protocolFromSession()
{
    switch (Utils::GetSession()) {
    case Utils::SESSION_CONSOLE: return 0;
    case Utils::SESSION_CITRIX: return 1;
    case Utils::SESSION_RDP: return 2;
    default: return -1;
    }
}

} // namespace

CMmcBinding::CMmcBinding()
    : CMmcBinding(Options {})
{ }

CMmcBinding::CMmcBinding(Options options)
    : m_options(std::move(options))
{ }

CMmcBinding::~CMmcBinding()
{
    // Both global routes are withdrawn before the unload, so that they do not lead to a destroyed
    // object. The comparison leaves another binding in place if that one is installed by now.
    if (MmcRedirect::Get() == this) MmcRedirect::Set(nullptr);
    if (MmcHeaderImage::Get() == this) MmcHeaderImage::Set(nullptr);
    UnloadDll();
}

CMmcBinding& CMmcBinding::Process()
{
    // Built on the first call, which C++ guards against threads arriving together. The constructor
    // loads nothing; that waits for IsActive() or LoadDll().
    static CMmcBinding binding;
    return binding;
}

short CMmcBinding::GetSessionProtocol() const
{
    const short p = m_options.protocol ? m_options.protocol() : protocolFromSession();
    // An injected protocol function may answer anything: 7, for example, becomes -1, so callers
    // meet only 0, 1, 2 or -1.
    return (p >= 0 && p <= 2) ? p : short(-1);
}

bool CMmcBinding::IsAudioRedirected() const
{
    const short p = GetSessionProtocol();
    if (p != 1 && p != 2) return false;
    auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    const auto v = store->value(QStringLiteral("SOFTWARE\\Halvorn Systems GmbH"),
        p == 1 ? QStringLiteral("CitrixAudio") : QStringLiteral("WTSAudio"));
    // A missing value, or one of another type, counts as redirected; only a stored DWORD of 0
    // switches it off.
    if (!v || v->type != platform::RegDword) return true;
    return v->toDword() != 0;
}

QString CMmcBinding::ModulePath() const
{
    const short p = GetSessionProtocol();
    if (p != 1 && p != 2) return QString();
    // cleanPath() drops a trailing slash, so "/opt/lib/" with protocol 1 gives
    // "/opt/lib/HalMMC.so".
    const QString folder
        = m_options.libFolder.isEmpty() ? ConverterPlugins::PluginFolder() : QDir::cleanPath(m_options.libFolder);
    return folder + (p == 1 ? QStringLiteral("/HalMMC.so") : QStringLiteral("/HalMMC_TS.so"));
}

void CMmcBinding::reportMissingOnce()
{
    // exchange() hands back the former value, so of several threads failing together just one
    // shows the box, and later failures stay silent.
    if (m_reported.exchange(true)) return;
    CGErrBox::GetErrBox().ErrBox(
        CGErrBox::Error, CGErrBox::ClassNone, 0, QStringLiteral("No HalMMC / HalMMC_TS DLL found"));
}

bool CMmcBinding::LoadDll()
{
    QMutexLocker lock(&m_mutex);
    // Tested under the lock: a thread that waited for another's load finds the flag set and does
    // not open the module twice.
    if (m_loaded.load()) return true;
    return loadLocked();
}

bool CMmcBinding::loadLocked()
{
    const QString path = ModulePath();
    // Only by absolute path, and only a module that no other user can have changed.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !ConverterPlugins::IsTrustedModule(path)) {
        reportMissingOnce();
        return false;
    }
    // RTLD_NOW resolves the module's functions here, so a missing symbol fails the load and not
    // some later call. RTLD_LOCAL keeps its names out of the lookup for other libraries.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        reportMissingOnce();
        return false;
    }
    auto entry = reinterpret_cast<HlLoadFn>(::dlsym(handle, HL_ENTRY_POINT));
    HlTable table = nullptr;
    const int count = entry ? entry(&table) : -1;
    bool good = entry && table && count >= 0 && count <= HL_TABLE_SIZE;
    // Only the positions the module says it fills are taken; the rest stay null and are never called.
    std::array<HlProc, HL_TABLE_SIZE> copy {};
    // A null inside the announced count rejects the whole module. With a count of 3, positions 0
    // to 2 must be filled, and position 3 onwards is not even read.
    for (int i = 0; good && i < count; ++i) {
        copy[size_t(i)] = table[i];
        if (!copy[size_t(i)]) good = false;
    }
    if (!good) {
        ::dlclose(handle);
        return false;
    }
    m_handle = handle;
    m_count = count;
    m_table = copy;
    // Set after handle, count and table, because Position() reads this flag first and then uses
    // the other two without the mutex. It must also precede the start call, which is itself looked
    // up through Position().
    m_loaded.store(true);
    if (auto start = Position<HlVoidFn>(HL_START)) start();
    return true;
}

bool CMmcBinding::UnloadDll()
{
    QMutexLocker lock(&m_mutex);
    if (!m_handle) return false;
    // The finish call needs the flag still set, or Position() would give null. Clearing the flag
    // before dlclose() then turns new lookups away before the code is unmapped.
    if (auto finish = Position<HlVoidFn>(HL_FINISH)) finish();
    m_loaded.store(false);
    m_features.store(0);
    ::dlclose(m_handle);
    m_handle = nullptr;
    m_count = 0;
    m_table = {};
    return true;
}

bool CMmcBinding::IsActive(int features)
{
    // Decided once per object. After an unload the feature bits are 0 and this block does not run
    // again, so a later LoadDll() alone does not make IsActive() true.
    std::call_once(m_tested, [this] {
        const short p = GetSessionProtocol();
        if ((IsAudioRedirected() || p == 1 || p == 2) && LoadDll()) m_features.fetch_or(MmcRedirect::FEATURE_FILES);
    });
    // FEATURE_FILES comes from the load itself; the module's own bits are added on top and never
    // taken away here. If the query function is absent, bits stays 0 and nothing changes.
    if (m_features.load() != 0) {
        uint32_t bits = 0;
        Query(HL_QUERY_FEATURES, &bits);
        m_features.fetch_or(bits);
    }
    // One common bit is enough: asking for 3 when only bit 1 is set still gives true.
    return (m_features.load() & unsigned(features)) != 0;
}

bool CMmcBinding::IsOnClientDrive(const QString& path)
{
    if (path.isEmpty() || !IsActive(MmcRedirect::FEATURE_FILES)) return false;
    const QChar letter = ClientDriveLetter();
    // At least three characters are needed for the drive, colon and separator test below: "e:/a"
    // passes for drive E, "E:" and "E:a" do not.
    if (letter.isNull() || path.size() < 3) return false;
    return path[0].toUpper() == letter.toUpper() && path[1] == u':' && (path[2] == u'/' || path[2] == u'\\');
}

void* CMmcBinding::OpenFile(const QString& path, const char* mode)
{
    auto fn = Position<HlOpenFn>(HL_OPEN);
    return fn ? fn(win1252(path).constData(), mode) : nullptr;
}

void CMmcBinding::CloseFile(void* handle)
{
    if (auto fn = Position<HlCloseFn>(HL_CLOSE)) fn(handle);
}

long CMmcBinding::ReadBlock(void* handle, QByteArray& buffer)
{
    auto fn = Position<HlReadFn>(HL_READ);
    if (!fn) return -1;
    // The module gets no buffer size, so a full block must be there before the call. Afterwards
    // the array shrinks to the bytes read; 0 leaves it empty, and a count outside the block is
    // reported as -1.
    buffer.resize(HL_READ_BLOCK);
    const int n = fn(handle, buffer.data());
    if (n < 0 || n > HL_READ_BLOCK) {
        buffer.clear();
        return -1;
    }
    buffer.resize(n);
    return n;
}

long CMmcBinding::WriteBlock(void* handle, long count, const char* buffer)
{
    auto fn = Position<HlWriteFn>(HL_WRITE);
    // The module takes an int, so a larger long is refused and not cut down by the cast.
    if (!fn || count < 0 || count > INT32_MAX) return -1;
    return fn(handle, int(count), buffer);
}

bool CMmcBinding::DeleteFile(const QString& path)
{
    auto fn = Position<HlDeleteFn>(HL_DELETE);
    return fn && fn(win1252(path).constData()) != 0;
}

bool CMmcBinding::FileExists(const QString& path, int flag)
{
    auto fn = Position<HlFileExistsFn>(HL_FILE_EXISTS);
    return fn && fn(win1252(path).constData(), flag) != 0;
}

int CMmcBinding::Access(const QString& path, int mode)
{
    auto fn = Position<HlAccessFn>(HL_ACCESS);
    return fn ? fn(win1252(path).constData(), mode) : -1;
}

long CMmcBinding::GetFileAttributes(const QString& path)
{
    auto fn = Position<HlGetAttributesFn>(HL_GET_ATTRIBUTES);
    if (!fn) return -1;
    const uint32_t a = fn(win1252(path).constData());
    // Where long has 64 bits, the failure mark would come out as 4294967295, not -1, so it is
    // translated explicitly.
    return a == 0xFFFFFFFFu ? -1 : long(a);
}

bool CMmcBinding::SetFileAttributes(const QString& path, unsigned attributes)
{
    auto fn = Position<HlSetAttributesFn>(HL_SET_ATTRIBUTES);
    return fn && fn(win1252(path).constData(), attributes) != 0;
}

bool CMmcBinding::GetDiskFreeSpace(const QString& root, unsigned long& sectorsPerCluster, unsigned long& bytesPerSector,
    unsigned long& freeClusters, unsigned long& totalClusters)
{
    auto fn = Position<HlDiskSpaceFn>(HL_DISK_SPACE);
    uint64_t freeToCaller = 0, total = 0, totalFree = 0;
    if (!fn || fn(win1252(root).constData(), &freeToCaller, &total, &totalFree) == 0) return false;
    // The module answers in bytes; one byte per "cluster" keeps the figures exact.
    sectorsPerCluster = 1;
    bytesPerSector = 1;
    // The first of the module's three figures is passed on as free space; the third is received
    // but not used.
    freeClusters = static_cast<unsigned long>(freeToCaller);
    totalClusters = static_cast<unsigned long>(total);
    return true;
}

void CMmcBinding::ReadHeaderImage(const QString& path, uint8_t* image)
{
    // Without the function the image stays as the caller filled it, so it should be initialised
    // beforehand.
    if (auto fn = Position<HlReadHeaderFn>(HL_READ_HEADER)) fn(win1252(path).constData(), image);
}

void CMmcBinding::WriteHeaderImage(const QString& path, const uint8_t* image)
{
    if (auto fn = Position<HlWriteHeaderFn>(HL_WRITE_HEADER)) fn(win1252(path).constData(), image);
}

QString CMmcBinding::GetProfileString(
    const QString& section, const QString& key, const QString& defaultValue, int size, const QString& iniPath)
{
    auto fn = Position<HlProfileStringFn>(HL_PROFILE_STRING);
    // The size includes the closing NUL, also for the default: a size of 5 gives at most 4
    // characters, and 0 or less gives an empty text.
    if (!fn || size <= 0) return defaultValue.left(std::max(0, size - 1));
    QByteArray buffer(size, '\0');
    const QByteArray s = win1252(section), k = win1252(key), d = win1252(defaultValue), ini = win1252(iniPath);
    // A null key travels as a null pointer, an empty one as an empty string; the module can tell
    // them apart.
    const uint32_t n = fn(s.constData(), key.isNull() ? nullptr : k.constData(), d.constData(), buffer.data(),
        uint32_t(size), ini.constData());
    // Never trust the count beyond the buffer; the text ends at its first NUL.
    const int len = int(std::min<uint32_t>(n, uint32_t(size - 1)));
    return platform::fromWindows1252(buffer.constData(), qstrnlen(buffer.constData(), size_t(len)));
}

void* CMmcBinding::FindFirst(const QString& pattern, HlFindData* data, int* error)
{
    auto fn = Position<HlFindFirstFn>(HL_FIND_FIRST);
    if (!fn) {
        if (error) *error = 2;
        // The same mark as a failed search, so callers need no separate test for an absent module.
        return HL_INVALID_HANDLE;
    }
    return fn(win1252(pattern).constData(), data, error);
}

bool CMmcBinding::FindNext(void* search, HlFindData* data)
{
    auto fn = Position<HlFindNextFn>(HL_FIND_NEXT);
    return fn && fn(search, data) != 0;
}

void CMmcBinding::FindClose(void* search)
{
    if (auto fn = Position<HlFindCloseFn>(HL_FIND_CLOSE)) fn(search);
}

unsigned CMmcBinding::DriveType(const QString& root)
{
    auto fn = Position<HlDriveTypeFn>(HL_DRIVE_TYPE);
    return fn ? fn(win1252(root).constData()) : 0;
}

unsigned CMmcBinding::LogicalDrives()
{
    auto fn = Position<HlLogicalDrivesFn>(HL_LOGICAL_DRIVES);
    return fn ? fn() : 0;
}

bool CMmcBinding::Eject()
{
    auto fn = Position<HlEjectFn>(HL_EJECT);
    return fn && fn() != 0;
}

QChar CMmcBinding::ClientDriveLetter()
{
    auto fn = Position<HlClientDriveFn>(HL_CLIENT_DRIVE);
    if (!fn) return QChar();
    // Checked as an int before narrowing to 16 bits: 65605 would otherwise shrink to 69, the
    // letter E. The upper case matters too, as CMmcFileFind compares with this letter directly.
    const int c = fn();
    // Only a drive letter counts; anything else means no client drive.
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return QChar();
    return QChar(char16_t(c)).toUpper();
}

QString CMmcBinding::ClientDriveRoot()
{
    const QChar c = ClientDriveLetter();
    return c.isNull() ? QString() : QString(c) + QStringLiteral(":/");
}

void CMmcBinding::SetClientDrive(QChar letter)
{
    if (auto fn = Position<HlSetClientDriveFn>(HL_SET_CLIENT_DRIVE)) fn(letter.isNull() ? 0 : int(letter.unicode()));
}

int CMmcBinding::Query(int code, uint32_t* out)
{
    auto fn = Position<HlQueryFn>(HL_QUERY);
    return fn ? fn(code, out) : -1;
}

int CMmcBinding::Command(int code, void* block)
{
    auto fn = Position<HlCommandFn>(HL_COMMAND);
    return fn ? fn(code, block) : -1;
}

uint32_t CMmcBinding::WaveOutCaps(uint32_t device, HlWaveOutCaps* caps)
{
    auto fn = Position<HlWaveOutCapsFn>(HL_WAVE_OUT_CAPS);
    // The structure's size goes along, as in the Windows waveOutGetDevCaps call.
    return fn ? fn(device, caps, sizeof(HlWaveOutCaps)) : 1;
}

uint32_t CMmcBinding::WaveInCaps(uint32_t device, HlWaveInCaps* caps)
{
    auto fn = Position<HlWaveInCapsFn>(HL_WAVE_IN_CAPS);
    return fn ? fn(device, caps, sizeof(HlWaveInCaps)) : 1;
}

void MmcRedirect::InstallProcessBinding()
{
    // One object serves both routes, which is why the destructor has to clear both.
    CMmcBinding& b = CMmcBinding::Process();
    MmcRedirect::Set(&b);
    MmcHeaderImage::Set(&b);
}
