#pragma once
// A user's mail and directory passwords: in a file of the account's own (mode 0600, beside its settings),
// never in the shared user definition file, which every user of the office reads. Sections are the records'
// section names; values are the passwords' stored text.
#include <QMap>
#include <QString>
#include <QStringList>

namespace users::PrivatePasswords {

// Whether a record (its section, the login name) is the account's own: only its passwords leave the shared
// file.
bool IsOwn(const QString& section);
// The keys that live there.
const QStringList& Keys();
// The file: "Passwords.ini" beside the user's settings store.
QString Path();
// The stored texts of a section (key -> text); empty when there is none.
QMap<QString, QString> Read(const QString& section);
// Writes the stored texts of a section (an empty text removes its key); made 0600 where missing and kept
// so. false with the reason.
bool Write(const QString& section, const QMap<QString, QString>& stored, QString* error);

} // namespace users::PrivatePasswords
