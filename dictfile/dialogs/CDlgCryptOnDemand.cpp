/*
 * Asks what to do with one dictation and returns the answer as a number plus a flag for the
 * remaining files. Each button ends the dialog with its own control id, which MapResult
 * translates. The file's present state and the mode decide which buttons can be pressed, and a
 * dialog that cannot be built counts as cancelled.
 */
#include "dictfile/dialogs/CDlgCryptOnDemand.h"

#include "dictfile/crypt/CFileEncryptor.h"
#include "dictfile/CryptUi.h"
#include "dictfile/DictationDialogs.h"

#include <QAbstractButton>
#include <QLabel>

CDlgCryptOnDemand::CDlgCryptOnDemand(QWidget* parent, const QString& fileName, MultiFileMode mode)
    : CCryptDialogBase(TemplateId, parent, false, QStringLiteral("DlgPosition"))
    , m_fileName(fileName)
    , m_mode(mode)
{ }

bool CDlgCryptOnDemand::OnInitDialog()
{
    if (!controlsParent() || controlsParent() == this) return false; // no template in the language module
    CCryptDialogBase::OnInitDialog(true);
    if (auto* name = findChild<QLabel*>(QStringLiteral("2497"))) name->setText(m_fileName);
    const bool encrypted = CFileEncryptor::IsEncryptedFile(m_fileName);
    // For an encrypted file in SameState mode, Leave, Decrypt, LeaveAll and DecryptAll are
    // enabled. Mixed enables both EncryptAll and DecryptAll, whatever the state of this file.
    const struct
    {
        Button id;
        bool enabled;
    } buttons[] = {
        {Leave, true},
        {Encrypt, !encrypted},
        {Decrypt, encrypted},
        {LeaveAll, m_mode != OneFile},
        {EncryptAll, m_mode == Mixed || (m_mode == SameState && !encrypted)},
        {DecryptAll, m_mode == Mixed || (m_mode == SameState && encrypted)},
    };
    for (const auto& b : buttons) {
        // Controls are found by their id as object name. These six are required, while the name
        // label and the cancel button may be absent.
        auto* button = findChild<QAbstractButton*>(QString::number(b.id));
        if (!button) return false;
        button->setEnabled(b.enabled);
        // Copied because b refers to a local array that is gone when the click arrives.
        const int id = b.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] { done(id); });
    }
    if (auto* cancel = findChild<QAbstractButton*>(QStringLiteral("2")))
        connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    return true;
}

int CDlgCryptOnDemand::MapResult(int dialogResult, bool& forAll)
{
    switch (dialogResult) {
    case Leave: forAll = false; return 0;
    case Encrypt: forAll = false; return 1;
    case Decrypt: forAll = false; return 2;
    case LeaveAll: forAll = true; return 0;
    case EncryptAll: forAll = true; return 1;
    case DecryptAll: forAll = true; return 2;
    case QDialog::Rejected:
    case DssCryptUi::IDCANCEL: forAll = false; return -1;
    // An unknown result also counts as cancelled, but leaves forAll as the caller had it.
    default: return -1;
    }
}

int CDlgCryptOnDemand::CryptOnDemand(const QString& fileName, bool& forAll, MultiFileMode mode)
{
    const int answer = DssCryptUi::RunDialog(QStringLiteral("CDlgCryptOnDemand"), [&] {
        CDlgCryptOnDemand dialog(nullptr, fileName, mode);
        return dialog.OnInitDialog() ? dialog.exec() : int(DssCryptUi::IDCANCEL);
    });
    return MapResult(answer, forAll);
}

int DssDialogs::AskCryptOnDemand(const QString& fileName, bool& forAll, CryptFiles files)
{
    // The mode is converted by number, so CryptFiles and MultiFileMode must keep matching values.
    return CDlgCryptOnDemand::CryptOnDemand(fileName, forAll, CDlgCryptOnDemand::MultiFileMode(int(files)));
}
