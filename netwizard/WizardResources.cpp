/*
 * Serves the wizard's texts and templates from Qt resources (":/" paths), addressed by Windows
 * language id. WizardLanguage maps a locale to an id through kLanguages, and the same table
 * decides which text files are loaded. Text lookups go through FindText, which WizardText asks for
 * the wanted language first and for English second. Templates are read again on each call, and
 * WriteIniTemplate passes their bytes on for publishing once the target path is resolved.
 */
#include "netwizard/WizardResources.h"

#include "platform/DurableFiles.h"
#include "platform/LinkSafety.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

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
    // Only the language is compared, not the territory, so a German locale for Austria gives 1031
    // too.
    for (const Language& l : kLanguages)
        if (l.qt == locale.language()) return l.id;
    return kEnglish;
}

namespace {
QHash<QString, QString> ReadTexts(int language)
{
    QHash<QString, QString> texts;
    QFile f(QStringLiteral(":/netwizard/texts/%1.txt").arg(language));
    if (!f.open(QIODevice::ReadOnly)) return texts;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype eq = line.indexOf(u'=');
        // eq is -1 without a "=" and 0 with an empty key; both are skipped. Only the first "="
        // splits, so "a=b=c" gives key "a" and text "b=c".
        if (line.startsWith(u'#') || eq <= 0) continue;
        texts.insert(line.left(eq), line.mid(eq + 1).replace(QStringLiteral("\\n"), QStringLiteral("\n")));
    }
    return texts;
}

// The result points into the static tables, so it stays valid after the return; null means an
// unknown language or key.
const QString* FindText(const QString& key, int language)
{
    // Read once per language; the tables never change while the program runs.
    static const QHash<int, QHash<QString, QString>> tables = [] {
        QHash<int, QHash<QString, QString>> all;
        for (const Language& l : kLanguages) all.insert(l.id, ReadTexts(l.id));
        return all;
    }();
    const auto table = tables.constFind(language);
    if (table == tables.constEnd()) return nullptr;
    const auto text = table->constFind(key);
    return text == table->constEnd() ? nullptr : &*text;
}
} // namespace

QString WizardText(const QString& key, int language)
{
    const QString* text = FindText(key, language);
    if (!text) text = FindText(key, kEnglish);
    if (!text) return key;
    // replace() changes the string in place, so it works on a copy and the shared table keeps its
    // "%C".
    return QString(*text).replace(QStringLiteral("%C"), QStringLiteral("Halvorn"));
}

QString LanguageSwitch(int language)
{
    return WizardText(QStringLiteral("1009"), language); // English for a language it does not know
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
    // IniTemplate gives no bytes for an unknown id or language, so no empty file is made for them.
    if (bytes.isEmpty()) return false;
    // Never into the folder a link of another user of the share leads to.
    QString error;
    const QByteArray resolved = platform::LinkSafety::ResolveForWrite(QFile::encodeName(path), &error);
    if (resolved.isEmpty()) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return platform::PublishNewFile(QFile::decodeName(resolved), bytes) != platform::Publish::Failed;
}

} // namespace netwizard
