#pragma once
// The wizard's pages. Each page edits only the wizard's objects in memory (the application's setting,
// the configuration model, the target folder); nothing is written before Finish. A page skips itself
// when it is about to be shown and has nothing to ask; Next stays on the page while its answer is
// incomplete.
#include "netwizard/DictNetConfiguration.h"
#include "netwizard/DictNetSetting.h"
#include "netwizard/PathBrowse.h"
#include "netwizard/WizardResources.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTreeWidget>
#include <QWizardPage>

#include <memory>
#include <vector>

namespace netwizard {

// Button flags of SetWizardButtons.
enum WizardButton : unsigned { ButtonBack = 1, ButtonNext = 2, ButtonFinish = 4 };

// The sheet as its pages see it.
class IBrowseSheet
{
public:
    // 0 lets the sheet move to the adjacent page.
    virtual long OnBrowseBack(int dialogId) = 0;
    virtual long OnBrowseNext(int dialogId) = 0;
    virtual void SetWizardButtons(unsigned flags) = 0;
    virtual unsigned WizardButtons() const = 0;
    // Files may be made: the create switch, or the configuration chosen is a new file.
    virtual bool Creates() const = 0;

protected:
    ~IBrowseSheet() = default;
};

// What the sheet asks of every page, whatever its type.
class CWizardPageHooks
{
public:
    virtual ~CWizardPageHooks() = default;
    virtual int DialogId() const = 0;
    // Asked when the page is about to be shown going forward.
    virtual bool SkipsItself() const { return false; }
    // Sets the sheet's buttons for what the page shows now (also when it is shown again by Back).
    virtual void RefreshButtons() = 0;
};

using SettingPtr = std::unique_ptr<CAdminDictNetSetting>;
using ModelPtr = std::unique_ptr<CAdminDictNetConfiguration>;

template<class TPage, class TImpl = QWizardPage> class CPageBase : public TImpl, public CWizardPageHooks
{
public:
    CPageBase(IBrowseSheet& sheet, int dialogId, int title = 0, int subTitle = 0)
        : m_sheet(sheet)
        , m_dialogId(dialogId)
    {
        if (title) TImpl::setTitle(WizardText(QString::number(title)));
        if (subTitle) TImpl::setSubTitle(WizardText(QString::number(subTitle)));
    }
    int DialogId() const override { return m_dialogId; }

    void initializePage() override { static_cast<TPage*>(this)->OnSetActive(); }
    bool validatePage() override
    {
        return static_cast<TPage*>(this)->OnWizardNext() && m_sheet.OnBrowseNext(m_dialogId) == 0;
    }
    void cleanupPage() override { m_sheet.OnBrowseBack(m_dialogId); }
    bool isComplete() const override { return m_sheet.WizardButtons() & (ButtonNext | ButtonFinish); }

protected:
    // The text of one of this page's controls.
    QString ControlText(int control) const { return WizardText(QStringLiteral("%1.%2").arg(m_dialogId).arg(control)); }
    void SetWizardButtons(unsigned flags)
    {
        m_sheet.SetWizardButtons(flags);
        emit TImpl::completeChanged();
    }
    IBrowseSheet& m_sheet;
    int m_dialogId;
};

class CPageWelcome : public CPageBase<CPageWelcome>
{
public:
    CPageWelcome(IBrowseSheet& sheet, bool setupMode);
    void OnSetActive();
    void RefreshButtons() override { SetWizardButtons(ButtonNext); }
    bool OnWizardNext() { return true; }
};

class CPageSelectConfiguration : public CPageBase<CPageSelectConfiguration>
{
public:
    CPageSelectConfiguration(
        IBrowseSheet& sheet, SettingPtr& setting, ModelPtr& model, bool create, bool administrator);
    void OnSetActive();
    bool OnWizardNext();
    void RefreshButtons() override { updateButtons(); }

    QRadioButton* ApplicationRadio() const { return m_application; }
    QRadioButton* FileRadio() const { return m_file; }
    QTreeWidget* List() const { return m_list; }
    CPathBrowseFile* Path() const { return m_path; }

private:
    void updateEnabling();
    void updateButtons();

    SettingPtr& m_setting;
    ModelPtr& m_model;
    bool m_administrator;
    SettingsContainer<CAdminDictNetSetting> m_container;
    QRadioButton* m_application;
    QRadioButton* m_file;
    QTreeWidget* m_list;
    CPathBrowseFile* m_path;
};

class CPageSelectConfigFile : public CPageBase<CPageSelectConfigFile>
{
public:
    CPageSelectConfigFile(
        IBrowseSheet& sheet, SettingPtr& setting, ModelPtr& model, bool create, bool registryOnly, bool administrator);
    bool SkipsItself() const override { return !m_setting; }
    void OnSetActive();
    bool OnWizardNext();
    void RefreshButtons() override { updateButtons(); }

    CPathBrowseFile* Path() const { return m_path; }
    QLabel* Text(int control) const;

private:
    void updateButtons();

    SettingPtr& m_setting;
    ModelPtr& m_model;
    bool m_create, m_registryOnly, m_administrator;
    QLabel* m_texts[3];
    CPathBrowseFile* m_path;
};

class CPageConfigureNet : public CPageBase<CPageConfigureNet>
{
public:
    CPageConfigureNet(IBrowseSheet& sheet, ModelPtr& model);
    bool SkipsItself() const override { return !m_model; }
    void OnSetActive();
    bool OnWizardNext();
    void RefreshButtons() override { SetWizardButtons(ButtonBack | ButtonNext); }

    QRadioButton* Single() const { return m_single; }
    QRadioButton* Network() const { return m_network; }
    QCheckBox* FourDeror() const { return m_fourDeror; }
    QCheckBox* Manager() const { return m_manager; }
    QCheckBox* Edu() const { return m_edu; }

private:
    void updateEnabling();

    ModelPtr& m_model;
    QRadioButton *m_single, *m_network;
    QCheckBox *m_fourDeror, *m_manager, *m_edu;
};

class CPageConfigureNetFolders : public CPageBase<CPageConfigureNetFolders>
{
public:
    CPageConfigureNetFolders(IBrowseSheet& sheet, ModelPtr& model, bool network);
    bool SkipsItself() const override { return !m_model; }
    void OnSetActive();
    bool OnWizardNext();
    void RefreshButtons() override { updateButtons(); }

    CPathBrowseFolder* Global() const { return m_global; }
    CPathBrowseFolder* Local() const { return m_local; }

private:
    void updateButtons();

    ModelPtr& m_model;
    CPathBrowseFolder *m_global, *m_local;
};

class CPageConfigureNetFilePath : public CPageBase<CPageConfigureNetFilePath>
{
public:
    static inline const QString kUsers = QStringLiteral("Users.ini");
    static inline const QString kSelect = QStringLiteral("Select.ini");

    CPageConfigureNetFilePath(IBrowseSheet& sheet, ModelPtr& model, bool network);
    // Also when the two definition files do not lie in one folder under their standard names: then both
    // stay as they are.
    bool SkipsItself() const override;
    void OnSetActive();
    bool OnWizardNext();
    void RefreshButtons() override { updateButtons(); }

    CPathBrowseFolder* Path() const { return m_path; }

private:
    // The common folder of the two files ("" when both are empty); false when they have none.
    bool commonFolder(QString* folder) const;
    void updateButtons();

    ModelPtr& m_model;
    CPathBrowseFolder* m_path;
};

class CPageServerImage : public CPageBase<CPageServerImage>
{
public:
    CPageServerImage(IBrowseSheet& sheet, QString& targetDirectory);
    void OnSetActive();
    bool OnWizardNext();
    void RefreshButtons() override { updateButtons(); }

    CPathBrowseFolder* Path() const { return m_path; }

private:
    void updateButtons();

    QString& m_targetDirectory;
    QLabel* m_text;
    CPathBrowseFolder* m_path;
};

class CPageFinished : public CPageBase<CPageFinished>
{
public:
    CPageFinished(IBrowseSheet& sheet, SettingPtr& setting, ModelPtr& model, bool setupMode);
    void OnSetActive();
    bool OnWizardNext() { return true; }
    void RefreshButtons() override { SetWizardButtons(ButtonBack | ButtonFinish); }

    // The whole value of a row (1138 application, 1140 configuration file, 1142 inboxes and pools, 1143
    // personal folders, 1144 definition files); empty when the row is not shown.
    QString Value(int control) const;
    QString Application() const { return Value(1138); }
    QString ConfigurationFile() const { return Value(1140); }

private:
    struct Row
    {
        int control;
        QLabel* name;
        QLabel* value;
    };
    SettingPtr& m_setting;
    ModelPtr& m_model;
    std::vector<Row> m_rows;
    QLabel* m_text = nullptr;
};

} // namespace netwizard
