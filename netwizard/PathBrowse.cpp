#include "netwizard/PathBrowse.h"

#include "netwizard/PathFunctions.h"
#include "platform/MountTable.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>

namespace netwizard {

CPathBrowseImpl::CPathBrowseImpl(bool mustExist, QWidget* parent)
    : QWidget(parent)
    , m_mustExist(mustExist)
    , m_edit(new QLineEdit(this))
    , m_button(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_button->setText(QStringLiteral("..."));
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    // A label naming the field as its buddy leads to where a path is typed; the button follows it.
    setFocusProxy(m_edit);
    connect(m_button, &QToolButton::clicked, this, [this] { Browse(); });
    // A typed path is the field's text as a chosen one is.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& typed) {
        m_text = typed;
        m_edit->setToolTip(ShownText());
        emit textChanged();
    });
}

void CPathBrowseImpl::SetText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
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
    if (m_edit->text() != m_text) m_edit->setText(m_text);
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
    if (!text.isEmpty()) return QDir::cleanPath(QDir::current().absoluteFilePath(text));
    // The proposed bare name starts in the home folder, not wherever the wizard was started from.
    return QDir::isAbsolutePath(m_defaultPath) ? m_defaultPath : QDir::home().filePath(m_defaultPath);
}

CPathBrowseFolder::CPathBrowseFolder(bool mustExist, bool network, const QString& title, QWidget* parent)
    : CPathBrowseImpl(mustExist, parent)
    , m_network(network)
    , m_title(title)
{ }

QString CPathBrowseFolder::StartFolder() const
{
    const QString text = Text().trimmed();
    if (GetPlaceholderFolderId(text) >= 0) return ExpandFolderPlaceholderW(text);
    if (!text.isEmpty()) return Value();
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
