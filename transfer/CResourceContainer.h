#pragma once
// Finds the language module of the program by trying file-name variants in and below a folder, accepts a
// module only with the program's major and minor version and makes it the current source of texts.
#include "platform/ResourceModule.h"

#include <QString>

#include <memory>

class CResourceContainer
{
public:
    enum Strategy : unsigned {
        Language = 1, // Resource_<CODE>.rcc
        DefaultLanguage = 2, // Resource_<default CODE>.rcc
        AnyLanguage = 4, // every Resource_*.rcc but the base name
        LanguageFolder = 16, // <CODE>/Resource.resources.rcc
        DefaultFolder = 32, // <default CODE>/Resource.resources.rcc
        AnyFolder = 64, // every subfolder's Resource.resources.rcc
        BaseName = 256, // Resource.rcc
    };

    // fileName: the base module, e.g. "Resource.rcc" (relative names lie below folder).
    CResourceContainer(
        const QString& folder, const QString& fileName, unsigned defaultLanguage, quint64 programVersion);
    virtual ~CResourceContainer();

    // Tries the strategies of mask (Language when 0) in increasing bit order; language 0 is the user's.
    bool Load(unsigned language, unsigned mask);
    int ExitInstance();
    unsigned GetModuleLanguage() const { return m_module ? m_module->language() : 0; }
    // The language of the base module (fileName).
    unsigned BaseLanguage() const { return m_defaultLanguage; }
    platform::ResourceModule* Module() const { return m_module.get(); }

protected:
    virtual void OnModuleChanged(platform::ResourceModule* module);

private:
    std::unique_ptr<platform::ResourceModule> loadChecked(const QString& path) const;
    std::unique_ptr<platform::ResourceModule> tryStrategy(unsigned bit, unsigned language) const;
    void setModule(std::unique_ptr<platform::ResourceModule> module);

    QString m_folder, m_baseName, m_subName, m_stem, m_ext;
    unsigned m_defaultLanguage;
    quint64 m_programVersion;
    std::unique_ptr<platform::ResourceModule> m_module;
};
