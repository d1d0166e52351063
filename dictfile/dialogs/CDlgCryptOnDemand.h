#pragma once
// Asks, file by file, whether to leave, encrypt or decrypt a dictation, with the same answer offered for
// all remaining files.
#include "CryptDialogBase.h"

#include <QString>

class CDlgCryptOnDemand : public CCryptDialogBase
{
    Q_OBJECT
public:
    static constexpr unsigned TemplateId = 4006;
    // The value name under which the resizable base keeps the placement.
    static constexpr const char* PlacementValueName = "DlgPosition";
    enum MultiFileMode { OneFile = 0, SameState = 1, Mixed = 2 };
    // Buttons and what they end the dialog with.
    enum Button { Leave = 2486, Encrypt = 2488, Decrypt = 2491, LeaveAll = 2492, EncryptAll = 2493, DecryptAll = 2495 };

    CDlgCryptOnDemand(QWidget* parent, const QString& fileName, MultiFileMode mode);

    // -1 cancelled, 0 leave, 1 encrypt, 2 decrypt; forAll set true for an answer for all remaining files.
    static int CryptOnDemand(const QString& fileName, bool& forAll, MultiFileMode mode);
    // The mapping of a dialog result to the answer.
    static int MapResult(int dialogResult, bool& forAll);

    // Builds the controls from the template; false when the language module has none.
    bool OnInitDialog();

private:
    QString m_fileName;
    MultiFileMode m_mode;
};
