/*
 * Builds the wizard's pages and moves the user's choices between their widgets and the setting,
 * model and target folder that the pages share by reference. When a page is entered, OnSetActive
 * fills its widgets from those objects; changes that affect completeness recompute the buttons,
 * and OnWizardNext stores the answer or returns false to stay. Choosing an application leaves a
 * setting, and a model may follow from its configuration file; choosing a file directly leaves
 * only a model. The order of the pages matters, because the later ones skip themselves or do
 * nothing when the object they edit is null.
 */
#include "netwizard/WizardPages.h"

#include "netwizard/PathFunctions.h"
#include "platform/GuiBridge.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPixmap>
#include <QWizard>
#include <QVBoxLayout>

namespace netwizard {

namespace {
// Adding the label to a layout already set on a page makes the page its parent and owner, so
// callers keep the returned pointer only for later access.
QLabel* AddLabel(QVBoxLayout* layout, const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    layout->addWidget(label);
    return label;
}

// A field holds at most 259 characters; a longer path would be stored as empty.
bool Fits(const QString& path)
{
    return !path.isEmpty() && path.size() <= kMaxPathChars;
}

// Gives an absolute spelling without "." and ".." so that paths can be compared as strings: with
// "/srv" as the current directory, "net/../a.ini" becomes "/srv/a.ini". Empty input is kept apart
// because it would otherwise turn into the current directory. Links are not resolved.
QString Clean(const QString& path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// A model for a chosen file; a new file starts as a dictation network.
ModelPtr MakeModel(const QString& path, bool administrator)
{
    auto model = std::make_unique<CAdminDictNetConfiguration>(path, true, administrator);
    // CPageConfigureNet reads a value below 1 as the single choice, so the 1 set here makes a new
    // file open with the network choice ticked. A file already on disk is not given this default.
    if (!QFileInfo::exists(path)) model->SetNet(1);
    return model;
}

QString FileFilter()
{
    return WizardText(QStringLiteral("1104"));
}

// The logo beside the first and the last page only; the pages between show it in their header.
void SetWatermark(QWizardPage* page)
{
    page->setPixmap(QWizard::WatermarkPixmap, QPixmap(QStringLiteral(":/netwizard/images/watermark.png")));
}

QLabel* TitleLabel(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font(QStringLiteral("Verdana"), 12);
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}
} // namespace

// ControlText puts the dialog number into its key, so setup mode changes the wording without other
// control numbers: control 1001 is looked up as "1000.1001" normally and as "1002.1001" in setup
// mode.
CPageWelcome::CPageWelcome(IBrowseSheet& sheet, bool setupMode)
    : CPageBase(sheet, setupMode ? 1002 : 1000)
{
    SetWatermark(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TitleLabel(ControlText(1000)));
    AddLabel(layout, ControlText(1001));
    for (int control : {1021, 1022, 1023}) AddLabel(layout, QStringLiteral("\u2022 ") + ControlText(control));
    layout->addStretch();
    AddLabel(layout, ControlText(1002));
}

void CPageWelcome::OnSetActive()
{
    SetWizardButtons(ButtonNext);
}

// The setting and model are references to pointers held outside the page, so whatever OnWizardNext
// creates or resets here is what the following pages find. Those pointers must outlive the page.
CPageSelectConfiguration::CPageSelectConfiguration(
    IBrowseSheet& sheet, SettingPtr& setting, ModelPtr& model, bool create, bool administrator)
    : CPageBase(sheet, 1003, 1024, 1025)
    , m_setting(setting)
    , m_model(model)
    , m_administrator(administrator)
    , m_container(QStringLiteral("Halvorn Systems GmbH"), administrator)
    , m_application(new QRadioButton(ControlText(1110)))
    , m_file(new QRadioButton(ControlText(1111)))
    , m_list(new QTreeWidget)
    // A file that does not exist yet is a new configuration: the wizard makes it.
    , m_path(new CPathBrowseFile(false, FileFilter(), QStringLiteral("NetConfig.ini")))
{
    auto* layout = new QVBoxLayout(this);
    AddLabel(layout, ControlText(1100));
    layout->addWidget(m_application);
    layout->addWidget(m_list);
    layout->addWidget(m_file);
    layout->addWidget(m_path);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHeaderLabels({WizardText(QStringLiteral("1056")), WizardText(QStringLiteral("1057"))});
    (create ? m_file : m_application)->setChecked(true);
    m_application->setEnabled(!create);
    // Connected after the initial tick, so building the page does not reach the sheet through
    // updateButtons; updateEnabling is called directly at the end instead. Watching one radio
    // button is enough, because the two exclude each other and ticking m_file unticks
    // m_application.
    connect(m_application, &QRadioButton::toggled, this, [this] {
        updateEnabling();
        updateButtons();
    });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(m_path, &CPathBrowseImpl::textChanged, this, [this] { updateButtons(); });
    updateEnabling();
}

void CPageSelectConfiguration::updateEnabling()
{
    m_list->setEnabled(m_application->isChecked());
    m_path->setEnabled(m_file->isChecked());
}

void CPageSelectConfiguration::updateButtons()
{
    // Only the ticked choice counts: a path typed earlier does not enable Next while the
    // application choice is ticked without a selected row.
    const bool ready = (m_application->isChecked() && !m_list->selectedItems().isEmpty())
        || (m_file->isChecked() && !m_path->Value().isEmpty());
    SetWizardButtons(ready ? ButtonBack | ButtonNext : ButtonBack);
}

void CPageSelectConfiguration::OnSetActive()
{
    m_container.EnumerateApplications();
    m_container.AddInstalledApplications(InstalledApplications());
    m_list->clear();
    for (const auto& item : m_container.Items()) {
        const auto* entry = dynamic_cast<const CAdminDictNetSetting*>(item.get());
        if (!entry) continue;
        auto* row = new QTreeWidgetItem(m_list, {entry->ApplicationName(), entry->GetConfiguration()});
        // The row carries a bare pointer to an entry held by m_container and is valid only as long
        // as that entry. Whoever refills the container must rebuild the list too, as this method
        // does.
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<const void*>(entry)));
    }
    m_list->header()->resizeSections(QHeaderView::ResizeToContents);
    // No rows leave only the file choice, a single row is selected without asking, and among
    // several the earlier application is found again by name, so "Alpha" matches a row "alpha".
    // Selecting a row does not tick m_application, so the file choice made for create stays.
    if (m_list->topLevelItemCount() == 0) {
        m_file->setChecked(true);
    } else if (m_list->topLevelItemCount() == 1) {
        m_list->topLevelItem(0)->setSelected(true);
    } else if (m_setting) {
        for (int i = 0; i < m_list->topLevelItemCount(); ++i)
            if (m_list->topLevelItem(i)->text(0).compare(m_setting->ApplicationName(), Qt::CaseInsensitive) == 0)
                m_list->topLevelItem(i)->setSelected(true);
    }
    // Only a model without a setting came from a direct file choice and has its path shown again.
    // With a setting, the model belongs to the application's file, and this field is emptied.
    m_path->SetText(!m_setting && m_model ? m_model->GetFilePath() : QString());
    updateEnabling();
    updateButtons();
}

// Replaces the shared objects only when the choice differs from the last one, so going Back and
// then Next over the same choice keeps what later pages have already changed.
bool CPageSelectConfiguration::OnWizardNext()
{
    if (m_application->isChecked()) {
        const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
        if (selected.isEmpty()) return false;
        const auto* entry
            = static_cast<const CAdminDictNetSetting*>(selected.first()->data(0, Qt::UserRole).value<const void*>());
        const QString name = entry->ApplicationName();
        // A different application drops the model as well, since it was made for the previous
        // application's file. A model left from a direct file choice has no setting beside it and
        // survives this test; CPageSelectConfigFile::OnWizardNext then compares its path with the
        // chosen one.
        if (m_setting && !m_setting->IsApplication(&name)) {
            m_setting.reset();
            m_model.reset();
        }
        // Copied, so the wizard's setting does not depend on the container's entry, and later
        // changes to it do not alter the list.
        if (!m_setting) m_setting = std::make_unique<CAdminDictNetSetting>(*entry);
        return true;
    }
    if (!m_file->isChecked()) return false;
    // The comparison below cleans only the model's path, so it relies on Value giving an absolute,
    // clean one; under another spelling the same file would count as a new choice and its model
    // would be rebuilt.
    const QString path = m_path->Value();
    if (!Fits(path)) return false;
    // A null setting marks the direct file choice for the rest of the wizard:
    // CPageSelectConfigFile skips itself on it.
    m_setting.reset();
    // Paths are compared exactly: "a.ini" and "A.ini" are two files here.
    if (m_model && Clean(m_model->GetFilePath()) != path) m_model.reset();
    if (!m_model) m_model = MakeModel(path, m_administrator);
    return true;
}

CPageSelectConfigFile::CPageSelectConfigFile(
    IBrowseSheet& sheet, SettingPtr& setting, ModelPtr& model, bool create, bool registryOnly, bool administrator)
    : CPageBase(sheet, 1004, 1026, 1027)
    , m_setting(setting)
    , m_model(model)
    , m_create(create)
    , m_registryOnly(registryOnly)
    , m_administrator(administrator)
    , m_path(new CPathBrowseFile(!create, FileFilter(), QString()))
{
    auto* layout = new QVBoxLayout(this);
    // Taken by reference so that the loop fills m_texts itself. The labels start empty because
    // their wording names the application, which is known only when OnSetActive runs.
    for (QLabel*& text : m_texts) text = AddLabel(layout, QString());
    layout->insertWidget(3, m_path);
    m_texts[2]->setBuddy(m_path);
    connect(m_path, &CPathBrowseImpl::textChanged, this, [this] { updateButtons(); });
}

// Control 1101 gives m_texts[1]; a number outside 1100 to 1102 gives null, so callers have to test
// the result.
QLabel* CPageSelectConfigFile::Text(int control) const
{
    return control >= 1100 && control <= 1102 ? m_texts[control - 1100] : nullptr;
}

void CPageSelectConfigFile::updateButtons()
{
    SetWizardButtons(m_path->Value().isEmpty() ? ButtonBack : ButtonBack | ButtonNext);
}

void CPageSelectConfigFile::OnSetActive()
{
    if (!m_setting) return;
    const QString application = m_setting->ApplicationName();
    m_texts[0]->setText(WizardText(QStringLiteral("1072")).replace(QStringLiteral("%P"), application));
    // An install that recorded no program path names no file of its own: the sentence goes without it.
    const QString own = GetFileNameOfPath(m_setting->GetValue());
    m_texts[1]->setText(WizardText(QStringLiteral("1073"))
                            .replace(own.isEmpty() ? QStringLiteral(" %I") : QStringLiteral("%I"), own)
                            .replace(QStringLiteral("%P"), application));
    m_texts[2]->setText(WizardText(QStringLiteral("1074")).replace(QStringLiteral("%P"), application));
    m_path->SetText(m_setting->GetConfiguration());
    updateButtons();
}

bool CPageSelectConfigFile::OnWizardNext()
{
    const QString path = m_path->Value();
    if (!m_setting || !Fits(path)) return false;
    m_setting->SetMachineConfiguration(path);
    // The user who runs the wizard uses the chosen file too: without the right to the machine's store it
    // is the only value the choice can change, and a path of the user's own would outweigh the machine's.
    m_setting->SetUserConfiguration(path);
    m_setting->SetUserConfigurationMissing(false);
    // A registry-only run ends without a model, which makes the pages that edit the configuration
    // skip themselves. Otherwise a model for the same path is kept with its changes, and one for
    // another path is dropped and made anew if the file exists or m_create is set. If neither
    // holds, the model stays null and the setting alone carries the choice.
    if (m_model && (m_registryOnly || Clean(m_model->GetFilePath()) != path)) m_model.reset();
    if (!m_registryOnly && !m_model && (m_create || QFileInfo::exists(path)))
        m_model = MakeModel(path, m_administrator);
    return true;
}

CPageConfigureNet::CPageConfigureNet(IBrowseSheet& sheet, ModelPtr& model)
    : CPageBase(sheet, 1005, 1028, 1029)
    , m_model(model)
    , m_single(new QRadioButton(ControlText(1114)))
    , m_network(new QRadioButton(ControlText(1115)))
    , m_fourDeror(new QCheckBox(ControlText(1116)))
    , m_manager(new QCheckBox(ControlText(1117)))
    , m_edu(new QCheckBox(ControlText(1118)))
{
    auto* layout = new QVBoxLayout(this);
    AddLabel(layout, ControlText(1100));
    AddLabel(layout, WizardText(QStringLiteral("1075")));
    // The element type is spelled out because the list mixes radio buttons and check boxes, from
    // which no common type could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*> {m_single, m_network, m_fourDeror, m_manager, m_edu})
        layout->addWidget(w);
    // Ticking m_single unticks m_network, so this one signal covers both radio buttons. The second
    // connection lets m_manager follow m_fourDeror.
    connect(m_network, &QRadioButton::toggled, this, [this] { updateEnabling(); });
    connect(m_fourDeror, &QCheckBox::toggled, this, [this] { updateEnabling(); });
    updateEnabling();
}

// A null model counts as writable, which lets the constructor call this before a file has been
// chosen.
void CPageConfigureNet::updateEnabling()
{
    // Only who may write the configuration changes it: the others see its settings greyed.
    const bool writable = !m_model || m_model->IsWritable();
    m_single->setEnabled(writable);
    m_network->setEnabled(writable);
    // The boxes depend on each other in steps: m_fourDeror and m_edu need the network choice, and
    // m_manager needs m_fourDeror as well. Disabling does not clear a tick, so switching to single
    // and back loses nothing.
    m_fourDeror->setEnabled(writable && m_network->isChecked());
    m_edu->setEnabled(writable && m_network->isChecked());
    m_manager->setEnabled(writable && m_network->isChecked() && m_fourDeror->isChecked());
}

void CPageConfigureNet::OnSetActive()
{
    if (!m_model) return;
    (m_model->GetNet() < 1 ? m_single : m_network)->setChecked(true);
    m_fourDeror->setChecked(m_model->Get4deror() > 0);
    m_manager->setChecked(m_model->Get4derorManager() > 0);
    m_edu->setChecked(m_model->GetEdu() > 0);
    // Needed even though the signals are connected: setChecked emits toggled only on a change,
    // while another model may differ just in whether it is writable.
    updateEnabling();
    SetWizardButtons(ButtonBack | ButtonNext);
}

bool CPageConfigureNet::OnWizardNext()
{
    if (!m_model) return true;
    if (!m_single->isChecked() && !m_network->isChecked()) return false;
    // The setters receive only 0 or 1. A value such as 2, which OnSetActive shows as a tick, is
    // therefore passed back as 1, and a negative one as 0.
    m_model->SetNet(m_network->isChecked() ? 1 : 0);
    // A disabled box counts with its tick.
    m_model->Set4deror(m_fourDeror->isChecked() ? 1 : 0);
    m_model->Set4derorManager(m_manager->isChecked() ? 1 : 0);
    m_model->SetEdu(m_edu->isChecked() ? 1 : 0);
    return true;
}

CPageConfigureNetFolders::CPageConfigureNetFolders(IBrowseSheet& sheet, ModelPtr& model, bool network)
    : CPageBase(sheet, 1006, 1030, 1031)
    , m_model(model)
    , m_global(new CPathBrowseFolder(true, network, WizardText(QStringLiteral("1105"))))
    , m_local(new CPathBrowseFolder(true, network, WizardText(QStringLiteral("1106"))))
{
    auto* layout = new QVBoxLayout(this);
    AddLabel(layout, ControlText(1100));
    AddLabel(layout, ControlText(1101));
    // As the label's buddy, the field takes the focus when the user presses a shortcut marked with
    // "&" in the label's text.
    AddLabel(layout, ControlText(1119))->setBuddy(m_global);
    layout->addWidget(m_global);
    AddLabel(layout, ControlText(1102));
    AddLabel(layout, ControlText(1121))->setBuddy(m_local);
    layout->addWidget(m_local);
    for (CPathBrowseFolder* field : {m_global, m_local})
        connect(field, &CPathBrowseImpl::textChanged, this, [this] { updateButtons(); });
}

void CPageConfigureNetFolders::updateButtons()
{
    const bool ready = !m_global->Value().isEmpty() && !m_local->Value().isEmpty();
    SetWizardButtons(ready ? ButtonBack | ButtonNext : ButtonBack);
}

void CPageConfigureNetFolders::OnSetActive()
{
    if (!m_model) return;
    // Asked on each visit, because the answer also depends on the file chosen on an earlier page.
    const bool creates = m_sheet.Creates();
    // Folders of a new network need not exist yet.
    m_global->SetMustExist(!creates);
    // The existence rule is set before the text, so that the textChanged handler already sees the
    // field under the rule for this visit.
    m_local->SetMustExist(!creates);
    QString global = m_model->GetGlobalUserDir(false), local = m_model->GetLocalUserDir(false);
    // Defaults are offered only where files may be made: for "/srv/net/NetConfig.ini" the shared
    // folder becomes "/srv/net/". In an existing network an empty entry is shown empty, and Next
    // waits until both fields give a value.
    if (global.isEmpty() && creates) global = QFileInfo(m_model->GetFilePath()).absolutePath() + u'/';
    // Personal folders are each user's own, not the folder a desktop shares with others.
    if (local.isEmpty() && creates) local = QStringLiteral("<Documents>/Halvorn Systems/");
    m_global->SetText(global);
    m_local->SetText(local);
    for (CPathBrowseFolder* field : {m_global, m_local}) field->setEnabled(m_model->IsWritable());
    updateButtons();
}

bool CPageConfigureNetFolders::OnWizardNext()
{
    if (!m_model) return true;
    const QString global = m_global->Value(), local = m_local->Value();
    // Both folders are checked before either is stored, so a refused answer leaves the model
    // unchanged.
    if (!Fits(global) || !Fits(local)) return false;
    m_model->SetGlobalUserDir(global);
    m_model->SetLocalUserDir(local);
    return true;
}

CPageConfigureNetFilePath::CPageConfigureNetFilePath(IBrowseSheet& sheet, ModelPtr& model, bool network)
    : CPageBase(sheet, 1007, 1032, 1033)
    , m_model(model)
    , m_path(new CPathBrowseFolder(true, network, WizardText(QStringLiteral("1107"))))
{
    auto* layout = new QVBoxLayout(this);
    AddLabel(layout, ControlText(1100));
    AddLabel(layout, ControlText(1101));
    AddLabel(layout, ControlText(1123))->setBuddy(m_path);
    layout->addWidget(m_path);
    connect(m_path, &CPathBrowseImpl::textChanged, this, [this] { updateButtons(); });
}

// "/srv/net/Users.ini" with "/srv/net/Select.ini" gives "/srv/net". If just one of the two is set,
// the comparison fails, because the empty folder of the other differs from it. On failure *folder
// is left untouched.
bool CPageConfigureNetFilePath::commonFolder(QString* folder) const
{
    // Names and folders compare exactly: "users.ini" is another file than "Users.ini" here.
    auto folderOf = [](const QString& path, const QString& name, QString* out) {
        if (path.isEmpty()) return true;
        const QFileInfo info(path);
        if (info.fileName() != name) return false;
        *out = Clean(info.path());
        return true;
    };
    QString users, groups;
    if (!m_model || !folderOf(m_model->GetUserIniFile(), kUsers, &users)
        || !folderOf(m_model->GetSelectIniFile(), kSelect, &groups) || users != groups)
        return false;
    *folder = users;
    return true;
}

// Worked out from the model each time, so it follows changes made on earlier pages. A null model
// makes commonFolder fail, which also skips the page in a registry-only run.
bool CPageConfigureNetFilePath::SkipsItself() const
{
    QString folder;
    return !commonFolder(&folder);
}

void CPageConfigureNetFilePath::updateButtons()
{
    SetWizardButtons(m_path->Value().isEmpty() ? ButtonBack : ButtonBack | ButtonNext);
}

void CPageConfigureNetFilePath::OnSetActive()
{
    QString folder;
    // Past this line m_model is not null, since commonFolder fails without one.
    if (!commonFolder(&folder)) return;
    m_path->SetMustExist(!m_sheet.Creates());
    // A new network keeps its definition files beside its configuration unless told otherwise.
    if (folder.isEmpty() && m_sheet.Creates()) folder = QFileInfo(m_model->GetFilePath()).absolutePath();
    m_path->SetText(folder);
    m_path->setEnabled(m_model->IsWritable());
    updateButtons();
}

bool CPageConfigureNetFilePath::OnWizardNext()
{
    if (!m_model) return true;
    const QString folder = m_path->Value();
    if (folder.isEmpty()) return false;
    const QString users = folder + u'/' + kUsers, groups = folder + u'/' + kSelect;
    // The full paths are measured, not the folder: one of 255 characters fits by itself, but with
    // "/Users.ini" behind it reaches 265.
    if (!Fits(users) || !Fits(groups)) return false;
    // One missing file is enough to stop here. Without the right to create, the page simply stays;
    // otherwise the user has to confirm first. No file is made at this point, only the two paths
    // are stored.
    if (!QFileInfo::exists(users) || !QFileInfo::exists(groups)) {
        if (!m_sheet.Creates()) return false;
        constexpr int kYes = 6, kNo = 7;
        platform::Prompt prompt;
        prompt.source = QStringLiteral("plexwand");
        prompt.kind = QStringLiteral("question");
        prompt.caption = WizardText(QStringLiteral("128"));
        prompt.text = WizardText(QStringLiteral("1108"));
        prompt.buttons = {kYes, kNo};
        prompt.defaultButton = kYes;
        // The lambda turns the message box's result into the same numbers the prompt offers, so
        // the test below works whichever way the question was asked. It captures local variables
        // by reference and must therefore run before ask returns. An answer other than kYes keeps
        // the page open.
        const int answer = platform::GuiBridge::ask(prompt,
            [&] { return QMessageBox::question(this, prompt.caption, prompt.text) == QMessageBox::Yes ? kYes : kNo; });
        if (answer != kYes) return false;
    }
    // Stored as a pair under the standard names, so commonFolder accepts them and the page can be
    // shown again after Back.
    m_model->SetUserIniFile(users);
    m_model->SetSelectIniFile(groups);
    return true;
}

CPageServerImage::CPageServerImage(IBrowseSheet& sheet, QString& targetDirectory)
    : CPageBase(sheet, 1015, 1042, 1043)
    , m_targetDirectory(targetDirectory)
    , m_path(new CPathBrowseFolder(true, false, WizardText(QStringLiteral("1109"))))
{
    auto* layout = new QVBoxLayout(this);
    AddLabel(layout, ControlText(1100));
    m_text = AddLabel(layout, QString());
    AddLabel(layout, ControlText(1123))->setBuddy(m_path);
    layout->addWidget(m_path);
    connect(m_path, &CPathBrowseImpl::textChanged, this, [this] { updateButtons(); });
}

void CPageServerImage::updateButtons()
{
    // Looks at the typed text instead of Value, so Next is offered for anything but blanks;
    // OnWizardNext then refuses a text for which Value is empty.
    SetWizardButtons(m_path->Text().trimmed().isEmpty() ? ButtonBack : ButtonBack | ButtonNext);
}

void CPageServerImage::OnSetActive()
{
    m_text->setText(WizardText(QStringLiteral("1077")));
    // Shows the folder accepted on an earlier visit, or whatever the variable held at the start;
    // it changes only in OnWizardNext.
    m_path->SetText(m_targetDirectory);
    updateButtons();
}

bool CPageServerImage::OnWizardNext()
{
    const QString folder = m_path->Value(); // empty when it names nothing
    if (!Fits(folder)) return false;
    m_targetDirectory = folder;
    return true;
}

CPageFinished::CPageFinished(IBrowseSheet& sheet, SettingPtr& setting, ModelPtr& model, bool setupMode)
    : CPageBase(sheet, setupMode ? 1014 : 1012)
    , m_setting(setting)
    , m_model(model)
{
    SetWatermark(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TitleLabel(ControlText(1000)));
    if (setupMode) {
        // Only setup mode sets m_text, and OnSetActive tells the two layouts apart by it. In this
        // mode m_rows stays empty, so Value returns an empty string for any control.
        m_text = AddLabel(layout, QString());
    } else {
        AddLabel(layout, ControlText(1001));
        // Application, configuration file, then what the file names: the shared and the personal folders
        // and the user and group definition files. Each value under its name, with the page's whole width:
        // beside the longer German names a path had room for a few letters a line.
        auto* form = new QFormLayout;
        form->setRowWrapPolicy(QFormLayout::WrapAllRows);
        for (int control : {1138, 1140, 1142, 1143, 1144}) {
            auto* name = new QLabel(ControlText(control));
            auto* value = new QLabel;
            // Ignored keeps the width hint of a long path from widening the page; the label takes
            // the width it is given and wraps within it.
            value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            value->setWordWrap(true);
            value->setContentsMargins(QFontMetrics(font()).averageCharWidth() * 2, 0, 0, 0);
            form->addRow(name, value);
            m_rows.push_back({control, name, value});
        }
        layout->addLayout(form);
    }
    layout->addStretch();
    AddLabel(layout, ControlText(1002));
}

QString CPageFinished::Value(int control) const
{
    // The tooltip holds the plain value, whereas the visible text has break marks inserted and
    // would not compare equal to the path.
    for (const Row& r : m_rows)
        if (r.control == control) return r.value->toolTip();
    return {};
}

void CPageFinished::OnSetActive()
{
    if (m_text) {
        m_text->setText(WizardText(QStringLiteral("1078")));
    } else {
        // A path is shown as this workstation finds it; a placeholder that does not expand stays.
        auto shown = [](const QString& path) {
            const QString expanded = ExpandFolderPlaceholderW(path);
            return expanded.isEmpty() ? path : QDir::toNativeSeparators(expanded);
        };
        QString definitions;
        if (m_model) {
            const QFileInfo users(m_model->GetUserIniFile()), groups(m_model->GetSelectIniFile());
            QStringList named;
            for (const QFileInfo& f : {users, groups})
                if (!f.filePath().isEmpty()) named << QDir::toNativeSeparators(f.filePath());
            // One folder: named once.
            if (named.size() == 2 && users.path() == groups.path()) named[1] = groups.fileName();
            // Two files in one folder read "/srv/net/Users.ini, Select.ini", and files in
            // different folders are both given in full. The size test above comes first because
            // named[1] exists only when both files are named.
            definitions = named.join(QStringLiteral(", "));
        }
        for (Row& r : m_rows) {
            QString value;
            switch (r.control) {
            case 1138: value = m_setting ? m_setting->ApplicationName() : QString(); break;
            case 1140:
                // The model's path comes first, with the setting as fallback: a direct file choice
                // has no setting, and a registry-only run has no model.
                value = m_model ? m_model->GetFilePath() : m_setting ? m_setting->GetConfiguration() : QString();
                break;
            case 1142: value = m_model ? shown(m_model->GetGlobalUserDir(false)) : QString(); break;
            case 1143: value = m_model ? shown(m_model->GetLocalUserDir(false)) : QString(); break;
            case 1144: value = definitions; break;
            }
            // A row with nothing to name is left out rather than shown with an empty value.
            r.name->setVisible(!value.isEmpty());
            r.value->setVisible(!value.isEmpty());
            r.value->setToolTip(value);
            // A long path wraps after its separators instead of being cut.
            QString wrapped = value;
            // The inserted character is a zero-width space, which shows nothing but allows a line
            // break: "/srv/net" looks the same and may wrap after either "/".
            wrapped.replace(QDir::separator(), QString(QDir::separator()) + QChar(0x200B));
            r.value->setText(wrapped);
        }
    }
    // The page counts as complete only with ButtonNext or ButtonFinish set, and QWizard keeps its
    // Finish button disabled until then.
    SetWizardButtons(ButtonBack | ButtonFinish);
}

} // namespace netwizard
