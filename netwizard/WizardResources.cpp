#include "netwizard/WizardResources.h"

#include "netwizard/DurableFiles.h"

#include <QFile>
#include <QFileInfo>

namespace netwizard {

namespace {
struct Language
{
    QLocale::Language qt;
    int id;
};
constexpr Language kLanguages[] = {
    {QLocale::Danish, 1030},
    {QLocale::German, 1031},
    {QLocale::English, 1033},
    {QLocale::Spanish, 1034},
    {QLocale::French, 1036},
    {QLocale::Italian, 1040},
    {QLocale::Dutch, 1043},
    {QLocale::NorwegianBokmal, 1044},
    {QLocale::Swedish, 1053},
};
} // namespace

int WizardLanguage(const QLocale& locale)
{
    for (const Language& l : kLanguages)
        if (l.qt == locale.language()) return l.id;
    return kEnglish;
}

QString LanguageSwitch(int language)
{
    // The id's sublanguage-neutral form, as the setup program expects it.
    for (const Language& l : kLanguages)
        if (l.id == language) return QStringLiteral("-l0x%1").arg(language, 4, 16, QLatin1Char('0'));
    return LanguageSwitch(kEnglish);
}

QByteArray IniTemplate(int id, int language)
{
    const QString name = id == kUserTemplate ? QStringLiteral(":/netwizard/templates/1000.ini")
                                             : QStringLiteral(":/netwizard/templates/%1-%2.ini").arg(id).arg(language);
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool WriteIniTemplate(int id, const QString& path, int language)
{
    if (path.isEmpty()) return false;
    if (QFileInfo::exists(path)) return true; // never overwritten
    const QByteArray bytes = IniTemplate(id, language);
    if (bytes.isEmpty()) return false;
    return PublishNewFile(path, bytes) != Publish::Failed;
}

} // namespace netwizard
