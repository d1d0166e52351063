#include "netwizard/PathBrowse.h"

#include "base/SpecialFolders.h"
#include "netwizard/PathFunctions.h"
#include "netwizard/WizardResources.h"
#include "platform/MountTable.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

namespace netwizard {

namespace {
constexpr int kMinButton = 18; // pixels

// The nearest folder at or above path that is there (empty: none below the root): a chooser given one
// that is not there starts at the root.
QString nearestFolder(QString path)
{
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString up = QFileInfo(path).path();
        path = up == path ? QString() : up;
    }
    return path == u"/" ? QString() : path;
}

// The documents placeholder as the wizard's language writes it; the configuration keeps "<Documents>".
const QString kDocuments = QStringLiteral("<Documents>");

QString shownPlaceholder(const QString& kept)
{
    if (!kept.startsWith(kDocuments, Qt::CaseInsensitive)) return kept;
    return WizardText(QStringLiteral("1161")) + kept.mid(kDocuments.size());
}

QString keptPlaceholder(const QString& shown)
{
    const QString local = WizardText(QStringLiteral("1161"));
    if (local == kDocuments || !shown.startsWith(local, Qt::CaseInsensitive)) return shown;
    return kDocuments + shown.mid(local.size());
}
} // namespace

CPathBrowseImpl::CPathBrowseImpl(bool mustExist, QWidget* parent)
    : QWidget(parent)
    , m_mustExist(mustExist)
    , m_edit(new QLineEdit(this))
    , m_button(new QToolButton(this))
{
    m_button->setText(QStringLiteral("..."));
    setMinimumHeight(kMinButton);
    // One line: a page's layout gives it its own height, never more.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A label naming the field as its buddy leads to where a path is typed; the button follows it.
    setFocusProxy(m_edit);
    connect(m_button, &QToolButton::clicked, this, [this] { Browse(); });
    // A typed path is the field's text as a chosen one is.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& typed) {
        m_text = keptPlaceholder(typed);
        updateButton();
        m_edit->setToolTip(ShownText());
        emit textChanged();
    });
    placeButton();
}

QSize CPathBrowseImpl::sizeHint() const
{
    // The path scrolls in the room there is: it asks for none of its own.
    const int side = std::max(m_edit->sizeHint().height(), kMinButton);
    return {4 * side, side};
}

QSize CPathBrowseImpl::minimumSizeHint() const
{
    const int side = std::max(m_edit->minimumSizeHint().height(), kMinButton);
    return {2 * side, side};
}

void CPathBrowseImpl::placeButton()
{
    // The button takes the right end of the field: as wide as the field is high, and never narrower than 18.
    const int side = std::max(height(), kMinButton);
    m_button->setGeometry(width() - side, 0, side, height());
    m_edit->setGeometry(0, 0, std::max(0, width() - side), height());
}

void CPathBrowseImpl::updateButton()
{
    // A placeholder stands for a folder of each workstation's own: no dialog of this one chooses it.
    m_button->setEnabled(Utils::GetPlaceholderLength(m_text) < 1);
}

void CPathBrowseImpl::SetText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    updateButton();
    updateLabel();
    emit textChanged();
}

QString CPathBrowseImpl::Value() const
{
    const QString trimmed = m_text.trimmed();
    if (trimmed.isEmpty()) return {};
    const QString clean = GetPlaceholderFolderId(trimmed) >= 0
        ? QDir::cleanPath(trimmed)
        : QDir::cleanPath(QDir::current().absoluteFilePath(trimmed));
    if (m_mustExist && GetPlaceholderFolderId(trimmed) < 0 && !QFileInfo::exists(clean)) return {};
    return clean;
}

void CPathBrowseImpl::choose(const QString& path)
{
    if (path.isEmpty()) return;
    SetText(QDir::toNativeSeparators(path));
    emit pathChosen();
}

void CPathBrowseImpl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

QString CPathBrowseImpl::ShownText() const
{
    // The text keeps its placeholder (each workstation resolves it for itself); the user sees a folder.
    if (GetPlaceholderFolderId(m_text.trimmed()) < 0) return m_text;
    const QString expanded = ExpandFolderPlaceholderW(m_text.trimmed());
    return expanded.isEmpty() ? m_text : QDir::toNativeSeparators(expanded);
}

void CPathBrowseImpl::updateLabel()
{
    // The text as it is kept (a placeholder stays a placeholder); the tip names the folder it stands for.
    if (m_edit->text() != shownPlaceholder(m_text)) m_edit->setText(shownPlaceholder(m_text));
    m_edit->setToolTip(ShownText());
}

CPathBrowseFile::CPathBrowseFile(bool mustExist, const QString& filter, const QString& defaultPath, QWidget* parent)
    : CPathBrowseImpl(mustExist, parent)
    , m_defaultPath(defaultPath)
{
    // "Name|pattern|Name|pattern" as Qt's "Name (pattern);;..." (the name already shows its patterns).
    const QStringList parts = filter.split(u'|', Qt::SkipEmptyParts);
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
    m_filter = filters.join(QStringLiteral(";;"));
}

void CPathBrowseFile::Browse()
{
    bool cancel = false;
    emit beforeFileDialog(&cancel);
    if (cancel) return;
    const QFileInfo start(StartPath());
    // A file is chosen, never saved: a name that does not exist yet is taken only where the wizard makes
    // the file later, and nothing asks about replacing a file.
    QFileDialog dialog(this, QString(), start.absolutePath(), m_filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(MustExist() ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.selectFile(start.fileName());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        choose(dialog.selectedFiles().constFirst());
}

QString CPathBrowseFile::StartPath() const
{
    const QString text = Text().trimmed();
    // The proposed bare name starts in the home folder, not wherever the wizard was started from.
    const QString path = !text.isEmpty()      ? QDir::cleanPath(QDir::current().absoluteFilePath(text))
        : QDir::isAbsolutePath(m_defaultPath) ? m_defaultPath
                                              : QDir::home().filePath(m_defaultPath);
    const QString folder = nearestFolder(QFileInfo(path).absolutePath());
    return QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(QFileInfo(path).fileName());
}

CPathBrowseFolder::CPathBrowseFolder(bool mustExist, bool network, const QString& title, QWidget* parent)
    : CPathBrowseImpl(mustExist, parent)
    , m_network(network)
    , m_title(title)
{ }

QString CPathBrowseFolder::StartFolder() const
{
    const QString text = Text().trimmed();
    const QString start = nearestFolder(GetPlaceholderFolderId(text) >= 0 ? ExpandFolderPlaceholderW(text)
            : text.isEmpty()                                              ? QString()
                                                                          : QDir::current().absoluteFilePath(text));
    if (!start.isEmpty()) return QDir::cleanPath(start);
    return m_network ? NetworkBrowseStart() : QDir::homePath();
}

void CPathBrowseFolder::Browse()
{
    bool cancel = false;
    emit beforeFolderDialog(&cancel);
    if (cancel) return;
    choose(QFileDialog::getExistingDirectory(this, m_title, StartFolder()));
}

QString NetworkBrowseStart()
{
    for (const platform::MountInfo& mount : platform::MountTable::Read())
        if (platform::MountTable::IsNetwork(mount)) return mount.mountPoint;
    return QDir::homePath();
}

} // namespace netwizard
