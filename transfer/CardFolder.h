#pragma once
// The card folder of a fresh configuration: a plain folder that stands for a recorder's memory card.
#include <QString>

namespace CardFolder {

// "$XDG_DATA_HOME/Vessikon/Card".
QString DefaultPath();
// Gives a plain folder what a recorder's card holds: the dictation folder "DSS" and the recorder's
// configuration in "SYSTEM", which the card checks look for. Existing files are kept. False when it
// cannot be made.
bool MakeLayout(const QString& root);

} // namespace CardFolder
