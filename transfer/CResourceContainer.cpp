/*
 * Load walks the set bits of its mask upward and hands each to tryStrategy, which builds paths
 * from the name parts the constructor cut out. loadChecked opens a candidate and rejects a version
 * mismatch. The first module accepted goes to setModule, while a search without a match leaves the
 * earlier module in place.
 */
#include "transfer/CResourceContainer.h"

#include "base/HelpUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

CResourceContainer::CResourceContainer(
    const QString& folder, const QString& fileName, unsigned defaultLanguage, quint64 programVersion)
    : m_defaultLanguage(defaultLanguage)
    , m_programVersion(programVersion)
{
    // An absolute fileName overrides folder. "Resource.rcc" gives the stem "Resource", the suffix
    // "rcc" and the subfolder name "Resource.resources.rcc".
    const QFileInfo info(QDir(folder).filePath(fileName));
    m_folder = info.absolutePath() + u'/';
    m_baseName = info.fileName();
    m_stem = info.completeBaseName();
    m_ext = info.suffix();
    m_subName = m_stem + QStringLiteral(".resources.") + m_ext;
}

CResourceContainer::~CResourceContainer()
{
    // A module made current elsewhere since then must stay, so only this container's own is
    // cleared.
    if (m_module && platform::ResourceModule::current() == m_module.get())
        platform::ResourceModule::setCurrent(nullptr);
}

std::unique_ptr<platform::ResourceModule> CResourceContainer::loadChecked(const QString& path) const
{
    if (path.isEmpty() || !QFileInfo(path).isFile()) return nullptr;
    auto module = platform::ResourceModule::open(path);
    // The low 32 bits are left out, so versions that differ only there still match.
    if (!module || (module->productVersion() >> 32) != (m_programVersion >> 32)) return nullptr;
    return module;
}

std::unique_ptr<platform::ResourceModule> CResourceContainer::tryStrategy(unsigned bit, unsigned language) const
{
    auto code = [&](unsigned id) {
        // Id 0 follows Qt's default locale, which OnModuleChanged changes: once a German module is
        // loaded it resolves to 7.
        if (id == 0) id = unsigned(QLocale().language() == QLocale::German ? 7 : 9);
        return Utils::GetLanguageName(id);
    };
    switch (bit) {
    case Language:
    case DefaultLanguage: {
        const QString c = code(bit == Language ? language : m_defaultLanguage);
        return c.isEmpty() ? nullptr : loadChecked(m_folder + m_stem + u'_' + c + u'.' + m_ext);
    }
    case AnyLanguage:
        for (const QFileInfo& f :
            QDir(m_folder).entryInfoList({m_stem + QStringLiteral("_*.") + m_ext}, QDir::Files, QDir::Name))
            if (f.fileName().compare(m_baseName, Qt::CaseInsensitive) != 0)
                if (auto m = loadChecked(f.filePath())) return m;
        return nullptr;
    case LanguageFolder:
    case DefaultFolder: {
        const QString c = code(bit == LanguageFolder ? language : m_defaultLanguage);
        return c.isEmpty() ? nullptr : loadChecked(m_folder + c + u'/' + m_subName);
    }
    case AnyFolder:
        for (const QFileInfo& d : QDir(m_folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (auto m = loadChecked(d.filePath() + u'/' + m_subName)) return m;
        return nullptr;
    case BaseName: return loadChecked(m_folder + m_baseName);
    default: return nullptr;
    }
}

bool CResourceContainer::Load(unsigned language, unsigned mask)
{
    if (m_baseName.isEmpty() || m_programVersion == 0) return false;
    if (mask == 0) mask = Language;
    // Mask 5 tries bit 1, skips 2, then tries 4. The test for zero ends the loop when mask has its
    // top bit set and the shift runs out.
    for (unsigned bit = 1; bit && bit <= mask; bit <<= 1) {
        if (!(mask & bit)) continue;
        if (auto module = tryStrategy(bit, language)) {
            setModule(std::move(module));
            return true;
        }
    }
    return false;
}

int CResourceContainer::ExitInstance()
{
    setModule(nullptr);
    return 0;
}

void CResourceContainer::setModule(std::unique_ptr<platform::ResourceModule> module)
{
    // Announced first, so the current pointer has left the old module before the assignment frees
    // it; during the call GetModuleLanguage still answers for the old one.
    OnModuleChanged(module.get());
    m_module = std::move(module);
}

void CResourceContainer::OnModuleChanged(platform::ResourceModule* module)
{
    platform::ResourceModule::setCurrent(module);
    const unsigned lang = module ? module->language() : 0;
    if (lang == 7)
        QLocale::setDefault(QLocale(QLocale::German));
    else if (lang == 9)
        QLocale::setDefault(QLocale(QLocale::English));
    else
        QLocale::setDefault(QLocale::system());
}
