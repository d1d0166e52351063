#pragma once
// Which folder the card container treats as the memory card or recorder, for programs whose card is not
// found by itself. The field shows the current card root; the commit hands the folder to the card
// container, which keeps the previous card unless the new folder really is a recorder's card.
#include "base/MmcRedirect.h"
#include "base/UtilsStrings.h"
#include "cards/CMMCContainer.h"
#include "controls/ResUtils.h"
#include "controls/topics/CUIBase.h"
#include "dictfile/DictationChoosers.h"
#include "platform/MessageCodes.h"

#include <QAbstractButton>

namespace settings {
// The card root as the field shows it: a mount point without a trailing '/', a client drive as "E:/".
// No card folder stays empty (a lone "/" would offer the root of the file system as the card).
QString CardFolderField(const QString& root);
} // namespace settings

class CMMCDirDlgTopic : public topics::Topic
{
public:
    enum : int {
        IDD = 3078,
        IDC_PATH = 1134,
        IDC_BROWSE = 506,
        IDI_BROWSE = 5088,
        IDS_CHOOSE_PROMPT = 10370,
    };

    QString m_Path;

    bool Commit() override
    {
        // A refused folder has been reported by the container; the topic still closes as committed.
        if (CMMCContainer* container = AfxGetMMCContainerAppPtr()) container->SetMMCDir(m_Path, true);
        return true;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_PATH, m_Path); }

    void Load() override
    {
        CMMCContainer* container = AfxGetMMCContainerAppPtr();
        if (!container) return;
        m_Path = settings::CardFolderField(container->GetMMCDir(CMMCContainer::MMC_ROOT, false, false));
        if (QAbstractButton* browse = Browse()) {
            const QIcon icon = ResUtils::LoadIcon(IDI_BROWSE, 16, 16, 0);
            if (!icon.isNull()) browse->setIcon(icon);
            // The card lies on the user's own computer: this server's folders are no choice for it.
            if (MmcRedirect::IsActive(MmcRedirect::FEATURE_FILES)) browse->setEnabled(false);
        }
    }

    void ConnectHandlers() override { OnCommand(IDC_BROWSE, &CMMCDirDlgTopic::OnBrowse); }

private:
    QAbstractButton* Browse() const { return qobject_cast<QAbstractButton*>(GetDlgItem(IDC_BROWSE)); }

    void OnBrowse()
    {
        if (!AfxGetMMCContainerAppPtr()) return;
        // Start where the field stands, so a typed folder is neither lost nor ignored.
        UpdateData(true);
        QString chosen, relative;
        if (dictfile::ChooseFolder(Utils::LoadStringA(IDS_CHOOSE_PROMPT), m_Path, QString(), chosen, relative)
                == platform::IDOK
            && !chosen.isEmpty())
            m_Path = chosen;
        UpdateData(false);
    }
};

template<class T> using CMMCDirDlgUIBase = topics::Form<T, CMMCDirDlgTopic>;

class CMMCDirDlgPropPage : public CMMCDirDlgUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CMMCDirDlgDialog : public CMMCDirDlgUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CMMCDirDlgView : public CMMCDirDlgUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    Q_INVOKABLE CMMCDirDlgView() { }
};
