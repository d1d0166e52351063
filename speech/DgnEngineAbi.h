#pragma once
// The C interface of the desktop speech engine module, "speech/dgnengine.so" below the plug-in folder
// (ConverterPlugins::PluginFolder). The suite loads it by absolute path, trusted modules only; a module
// that cannot be loaded, is not trusted or lacks an entry point counts as no engine at all.
//
// Objects are made by class id and driven by dispatch id, as the engine's automation controls are:
//   int32_t dgn_abi_version(void);                        DGN_ABI_VERSION
//   int32_t dgn_create(const char* classId, const char* interfaceId, DgnObject** object);
//       class and interface ids in braces, upper case ("{DE2DB781-...}"); interfaceId null for the
//       control's own. Result code (below); the caller releases the object.
//   void dgn_release(DgnObject* object);
//       ends the object; its threads are joined and its callback is never called again.
//   int32_t dgn_invoke(DgnObject* object, int32_t dispId, int32_t kind, const DgnValue* args,
//                      int32_t argCount, DgnValue* result);
//       kind DGN_METHOD, DGN_GET or DGN_PUT (a put passes the new value as the last argument).
//       result (may be null) gets the answer: DGN_EMPTY, a number, DGN_TEXT (free it with dgn_free_text)
//       or DGN_OBJECT (release it). Out arguments are written through their pointers.
//   void dgn_free_text(char* text);
//   int32_t dgn_advise(DgnObject* object, DgnEventFn callback, void* context);
//       the object's events go to callback, from any thread of the module; a null callback unadvises.
//       When dgn_advise returns, the former callback runs no more and is not begun again.
// Result codes are 32-bit: 0 success, negative failure (the suite throws them as CComException).
//
// A text sink stands for the text control the dictation edit fills: setText and insertText (at the end
// of the text) may come from any thread of the module; getSelection only within a dgn_invoke.
// Texts are UTF-8; paths are the file system's bytes.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DGN_ABI_VERSION 1

typedef struct DgnObject DgnObject;

typedef struct DgnTextSink
{
    void* context;
    void (*setText)(void* context, const char* text);
    void (*insertText)(void* context, const char* text);
    void (*getSelection)(void* context, int32_t* start, int32_t* length);
} DgnTextSink;

// Tags of the values.
#define DGN_EMPTY 0
#define DGN_I4 1 // number
#define DGN_I2 2 // number, 16 bits
#define DGN_BOOL 3 // number, 0 or 1
#define DGN_TEXT 4 // text
#define DGN_OBJECT 5 // object (a collection)
#define DGN_SINK 6 // sink
#define DGN_OUT_I4 7 // out: int32_t*
#define DGN_OUT_I2 8 // out: int16_t*

typedef struct DgnValue
{
    int32_t type;
    int32_t number;
    const char* text;
    DgnObject* object;
    const DgnTextSink* sink;
    void* out;
} DgnValue;

// Call kinds.
#define DGN_METHOD 1
#define DGN_GET 2
#define DGN_PUT 4

typedef void (*DgnEventFn)(void* context, int32_t eventId);

typedef int32_t (*DgnAbiVersionFn)(void);
typedef int32_t (*DgnCreateFn)(const char* classId, const char* interfaceId, DgnObject** object);
typedef void (*DgnReleaseFn)(DgnObject* object);
typedef int32_t (*DgnInvokeFn)(
    DgnObject* object, int32_t dispId, int32_t kind, const DgnValue* args, int32_t argCount, DgnValue* result);
typedef void (*DgnFreeTextFn)(char* text);
typedef int32_t (*DgnAdviseFn)(DgnObject* object, DgnEventFn callback, void* context);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace dgn {
inline constexpr const char* ModulePath = "speech/dgnengine.so"; // below the plug-in folder
inline constexpr const char* EngineClass = "{DE2DB781-BE83-11D1-A572-006008AAC4E2}";
inline constexpr const char* EditDictationClass = "{E4BF99E2-5C60-11D1-A498-00A024A3A678}";
inline constexpr const char* MicButtonClass = "{9A809F62-4A46-11D1-A48F-00A024A3A678}";
inline constexpr const char* EditDictationInterface = "{20C8AD12-620F-11D5-A763-444553544200}";
} // namespace dgn
#endif
