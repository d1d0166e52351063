/*
 * Runs the settings page on working copies: Load fills the members and m_conversion from the
 * user's record, the handlers change these and the controls, and Commit writes them back. The
 * topic inherits CDefWriteProgData, so calls such as App() or CustomApp() inside it address the
 * record directly, while the same settings on m_conversion are the page's own. ProgramChange,
 * LoadUpdate and LabelUpdate bring the controls in line with m_conversion. ClipboardRule and
 * WorkflowRule decide which controls can be used. The classes at the end put this one topic into a
 * property page, a dialog and a form view.
 */
#pragma once
// The writing-program settings of the logged-in user as a settings topic: the text program and the format
// of new documents, the word processor's template or the user's own program, automatic creation of text
// documents and their folder, the clipboard instead of the program, the treatment of documents in another
// format, and the correction manager's option where the application has one. The topic changes the record
// in memory; the user container writes it.
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "base/WaitCursor.h"
#include "controls/CFileDialogEx.h"
#include "controls/ResUtils.h"
#include "controls/topics/CUIBase.h"
#include "dictfile/DictationChoosers.h"
#include "documents/CDefWriteProgData.h"
#include "documents/CDocConversion.h"
#include "documents/FourVoiceOptions.h"
#include "platform/MessageCodes.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <array>

namespace documents {
// The texts of the correction manager's options 0, 1 and 2.
inline constexpr std::array<unsigned, 3> kFourVoiceOptionTexts {10103, 10104, 10105};
// The position of the text among the option texts (exact), -1 for none.
int FourVoiceOptionOfText(const QString& text);
// Stores the option through the manager, or in the logged-in user's record when the application is none.
void StoreFourVoiceOption(int option);
} // namespace documents

class CDefWriteProgTopic : public topics::Topic, public CDefWriteProgData
{
public:
    enum : int {
        IDD = 3043,
        IDC_AUTOCREATE = 1329,
        IDC_COPYCLIPBOARD = 1330,
        IDC_FOURVOICE = 1455,
        IDC_CONVERSION = 2608, // 2608, 2609, 2610: TextConversion 2, 1, 0
        IDC_CONVERSION_1 = 2609,
        IDC_CONVERSION_0 = 2610,
        IDC_AUTOCREATE_WORKFLOW = 2748,
        IDC_CREATEPATH = 2749,
        IDC_CREATEPATH_BROWSE = 2750,
        IDC_APP = 2787,
        IDC_EXT = 2788,
        IDC_LABEL = 2789,
        IDC_RESET = 2792,
        IDC_BROWSE = 2793,
    };
    enum : unsigned { IDS_TEMPLATE = 10602, IDS_CHOOSE_FOLDER = 10377, IDI_BROWSE = 5092, IDI_RESET = 5096 };
    // Writer's row in the table of CDocConversion, which uses the literal 2 for it; the two must
    // stay equal.
    static constexpr int kWordApp = 2;

    int m_autoCreate = 0;
    int m_autoCreateWorkFlow = 0;
    // 1 while the global data has the document workflow active; read once in Load and used by
    // WorkflowRule.
    int m_docLogFlag = 0;
    QString m_createPath;
    int m_copyClipboard = 0;
    // Position of the checked button counted from IDC_CONVERSION, which runs against the stored
    // value: button 0 is TextConversion 2, button 2 is TextConversion 0.
    int m_textConversionRadio = 2;
    CDocConversion m_conversion;

    // The Word instance the program check may have started does not outlive the page.
    ~CDefWriteProgTopic() override { m_conversion.QuitWord(); }

    // Nothing reaches the record before this call. UpdateData(true) comes first so that the
    // members hold what the controls show now.
    bool Commit() override
    {
        UpdateData(true);
        int option = -1;
        if (QComboBox* box = Combo(IDC_FOURVOICE); box && box->currentIndex() >= 0)
            option = documents::FourVoiceOptionOfText(box->currentText());
        documents::StoreFourVoiceOption(option);

        CopyClipboard() = m_copyClipboard;
        // Taken from m_conversion, not from the box: box positions differ from table indexes, and
        // the record stores the table index.
        App() = m_conversion.GetAppIndex();
        SetExt(m_conversion.GetExt());
        // The table names a program not chosen yet by its label; the record keeps it empty.
        const QString custom = m_conversion.GetCustomApp();
        CustomApp() = custom == Utils::LoadStringA(10600) ? QString() : custom;
        // A user without a template gets "Normal.dot" stored here, because m_conversion turns an
        // empty template into that name.
        UserDefaultTemplate() = m_conversion.GetStringProperty(0);
        AutoCreate() = m_autoCreate;
        AutoCreateWorkFlow() = m_autoCreateWorkFlow;
        AutoCreatePath() = m_createPath;
        // Reverses the mapping made in Load. A position outside 0 to 2 leaves the stored value as
        // it was.
        if (m_textConversionRadio >= 0 && m_textConversionRadio <= 2) TextConversion() = 2 - m_textConversionRadio;
        return true;
    }

protected:
    // Serves both directions: UpdateData(true) reads the controls into the members,
    // UpdateData(false) shows the members. The radio group is named by its first button alone.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Check(pDX, IDC_AUTOCREATE, m_autoCreate);
        DDX_Check(pDX, IDC_AUTOCREATE_WORKFLOW, m_autoCreateWorkFlow);
        DDX_Check(pDX, IDC_COPYCLIPBOARD, m_copyClipboard);
        DDX_Text(pDX, IDC_CREATEPATH, m_createPath);
        DDX_Radio(pDX, IDC_CONVERSION, m_textConversionRadio);
    }

    void Load() override
    {
        WaitCursor wait;

        // The order of these five calls matters. The template comes before InitApps because
        // Writer's first extension follows it ("letter.dotx" gives docx). The program comes before
        // the extension, which is looked up in the selected program's list. The custom program
        // comes after InitApps, which puts the label back into its row.
        m_conversion.SetStringProperty(0, UserDefaultTemplate());
        m_conversion.InitApps();
        m_conversion.SetAppIndex(App());
        m_conversion.SetExt(GetExtWithoutDot());
        m_conversion.SetCustomApp(CustomApp());

        m_autoCreate = AutoCreate();
        m_autoCreateWorkFlow = AutoCreateWorkFlow();
        m_createPath = AutoCreatePath();
        const CGGlobalData* global = AfxGetGlobalDataPtr();
        m_docLogFlag = global && global->m_DocWorkflowActive ? 1 : 0;

        if (QComboBox* apps = Combo(IDC_APP)) {
            apps->clear();
            // Table indexes in display order: the user's own program, row 3, is shown last.
            for (const int index : {0, 1, 2, 4, 3}) {
                _APPDSESCR* row = m_conversion.GetAppDescr(index);
                if (!row->available) continue;
                // The row remembers its box position and the item carries the table index. With
                // Writer present, row 4 sits at position 3 and row 3 at position 4; without Writer
                // they move up to 2 and 3.
                row->ctrlIndex = apps->count();
                apps->addItem(row->name, index);
            }
            // SetAppIndex falls back to an available row, so the selected row was added by the
            // loop and has a position.
            apps->setCurrentIndex(m_conversion.GetAppDescr(m_conversion.GetAppIndex())->ctrlIndex);
        }
        LoadUpdate();

        SetIcon(IDC_BROWSE, IDI_BROWSE);
        SetIcon(IDC_RESET, IDI_RESET);
        // There is something to reset only when the template or program differs from its default.
        Enable(IDC_RESET, !m_conversion.IsDefault());

        if (documents::IFourVoiceManagerOptions* manager = documents::FourVoiceManager()) {
            QComboBox* box = Combo(IDC_FOURVOICE);
            if (box && manager->IsFourVoiceManagerAvailable()) {
                box->setEnabled(true);
                box->clear();
                for (const unsigned id : documents::kFourVoiceOptionTexts) box->addItem(Utils::LoadStringA(id));
                const int option = manager->GetFourVoiceManagerOption();
                // An option outside 0 to 2 leaves the box without a selection.
                box->setCurrentIndex(option >= 0 && option < int(documents::kFourVoiceOptionTexts.size())
                        ? box->findText(Utils::LoadStringA(documents::kFourVoiceOptionTexts[size_t(option)]),
                            Qt::MatchFixedString | Qt::MatchCaseSensitive)
                        : -1);
            } else if (box) {
                box->setEnabled(false);
            }
        }

        m_copyClipboard = CopyClipboard();
        m_textConversionRadio = 2 - TextConversion();
        UpdateData(false);
        UpdateData(true);
        ClipboardRule();
        WorkflowRule();
    }
    void Loaded() override { UpdateData(true); }

    void ConnectHandlers() override
    {
        OnCommand(IDC_COPYCLIPBOARD, &CDefWriteProgTopic::OnCopyClipboard);
        OnCommand(IDC_AUTOCREATE, &CDefWriteProgTopic::OnAutoCreate);
        OnCommand(IDC_CREATEPATH_BROWSE, &CDefWriteProgTopic::OnChooseFolder);
        OnCommand(IDC_BROWSE, &CDefWriteProgTopic::OnBrowse);
        OnCommand(IDC_RESET, &CDefWriteProgTopic::OnReset);
        // Qt emits activated only for a choice made by the user, so filling the boxes or calling
        // setCurrentIndex does not run these handlers.
        Connect(Combo(IDC_APP), &QComboBox::activated, &CDefWriteProgTopic::OnAppChanged);
        Connect(Combo(IDC_EXT), &QComboBox::activated, &CDefWriteProgTopic::OnExtChanged);
    }

private:
    // Null when the control is not a combo box.
    QComboBox* Combo(int id) const { return qobject_cast<QComboBox*>(GetDlgItem(id)); }
    void SetIcon(int id, unsigned icon)
    {
        if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id))) {
            const QIcon loaded = ResUtils::LoadIcon(icon, 16, 16, 0);
            // An icon that cannot be loaded leaves the button's present one in place.
            if (!loaded.isNull()) button->setIcon(loaded);
        }
    }
    // True for the two programs that have something to browse for: Writer's template and the
    // user's own program.
    bool TemplateOrProgram() const
    {
        const int app = m_conversion.GetAppIndex();
        return app == kWordApp || app == CDocConversion::GetAppIndexCustom();
    }

    // Writer shows the template label and the file name, such as ": letter.dotx" after the label;
    // the user's own program shows its file name alone. For other programs the label and both
    // buttons are hidden.
    void LabelUpdate()
    {
        QString text;
        const int app = m_conversion.GetAppIndex();
        if (app == kWordApp)
            text = Utils::LoadStringA(IDS_TEMPLATE) + QStringLiteral(": ")
                + Utils::GetFileName(m_conversion.GetStringProperty(0));
        else if (app == CDocConversion::GetAppIndexCustom())
            text = Utils::GetFileName(m_conversion.GetCustomApp());
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(IDC_LABEL))) label->setText(text);
        const bool show = TemplateOrProgram();
        Show(IDC_LABEL, show);
        Show(IDC_BROWSE, show);
        Show(IDC_RESET, show);
    }

    void FillExtensions()
    {
        QComboBox* exts = Combo(IDC_EXT);
        if (!exts) return;
        exts->clear();
        for (int i = 0; i < m_conversion.GetExtNum(); ++i) exts->addItem(m_conversion.GetExtOfIndex(i));
        // Leaves nothing selected; the caller then picks the stored extension or the first one.
        exts->setCurrentIndex(-1);
    }

    // Does not choose an extension. The old position belongs to the previous program's list, so
    // callers go on with SelectFirstExtension.
    void ProgramChange(int index)
    {
        m_conversion.SetAppIndex(index);
        FillExtensions();
        Show(IDC_EXT, m_conversion.GetExtNum() > 0);
        LabelUpdate();
    }

    // Unlike ProgramChange, keeps the extension position that Load took from the record.
    void LoadUpdate()
    {
        m_conversion.SetAppIndex(m_conversion.GetAppIndex());
        const int n = m_conversion.GetExtNum();
        if (n > 0) {
            FillExtensions();
            if (QComboBox* exts = Combo(IDC_EXT)) exts->setCurrentIndex(m_conversion.GetExtIndex());
        }
        Show(IDC_EXT, n > 0);
        LabelUpdate();
    }

    void SelectFirstExtension()
    {
        if (QComboBox* exts = Combo(IDC_EXT); exts && exts->count() > 0) exts->setCurrentIndex(0);
        // For a program without extensions SetExtIndex turns this 0 into -1.
        m_conversion.SetExtIndex(0);
    }

    // A rebuilt table names the user's own program by its label again; the chosen one stays.
    void RebuildTable()
    {
        const QString custom = m_conversion.GetCustomApp();
        const int app = m_conversion.GetAppIndex();
        // Replaces all rows and selects the default program, which is why the custom program and
        // the selection are saved above and put back below.
        m_conversion.InitApps();
        m_conversion.SetCustomApp(custom);
        m_conversion.SetAppIndex(app);
    }

    void ClipboardRule()
    {
        // Text that goes to the clipboard needs no document file, so automatic creation is
        // switched off. Only the member changes here.
        if (m_copyClipboard) m_autoCreate = 0;
        const bool on = m_copyClipboard == 0;
        for (const int id :
            {IDC_CONVERSION, IDC_CONVERSION_1, IDC_CONVERSION_0, IDC_AUTOCREATE, IDC_APP, IDC_EXT, IDC_BROWSE})
            Enable(id, on);
    }

    // The workflow folder and its switch need all four: a user container, its workflow enabled,
    // the global workflow flag and automatic creation. Since ClipboardRule can clear m_autoCreate,
    // this rule runs after it.
    void WorkflowRule()
    {
        const CUserContainer* container = AfxGetUserContainerAppPtr();
        const bool on = container && container->IsWorkflowEnabled() && m_docLogFlag && m_autoCreate;
        Enable(IDC_AUTOCREATE_WORKFLOW, on);
        Enable(IDC_CREATEPATH_BROWSE, on);
    }

    void OnCopyClipboard()
    {
        UpdateData(true);
        ClipboardRule();
        WorkflowRule();
        // Shows the automatic creation box that ClipboardRule may have cleared.
        UpdateData(false);
    }

    void OnAutoCreate()
    {
        UpdateData(true);
        WorkflowRule();
    }

    void OnChooseFolder()
    {
        QString chosen, relative;
        if (dictfile::ChooseFolder(Utils::LoadStringA(IDS_CHOOSE_FOLDER), m_createPath, QString(), chosen, relative)
            != platform::IDOK)
            return;
        Utils::PathEndsWithSlash(chosen, false);
        m_createPath = chosen;
        // The edit must show the folder too, because the next UpdateData(true) reads m_createPath
        // back from it.
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_CREATEPATH))) edit->setText(m_createPath);
    }

    void OnAppChanged()
    {
        QComboBox* apps = Combo(IDC_APP);
        if (!apps || apps->currentIndex() < 0) return;
        // Uses the item's data, the table index; the box position would name another row when row
        // 3 or 4 is chosen.
        ProgramChange(apps->currentData().toInt());
        SelectFirstExtension();
    }

    void OnExtChanged()
    {
        QComboBox* exts = Combo(IDC_EXT);
        // FillExtensions adds the extensions in list order, so the box position is the list
        // position.
        if (exts && exts->currentIndex() >= 0) m_conversion.SetExtIndex(exts->currentIndex());
    }

    void OnBrowse()
    {
        QString filter, title, fileName, startFolder;
        m_conversion.GetAppBrowserFilter(filter, title, fileName, startFolder);
        // An empty filter means that the selected program has nothing to browse for.
        if (filter.isEmpty()) return;
        CFileDialogEx dialog(true, QString(), fileName,
            CFileDialogEx::OFN_FILEMUSTEXIST | CFileDialogEx::OFN_HIDEREADONLY, filter, Window());
        dialog.setWindowTitle(title);
        if (!startFolder.isEmpty()) dialog.setDirectory(startFolder);
        if (dialog.DoModal() != platform::IDOK) return;
        const QString chosen = dialog.GetFirstPathName();
        if (chosen.isEmpty()) return;
        // Goes to the template or the custom program, depending on the selected row. It must
        // precede RebuildTable, which saves and restores the custom program.
        m_conversion.SetAppTemplate(chosen);
        Enable(IDC_RESET, true);
        // A new template can change Writer's first extension: going from "Normal.dot" to a .dotx
        // file turns doc into docx. The extension box is therefore refilled from the rebuilt
        // table.
        RebuildTable();
        if (QComboBox* apps = Combo(IDC_APP); apps && apps->currentIndex() >= 0) {
            ProgramChange(apps->currentData().toInt());
            SelectFirstExtension();
        }
    }

    void OnReset()
    {
        // Resets the selected program's setting only; a template stays when the user's own program
        // is reset, and the other way round.
        m_conversion.CustappReset();
        LabelUpdate();
        Enable(IDC_RESET, false);
        RebuildTable();
        if (QComboBox* apps = Combo(IDC_APP); apps && apps->currentIndex() >= 0) {
            ProgramChange(apps->currentData().toInt());
            SelectFirstExtension();
        }
    }
};

// Joins a window base T with the topic, so that the logic above exists once for all three kinds of
// window.
template<class T> using CDefWriteProgUIBase = topics::Form<T, CDefWriteProgTopic>;

class CDefWriteProgPropPage : public CDefWriteProgUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CDefWriteProgDialog : public CDefWriteProgUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CDefWriteProgView : public CDefWriteProgUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    // Q_INVOKABLE lets the view be created by its meta-object, through QMetaObject::newInstance.
    Q_INVOKABLE CDefWriteProgView() { }
};
