#pragma once
// Converter plug-ins: shared objects named "conv*.so" that add output formats to save-as and
// conversion. They are loaded only from the program's plug-in folder (the installer lib folder), by
// absolute path, and only when neither the file nor its folder can be changed by other users.
//
// Entry points (C linkage, exact names):
//   char* _GetLocalFilter(int languageId);
//       Filter text in the language asked for: pairs "description|pattern|", UTF-8, allocated with
//       malloc; the caller frees it with free(). Null or empty hides the converter.
//   int _WriteFileEx(const char* source, const char* target, const char* password, int reserved,
//                    int withInfos);
//       Writes the converted file at target (UTF-8 paths; password empty when none; reserved 0;
//       withInfos 1 when the dictation information is to be kept). Answers 0 when the file was written.
//   int _GetFilterTyp(void);
//       Must be exported for the settings page that lists converters; never called here.
#include <QString>

using ConvGetLocalFilterFn = char* (*)(int);
using ConvWriteFileExFn = int (*)(const char*, const char*, const char*, int, int);

namespace ConverterPlugins {

// The folder searched for "conv*.so" modules.
QString PluginFolder();

// True when path is a regular file owned by root or this user, and neither it nor its folder is
// writable by group or others. why receives the reason of a refusal.
bool IsTrustedModule(const QString& path, QString* why = nullptr);

// True when path lies in the plug-in folder (or below it, as installed components may).
bool IsInPluginFolder(const QString& path);

// One loaded module (dlopen with an absolute path); closed with the object. Only trusted modules of
// the plug-in folder are loaded.
class Module
{
public:
    explicit Module(const QString& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    bool isLoaded() const { return m_handle != nullptr; }
    void* symbol(const char* name) const;

private:
    void* m_handle = nullptr;
};

// The module's filter text for the language; empty when it cannot be loaded or has no filter.
QString GetFilterString(const QString& module, unsigned short languageId);

} // namespace ConverterPlugins
