#pragma once
// The wizard's own texts and templates, in its nine languages (Windows language ids 1030 Danish, 1031
// German, 1033 English, 1034 Spanish, 1036 French, 1040 Italian, 1043 Dutch, 1044 Norwegian, 1053
// Swedish), chosen by the locale with English as fallback.
#include <QByteArray>
#include <QLocale>
#include <QString>

namespace netwizard {

constexpr int kEnglish = 1033;
constexpr int kUserTemplate = 1000; // the initial user definition file, one for all languages
constexpr int kGroupTemplate = 1001; // the initial group definition file, per language

int WizardLanguage(const QLocale& locale = QLocale::system());
// The wizard's text of key ("128", "1000.1021" for a dialog's control ...) in the language, else in
// English, else the key itself; "\n" becomes a line break and "%C" the company's short name.
QString WizardText(const QString& key, int language = WizardLanguage());
// The setup program's language switch ("-l0x0409" for English).
QString LanguageSwitch(int language);
// A template's bytes as stored (ANSI text, CR LF); empty when there is no such template.
QByteArray IniTemplate(int id, int language);

// Writes the template into a new file at path, byte for byte. An existing file is kept (true, nothing
// written). The bytes are published under the name only when whole; false when they could not be.
bool WriteIniTemplate(int id, const QString& path, int language = WizardLanguage());

} // namespace netwizard
