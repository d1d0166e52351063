/*
 * Turns the suite's audio requests into command blocks, passes them through a CMmcBinding and
 * reads the answer back from the same block. A negative return of Command counts as failure.
 * Result fields start as an error, so a block that comes back untouched does not read as success.
 * File transfer is the one request that takes several commands: pieces in file order, then a
 * closing block.
 */
#include "cards/MmcRedirectModule.h"

#include "platform/TextCodec.h"

#include <QFile>

#include <cstring>

namespace MmcRedirect {

short GetSessionProtocol()
{
    return CMmcBinding::Process().GetSessionProtocol();
}
bool LoadDll()
{
    return CMmcBinding::Process().LoadDll();
}
bool UnloadDll()
{
    return CMmcBinding::Process().UnloadDll();
}
bool IsAudioRedirected()
{
    return CMmcBinding::Process().IsAudioRedirected();
}

namespace {
constexpr uint32_t MMSYSERR_ERROR = 1;

// The value field carries the argument in and the answer out. Once the command has gone through,
// the answer is stored even if the block's result is an error, so callers must check the return
// value first.
uint32_t resultValue(CMmcBinding& b, int code, uint32_t in, uint32_t* out)
{
    HlCmdResultValue block {MMSYSERR_ERROR, in};
    if (b.Command(code, &block) < 0) return MMSYSERR_ERROR;
    if (out) *out = block.value;
    return block.result;
}

int iniCommand(CMmcBinding& b, int code, uint32_t first, const QString& ini)
{
    HlCmdIniPath block;
    std::memset(&block, 0, sizeof block); // nothing of this process's memory goes to the client
    block.first = first;
    const QByteArray path = platform::toWindows1252(ini);
    // The length is counted in encoded bytes. A path that does not fit is left out whole, not cut,
    // and the command still goes out with a zeroed path.
    if (path.size() < HL_INI_PATH_LIMIT) std::memcpy(block.path, path.constData(), size_t(path.size()));
    return b.Command(code, &block);
}
} // namespace

uint32_t MixerGetID(uint32_t mixerObject, uint32_t* mixerId, uint32_t flags, CMmcBinding& b)
{
    HlCmdMixerGetId block {mixerObject, MMSYSERR_ERROR, 0, flags};
    if (b.Command(HL_CMD_MIXER_GET_ID, &block) < 0) return MMSYSERR_ERROR;
    if (mixerId) *mixerId = block.mixerId;
    return block.result;
}

uint32_t MixerGetNumDevs(CMmcBinding& b)
{
    HlCmdCount block {0};
    // A failed command looks the same to the caller as having no mixers.
    if (b.Command(HL_CMD_MIXER_NUM_DEVS, &block) < 0) return 0;
    return block.count;
}

uint32_t MixerGetDevCaps(uint32_t mixerId, HlMixerCaps* caps, uint32_t size, CMmcBinding& b)
{
    HlCmdMixerDevCaps block;
    std::memset(&block, 0, sizeof block);
    block.result = MMSYSERR_ERROR;
    block.mixerId = mixerId;
    if (b.Command(HL_CMD_MIXER_DEV_CAPS, &block) < 0) return MMSYSERR_ERROR;
    // With a null or too small caps nothing is copied, but the result is still returned.
    if (caps && size >= sizeof(HlMixerCaps)) {
        std::memcpy(caps->productName, block.productName, sizeof caps->productName);
        // The name may fill the whole field, so the terminator is forced.
        caps->productName[sizeof caps->productName - 1] = '\0';
    }
    return block.result;
}

uint32_t GetPreferredWaveIn(uint32_t* deviceId, CMmcBinding& b)
{
    return resultValue(b, HL_CMD_PREFERRED_WAVE_IN, 0, deviceId);
}

uint32_t GetPreferredWaveOut(uint32_t* deviceId, CMmcBinding& b)
{
    return resultValue(b, HL_CMD_PREFERRED_WAVE_OUT, 0, deviceId);
}

uint32_t SetWaveVolume(uint32_t volume, CMmcBinding& b)
{
    resultValue(b, HL_CMD_SET_WAVE_VOLUME, volume, nullptr);
    return 0;
}

uint32_t SetMainVolume(uint32_t volume, CMmcBinding& b)
{
    resultValue(b, HL_CMD_SET_MAIN_VOLUME, volume, nullptr);
    return 0;
}

namespace {
uint32_t getVolume(CMmcBinding& b, int code, uint32_t* volume)
{
    if (!volume) return 1;
    uint32_t value = 0;
    const uint32_t r = resultValue(b, code, 0, &value);
    // The local value keeps the caller's volume unchanged unless the result is 0.
    if (r == 0) *volume = value;
    return r;
}
} // namespace

uint32_t GetWaveVolume(uint32_t* volume, CMmcBinding& b)
{
    return getVolume(b, HL_CMD_GET_WAVE_VOLUME, volume);
}

uint32_t GetMainVolume(uint32_t* volume, CMmcBinding& b)
{
    return getVolume(b, HL_CMD_GET_MAIN_VOLUME, volume);
}

int PlayerSettingsFromIni(int first, const QString& ini, CMmcBinding& b)
{
    return iniCommand(b, HL_CMD_PLAYER_SETTINGS_FROM_INI, uint32_t(first), ini);
}

int StoreSettingsToIni(const QString& ini, CMmcBinding& b)
{
    // Only a null path stops here; an empty one that is not null still sends the command.
    if (ini.isNull()) return 0;
    return iniCommand(b, HL_CMD_STORE_SETTINGS_TO_INI, 0, ini);
}

int OnBeginRecord(CMmcBinding& b)
{
    return b.Command(HL_CMD_BEGIN_RECORD, nullptr);
}

int OnEndRecord(CMmcBinding& b)
{
    return b.Command(HL_CMD_END_RECORD, nullptr);
}

uint32_t SendFileIfChanged(const QString& path, uint32_t knownSum, CMmcBinding& b)
{
    if (path.isEmpty()) return knownSum;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    HlCmdSendFile block;
    std::memset(&block, 0, sizeof block);
    uint32_t sum = 0;
    for (;;) {
        const qint64 n = file.read(reinterpret_cast<char*>(block.data), HL_SEND_PIECE);
        if (n <= 0) break;
        // The sum wraps at 32 bits; bytes 1, 2 and 255 give 258.
        for (qint64 i = 0; i < n; ++i) sum += block.data[i];
    }
    if (sum == knownSum) return sum;
    // The first pass read to the end, so the second must start over.
    file.seek(0);
    for (;;) {
        const qint64 n = file.read(reinterpret_cast<char*>(block.data), HL_SEND_PIECE);
        if (n <= 0) break;
        block.count = uint32_t(n);
        // A short last piece would otherwise carry bytes of the piece before it.
        std::memset(block.data + n, 0, size_t(HL_SEND_PIECE - n));
        b.Command(HL_CMD_SEND_FILE, &block);
    }
    // Data pieces have a count of at least 1, so a count of 0 occurs only in this closing block.
    std::memset(&block, 0, sizeof block);
    b.Command(HL_CMD_SEND_FILE, &block);
    return sum;
}

} // namespace MmcRedirect
