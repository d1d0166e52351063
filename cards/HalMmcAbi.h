#pragma once
// The binary interface of the card-access module ("HalMMC.so" for Citrix, "HalMMC_TS.so" for Remote
// Desktop). Plain C, so the module can be built by any compiler. Paths and texts are Windows-1252 and
// zero-terminated; client-drive paths keep the client's drive form ("E:/DSS/x.dss").
//
// The module exports one entry point with C linkage:
//   int HlLoad(HlTable* table);
// It stores the address of its table of positions in *table and answers how many positions it fills
// (at most HL_TABLE_SIZE). The table stays owned by the module.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HL_TABLE_SIZE 55
#define HL_ENTRY_POINT "HlLoad"
#define HL_MAX_PATH 260
#define HL_READ_BLOCK 1500 /* bytes per read (position 11) and per wave-out piece (position 21) */
#define HL_HEADER_IMAGE 1536 /* header blocks 1, 2 and 3 of a dictation */
#define HL_INVALID_HANDLE ((void*)(intptr_t)-1)

typedef void (*HlProc)(void);
typedef HlProc* HlTable;
typedef int (*HlLoadFn)(HlTable* table);

/* Find data of positions 3 and 4. Times are Windows file times (100 ns since 1601). */
typedef struct HlFindData
{
    uint32_t attributes; /* Windows attribute bits: 0x10 directory, 0x01 read-only ... */
    uint64_t creationTime;
    uint64_t lastAccessTime;
    uint64_t lastWriteTime;
    uint64_t fileSize;
    char fileName[HL_MAX_PATH]; /* not necessarily terminated when the name fills it */
    char alternateFileName[14];
} HlFindData;

typedef struct HlWaveFormat
{
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
} HlWaveFormat;

/* 52 bytes, as the wave-out capabilities the module fills (position 53). */
typedef struct HlWaveOutCaps
{
    uint16_t manufacturerId;
    uint16_t productId;
    uint32_t driverVersion;
    char productName[32];
    uint32_t formats;
    uint16_t channels;
    uint16_t reserved;
    uint32_t support;
} HlWaveOutCaps;

/* 48 bytes (position 54). */
typedef struct HlWaveInCaps
{
    uint16_t manufacturerId;
    uint16_t productId;
    uint32_t driverVersion;
    char productName[32];
    uint32_t formats;
    uint16_t channels;
    uint16_t reserved;
} HlWaveInCaps;

/* The mixer capabilities that MixerGetDevCaps fills (only the product name comes from the module). */
typedef struct HlMixerCaps
{
    uint16_t manufacturerId;
    uint16_t productId;
    uint32_t driverVersion;
    char productName[32];
    uint32_t support;
    uint32_t destinations;
} HlMixerCaps;

/* Positions of the table the system calls, and their C signatures. */
enum HlPosition {
    HL_FILE_EXISTS = 0,
    HL_ACCESS = 1,
    HL_FIND_FIRST = 3,
    HL_FIND_NEXT = 4,
    HL_FIND_CLOSE = 6,
    HL_READ_HEADER = 7,
    HL_OPEN = 8,
    HL_CLOSE = 9,
    HL_WRITE = 10,
    HL_READ = 11,
    HL_DELETE = 12,
    HL_PROFILE_STRING = 13,
    HL_GET_ATTRIBUTES = 14,
    HL_SET_ATTRIBUTES = 15,
    HL_WAVE_OUT_OPEN = 16,
    HL_WAVE_OUT_CLOSE = 17,
    HL_WAVE_OUT_PAUSE = 18,
    HL_WAVE_OUT_RESTART = 19,
    HL_WAVE_OUT_RESET = 20,
    HL_WAVE_OUT_WRITE = 21,
    HL_DISK_SPACE = 24,
    HL_DRIVE_TYPE = 26,
    HL_LOGICAL_DRIVES = 27,
    HL_EJECT = 31,
    HL_START = 32,
    HL_FINISH = 33,
    HL_SET_CLIENT_DRIVE = 34,
    HL_CLIENT_DRIVE = 35,
    HL_QUERY = 41,
    HL_WAVE_IN_CLOSE = 44,
    HL_WAVE_IN_STOP = 46,
    HL_WAVE_IN_RESET = 47,
    HL_COMMAND = 51,
    HL_WRITE_HEADER = 52,
    HL_WAVE_OUT_CAPS = 53,
    HL_WAVE_IN_CAPS = 54,
};

typedef int (*HlFileExistsFn)(const char* path, int exists);
typedef int (*HlAccessFn)(const char* path, int mode); /* 0 accessible; modes 0, 2, 4, 6 */
typedef void* (*HlFindFirstFn)(const char* pattern, HlFindData* data, int* error); /* HL_INVALID_HANDLE on failure */
typedef int (*HlFindNextFn)(void* search, HlFindData* data);
typedef int (*HlFindCloseFn)(void* search);
typedef void (*HlReadHeaderFn)(const char* path, uint8_t* image); /* HL_HEADER_IMAGE bytes */
typedef void* (*HlOpenFn)(const char* path, const char* mode); /* "rb" or "wb"; null on failure */
typedef int (*HlCloseFn)(void* file);
typedef int (*HlWriteFn)(void* file, int count, const void* data); /* bytes written, negative on error */
typedef int (*HlReadFn)(void* file, void* buffer); /* up to HL_READ_BLOCK bytes, 0 at the end */
typedef int (*HlDeleteFn)(const char* path); /* non-zero on success */
typedef uint32_t (*HlProfileStringFn)(const char* section, const char* key, const char* defaultValue, char* buffer,
    uint32_t size, const char* iniPath); /* as GetPrivateProfileString: characters copied */
typedef uint32_t (*HlGetAttributesFn)(const char* path); /* 0xFFFFFFFF on failure */
typedef int (*HlSetAttributesFn)(const char* path, uint32_t attributes);
typedef uint32_t (*HlWaveOutOpenFn)(uint32_t formatTag, void** handle, const HlWaveFormat* format, uint32_t flags);
typedef uint32_t (*HlWaveHandleFn)(void* handle); /* close, pause, restart, reset; wave-in close, stop, reset */
typedef uint32_t (*HlWaveOutWriteFn)(void* handle, const void* data, uint32_t count, uint32_t offset, uint32_t last);
typedef int (*HlDiskSpaceFn)(
    const char* path, uint64_t* freeToCaller, uint64_t* totalBytes, uint64_t* totalFree); /* non-zero on success */
typedef uint32_t (*HlDriveTypeFn)(const char* root);
typedef uint32_t (*HlLogicalDrivesFn)(void);
typedef int (*HlEjectFn)(void); /* non-zero on success */
typedef void (*HlVoidFn)(void); /* start, finish */
typedef void (*HlSetClientDriveFn)(int letter); /* 0 clears */
typedef int (*HlClientDriveFn)(void); /* the letter, 0 when none */
typedef int (*HlQueryFn)(int code, uint32_t* out); /* code 2: feature bits */
typedef int (*HlCommandFn)(int code, void* block);
typedef void (*HlWriteHeaderFn)(const char* path, const uint8_t* image);
typedef uint32_t (*HlWaveOutCapsFn)(uint32_t device, HlWaveOutCaps* caps, uint32_t size);
typedef uint32_t (*HlWaveInCapsFn)(uint32_t device, HlWaveInCaps* caps, uint32_t size);

/* Query codes of position 41. */
#define HL_QUERY_FEATURES 2

/* Command codes of position 51 and their blocks of 32-bit fields. */
enum HlCommand {
    HL_CMD_MIXER_GET_ID = 5,
    HL_CMD_MIXER_NUM_DEVS = 8,
    HL_CMD_MIXER_DEV_CAPS = 9,
    HL_CMD_PREFERRED_WAVE_IN = 10,
    HL_CMD_PREFERRED_WAVE_OUT = 11,
    HL_CMD_SET_WAVE_VOLUME = 13,
    HL_CMD_GET_WAVE_VOLUME = 14,
    HL_CMD_SET_MAIN_VOLUME = 15,
    HL_CMD_GET_MAIN_VOLUME = 16,
    HL_CMD_PLAYER_SETTINGS_FROM_INI = 17,
    HL_CMD_STORE_SETTINGS_TO_INI = 18,
    HL_CMD_SEND_FILE = 19,
    HL_CMD_BEGIN_RECORD = 20,
    HL_CMD_END_RECORD = 21,
};

typedef struct HlCmdMixerGetId
{
    uint32_t mixerObject; /* in */
    uint32_t result; /* out */
    uint32_t mixerId; /* out */
    uint32_t flags; /* in */
} HlCmdMixerGetId;

typedef struct HlCmdCount
{
    uint32_t count; /* out */
} HlCmdCount;

typedef struct HlCmdMixerDevCaps
{
    uint32_t result; /* out */
    uint32_t mixerId; /* in */
    char productName[32]; /* out */
} HlCmdMixerDevCaps;

typedef struct HlCmdResultValue
{
    uint32_t result; /* out */
    uint32_t value; /* in or out: device id or volume */
} HlCmdResultValue;

#define HL_INI_BLOCK 2004
#define HL_INI_PATH_LIMIT 150 /* paths of this length or longer are not placed */
typedef struct HlCmdIniPath
{
    uint32_t first; /* command 17: the first argument; command 18: zero */
    char path[HL_INI_BLOCK - 4];
} HlCmdIniPath;

#define HL_SEND_PIECE 2000
typedef struct HlCmdSendFile
{
    uint32_t count; /* 0 ends the transfer */
    uint8_t data[HL_SEND_PIECE];
} HlCmdSendFile;

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(HlWaveOutCaps) == 52, "wave-out caps layout");
static_assert(sizeof(HlWaveInCaps) == 48, "wave-in caps layout");
static_assert(sizeof(HlCmdIniPath) == HL_INI_BLOCK, "INI command layout");
static_assert(sizeof(HlCmdMixerGetId) == 16, "mixer id command layout");
static_assert(sizeof(HlCmdMixerDevCaps) == 40, "mixer caps command layout");
#endif
