/*
 * Holds a dictation's folder and its starting name apart and puts just the name up for editing.
 * SetFile splits the path and GetFile joins folder and completed name again without adding
 * anything between them, so the folder has to end with its separator. Losing the focus starts a
 * silent check; on refusal a second, interactive check is queued, which puts in a proposal and
 * takes the focus back.
 */
#include "dictfile/dialogs/CEditDssFileName.h"

#include "base/UtilsFileTypes.h"
#include "base/UtilsFolders.h"
#include "base/UtilsPaths.h"

#include <QApplication>
#include <QFocusEvent>
#include <QTimer>

CEditDssFileName::CEditDssFileName(QWidget* parent)
    : QLineEdit(parent)
{
    // Called directly because CanEdit(0) would return early: m_canEdit is already 0, and the
    // widget would not become read-only.
    DoCanEdit(0);
}

CEditDssFileName::~CEditDssFileName() = default;

void CEditDssFileName::SetFile(const QString& path)
{
    m_folder = Utils::GetPath(path);
    m_initialName = Utils::GetFileName(path);
    setText(m_initialName);
}

QString CEditDssFileName::GetValidDssName() const
{
    QString name = text();
    if (!name.isEmpty() && !Utils::IsDssFileName(name)) Utils::AddExt(name, Utils::IDX_DSS);
    return name;
}

QString CEditDssFileName::GetFile() const
{
    const QString name = GetValidDssName();
    // A name with a separator or "..", would put the dictation outside its folder.
    if (name.isEmpty() || !Utils::IsValidFileName(name)) return {};
    return m_folder + name;
}

int CEditDssFileName::CanEdit(int flag)
{
    if (flag == m_canEdit) return m_canEdit;
    return DoCanEdit(flag);
}

int CEditDssFileName::DoCanEdit(int flag)
{
    const int previous = m_canEdit;
    m_canEdit = flag;
    setReadOnly(!flag);
    setFocusPolicy(flag ? Qt::StrongFocus : Qt::ClickFocus);
    return previous;
}

void CEditDssFileName::Reset()
{
    DoCanEdit(0);
    SetFile(QString());
}

void CEditDssFileName::refuse(const QString& proposal)
{
    setText(proposal);
    QApplication::beep();
    setFocus(Qt::OtherFocusReason);
    selectAll();
}

int CEditDssFileName::Validate(bool interactive)
{
    const QString name = GetValidDssName();
    // The starting name passes before the search for a free one, since the file itself may already
    // take that name. The completed name is compared, so with "a.dss" at the start a typed "a"
    // counts as unchanged.
    if (name.isEmpty() || Utils::IsSameFileName(m_initialName, name, false)) return 1;
    const bool refuseHere = interactive && m_canEdit;
    if (!Utils::IsValidFileName(name)) {
        if (refuseHere) refuse(text());
        return 0;
    }
    const QString full = m_folder + name;
    const QString other = Utils::GetAlternativeDictExtension(full);
    const QString unique = Utils::UniqueName(full, &other);
    if (unique == full) return 1;
    if (refuseHere) refuse(Utils::GetFileName(unique));
    return 0;
}

void CEditDssFileName::PreSubclassWindow()
{
    setMaxLength(256);
    // Puts the starting name back, so text typed before this call is lost.
    setText(m_initialName);
    DoCanEdit(m_canEdit);
}

void CEditDssFileName::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (!m_canEdit) return;
    // The window that takes the focus; Cancel (id 2) leaves without a check.
    QWidget* next = QApplication::focusWidget();
    if (!next || next == this || next->objectName() == QLatin1String("2")) return;
    if (Validate(false)) return;
    // Refused: the proposal goes in and the focus comes back once the change in progress is done.
    QTimer::singleShot(0, this, [this] { Validate(true); });
}
