/*
 * Holds three small question dialogs about text documents: one with a yes/no answer that can be
 * remembered, one that can delete a file itself, and one that asks for a confirmation and offers a
 * look at the file. Each DoModal goes through ask, which hands the GUI bridge the possible
 * buttons, a default and a function that shows the dialog. The bridge may answer without calling
 * that function, so setup happens inside it. The m_setUp flags keep controls from being connected
 * twice.
 */
#include "documents/CDocumentDialogs.h"

#include "base/CGErrBox.h"
#include "base/TemplateText.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "documents/CDefWriteProgData.h"
#include "documents/CTextFileUtil.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/MessageFormat.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QLabel>

namespace {
constexpr unsigned IDS_NOT_DELETED = 10323;
constexpr unsigned IDS_DETACH_TEXT = 14509;

int ask(const QString& source, const QList<int>& buttons, int defaultButton, const std::function<int()>& show)
{
    return platform::GuiBridge::ask(platform::Prompt::chooser(source, buttons, defaultButton), show);
}

template<class Fn> void onClick(QWidget* dialog, int id, QObject* context, Fn fn)
{
    // A control that the template does not have is passed over silently.
    if (auto* button = platform::dialogControl<QAbstractButton>(dialog, id))
        QObject::connect(button, &QAbstractButton::clicked, context, fn);
}
} // namespace

// ---- CDlgAskDoc ----

CDlgAskDoc::CDlgAskDoc()
    : CDlgAskDoc(nullptr, QString(), QString())
{ }

CDlgAskDoc::CDlgAskDoc(QWidget* parent, const QString& fileName, const QString& ext)
    : CResizingDialog(IDD, parent)
    , m_strFileName(fileName)
    , m_strExt(ext)
{ }

bool CDlgAskDoc::OnInitDialog(bool)
{
    if (m_setUp) return true;
    m_setUp = true;
    // The buttons answer even when nothing else is set up.
    QWidget* form = controlsParent();
    onClick(form, platform::IDYES, this, [this] { OnYes(); });
    onClick(form, platform::IDNO, this, [this] { OnNo(); });
    onClick(form, platform::IDCANCEL, this, [this] { done(platform::IDCANCEL); });
    // DoModal ignores this result and shows the dialog anyway, which is why the buttons are
    // connected above.
    if (!AfxGetUserDataPtr()) return false;
    // Any remembered answer, 1 or 2, ticks the box.
    m_bRemember = CDefWriteProgData::TextConversion() != 0 ? 1 : 0;
    if (auto* check = platform::dialogControl<QCheckBox>(form, IDC_REMEMBER)) {
        check->setChecked(m_bRemember != 0);
        connect(check, &QCheckBox::toggled, this, [this](bool on) { m_bRemember = on ? 1 : 0; });
    }
    CResizingDialog::OnInitDialog(true);
    if (auto* text = platform::dialogControl<QLabel>(form, IDC_TEXT); text && !text->text().isEmpty())
        text->setText(platform::formatMessage(text->text(), {m_strFileName, m_strExt}));
    return true;
}

void CDlgAskDoc::store(int remembered)
{
    // 1 remembers yes, 2 remembers no, and 0 remembers nothing. Answering with the box unticked
    // therefore clears an earlier choice.
    if (AfxGetUserDataPtr()) CDefWriteProgData::TextConversion() = m_bRemember ? remembered : 0;
}

void CDlgAskDoc::OnYes()
{
    store(1);
    done(platform::IDYES);
}

void CDlgAskDoc::OnNo()
{
    store(2);
    done(platform::IDNO);
}

int CDlgAskDoc::DoModal()
{
    const int answer = ask(
        QStringLiteral("CDlgAskDoc"), {platform::IDYES, platform::IDNO, platform::IDCANCEL}, platform::IDYES, [this] {
            // Runs only when the dialog is really shown, so m_setUp afterwards tells DoModal
            // whether the buttons have already stored the answer.
            OnInitDialog(true);
            return exec();
        });
    if (answer == platform::IDYES || answer == platform::IDNO) {
        // A sink answered for the user: the box as it would have been set up decides what is stored.
        if (!m_setUp && AfxGetUserDataPtr()) m_bRemember = CDefWriteProgData::TextConversion() != 0 ? 1 : 0;
        // With 1 remembered earlier, an answer of no stores 2; with 0 the box counts as unticked
        // and 0 stays.
        if (!m_setUp) store(answer == platform::IDYES ? 1 : 2);
        return answer;
    }
    return platform::IDCANCEL;
}

// ---- CDocDetach ----

CDocDetach::CDocDetach(QString file)
    : m_strFile(std::move(file))
{ }

bool CDocDetach::OnInitDialog()
{
    if (m_setUp) return true;
    // The flag is set only after the template has loaded, so a failed load can be tried again.
    if (!platform::loadDialogTemplate(IDD, this)) return false;
    m_setUp = true;
    if (auto* text = platform::dialogControl<QLabel>(this, IDC_TEXT))
        text->setText(TemplateText::expand(Utils::LoadStringA(IDS_DETACH_TEXT), {Utils::GetFileName(m_strFile)}));
    onClick(this, platform::IDOK, this, [this] { done(platform::IDOK); });
    onClick(this, platform::IDCANCEL, this, [this] { done(platform::IDCANCEL); });
    onClick(this, IDC_DELETE, this, [this] { OnDelete(); });
    return true;
}

void CDocDetach::OnDelete()
{
    // After a failed removal the dialog stays open, and the user can still choose OK or cancel.
    if (!QFile::remove(m_strFile)) {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_NOT_DELETED, {m_strFile});
        return;
    }
    // The same result as the OK button, so the return value does not tell the caller whether the
    // file was deleted.
    done(platform::IDOK);
}

int CDocDetach::DoModal()
{
    return ask(QStringLiteral("CDocDetach"), {platform::IDOK, platform::IDCANCEL}, platform::IDOK,
               [this] { return OnInitDialog() ? exec() : int(platform::IDCANCEL); })
            == platform::IDOK
        ? platform::IDOK
        : platform::IDCANCEL;
}

// ---- CDeleteTextfileDialog ----

CDeleteTextfileDialog::CDeleteTextfileDialog(const QString& file, QWidget* parent)
    : QDialog(parent)
    , m_strFile(file)
{ }

bool CDeleteTextfileDialog::OnInitDialog()
{
    if (m_setUp) return true;
    if (!platform::loadDialogTemplate(IDD, this)) return false;
    m_setUp = true;
    // The template's own text is the pattern here, with the file name filled in, where CDocDetach
    // loads a separate string.
    if (auto* text = platform::dialogControl<QLabel>(this, IDC_TEXT))
        text->setText(TemplateText::expand(text->text(), {m_strFile}));
    onClick(this, platform::IDOK, this, [this] { done(platform::IDOK); });
    onClick(this, platform::IDCANCEL, this, [this] { done(platform::IDCANCEL); });
    onClick(this, IDC_VIEW, this, [this] { OnView(); });
    return true;
}

void CDeleteTextfileDialog::OnView()
{
    // Does not end the dialog: the question still waits for an answer while the user looks at the
    // file.
    CTextFileUtil::StartTxtViewer(m_strFile);
}

int CDeleteTextfileDialog::DoModal()
{
    // Cancel is the default button here, unlike in CDocDetach, so agreeing takes a deliberate
    // choice. A template that fails to load also counts as a cancel.
    return ask(QStringLiteral("CDeleteTextfileDialog"), {platform::IDOK, platform::IDCANCEL}, platform::IDCANCEL,
               [this] { return OnInitDialog() ? exec() : int(platform::IDCANCEL); })
            == platform::IDOK
        ? platform::IDOK
        : platform::IDCANCEL;
}
