/*
 * Decides which converter modules may be loaded, loads them and fetches their filter text. Module
 * opens a library only if both path checks accept it; a refusal or a failed load leaves a null
 * handle, for which symbol answers null and GetFilterString an empty text.
 */
#include "dictfile/shell/ConverterPlugins.h"

#include "base/InstallerComponents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ConverterPlugins {

QString PluginFolder()
{
    return Utils::InstallerLibFolder();
}

namespace {
bool safeEntry(const QByteArray& path, bool directory, QString* why)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0) {
        if (why) *why = QStringLiteral("cannot be read");
        return false;
    }
    if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        if (why) *why = QStringLiteral("wrong kind of file");
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        if (why) *why = QStringLiteral("writable by other users");
        return false;
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        if (why) *why = QStringLiteral("owned by another user");
        return false;
    }
    return true;
}
} // namespace

bool IsTrustedModule(const QString& path, QString* why)
{
    if (!QDir::isAbsolutePath(path)) {
        if (why) *why = QStringLiteral("not an absolute path");
        return false;
    }
    // The file the path leads to, and the folder that holds it, are what dlopen maps.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty()) {
        if (why) *why = QStringLiteral("does not exist");
        return false;
    }
    // The third check applies when the path leads through a link: the folder holding the link
    // counts too, since a change there would redirect the path.
    return safeEntry(QFile::encodeName(real), false, why)
        && safeEntry(QFile::encodeName(QFileInfo(real).absolutePath()), true, why)
        && (real == path || safeEntry(QFile::encodeName(QFileInfo(path).absolutePath()), true, why));
}

bool IsInPluginFolder(const QString& path)
{
    const QString folder = QFileInfo(PluginFolder()).canonicalFilePath();
    const QString real = QFileInfo(path).canonicalFilePath();
    // The added slash keeps out siblings with the same beginning: folder "/a/lib" does not match
    // "/a/lib2/convx.so".
    return !folder.isEmpty() && !real.isEmpty() && real.startsWith(folder + u'/');
}

Module::Module(const QString& path)
{
    if (!IsTrustedModule(path) || !IsInPluginFolder(path)) return;
    // RTLD_NOW makes a module with unresolved symbols fail here instead of during a later call;
    // RTLD_LOCAL keeps its symbols out of the lookup of other libraries.
    m_handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
}

Module::~Module()
{
    if (m_handle) ::dlclose(m_handle);
}

void* Module::symbol(const char* name) const
{
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

QString GetFilterString(const QString& module, unsigned short languageId)
{
    Module m(module);
    auto fn = reinterpret_cast<ConvGetLocalFilterFn>(m.symbol("_GetLocalFilter"));
    if (!fn) return QString();
    char* text = fn(int(languageId));
    if (!text) return QString();
    // Copied before the buffer is freed and before m unloads the module on return.
    const QString result = QString::fromUtf8(text);
    std::free(text);
    return result;
}

} // namespace ConverterPlugins
