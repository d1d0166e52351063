#include "base/ContextHelpContainer.h"

#include "base/HelpUtils.h"
#include "base/WaitCursor.h"
#include "platform/NameMatch.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QWhatsThis>
#include <QWidget>

namespace {

// Help state is process-wide; one lock keeps it whole when threads ask for help.
struct HelpState
{
    QMutex lock;
    QString helpPath; // the program's help path (a path or on-demand data)
    QString whatsNew;
    QString lastOpened;
    CContextHelpContainer::HelpOpener opener;
};

HelpState& state()
{
    static HelpState s;
    return s;
}

bool helpExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString join(const QString& folder, const QString& name)
{
    if (folder.isEmpty()) return name;
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

bool isOldStyle(unsigned rule)
{
    return rule == 1 || rule == 2 || rule == 4 || rule == 128 || rule == 2048;
}

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace

unsigned CContextHelpContainer::s_FallbackContextHelpID = 0;

QString CContextHelpContainer::OnHelpFilePath()
{
    return GetStandardHelpFilePath();
}

// --- building blocks

QString CContextHelpContainer::GetHelpFilePath(const QString& folder, unsigned language)
{
    if (language == 0) return join(folder, QStringLiteral("*"));
    const QString name = Utils::GetLanguageFolderName(language);
    return name.isEmpty() ? QString() : join(folder, name);
}

QString CContextHelpContainer::GetSubfolder(const QString& path, PREDEFINED productSubfolder)
{
    if (productSubfolder == 0) return path;
    const QDir dir(path);
    const QStringList found = platform::matchingEntries(dir, QStringLiteral("%1 *").arg(productSubfolder),
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    return found.isEmpty() ? QString() : dir.filePath(found.first());
}

QString CContextHelpContainer::GetMaskName(const QString& name, const QString& code)
{
    const QFileInfo fi(name);
    const QString base = fi.completeBaseName();
    const QString ext = fi.suffix();
    if (base.isEmpty() || ext.isEmpty()) return {};
    return base + u'_' + code + u'.' + ext;
}

QString CContextHelpContainer::GetOldStyleHelpFileName(
    const QString& folder, const QString& name, unsigned language, PREDEFINED productSubfolder)
{
    const QString langFolder = GetHelpFilePath(folder, language);
    if (langFolder.isEmpty()) return {};
    const QString sub = GetSubfolder(langFolder, productSubfolder);
    return sub.isEmpty() ? QString() : join(sub, name);
}

QString CContextHelpContainer::GetNewStyleHelpFileName(
    const QString& folder, const QString& name, unsigned language, PREDEFINED productSubfolder)
{
    const QString code = language == 0 ? QStringLiteral("??") : Utils::GetLanguageName(language);
    if (code.isEmpty()) return {};
    const QString sub = GetSubfolder(folder, productSubfolder);
    const QString file = GetMaskName(name, code);
    if (sub.isEmpty() || file.isEmpty()) return {};
    return join(sub, file);
}

QString CContextHelpContainer::GetNewStyleAnyLanguage(
    const QString& folder, const QString& name, PREDEFINED productSubfolder)
{
    const QString sub = GetSubfolder(folder, productSubfolder);
    const QString pattern = GetMaskName(name, QStringLiteral("??"));
    if (sub.isEmpty() || pattern.isEmpty()) return {};
    const QDir dir(sub);
    // An HTML help folder counts as a help file as well.
    const QStringList found
        = platform::matchingEntries(dir, pattern, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& f : found) {
        const QString base = QFileInfo(f).completeBaseName();
        if (Utils::GetLanguageFromCode(base.right(2)) != 0) return dir.filePath(f);
    }
    return {};
}

QString CContextHelpContainer::GetHelpFileName(
    const QString& folder, const QString& name, unsigned language, unsigned rule, PREDEFINED productSubfolder)
{
    switch (rule) {
    case OldStyleLanguage: return GetOldStyleHelpFileName(folder, name, language, productSubfolder);
    case OldStyleDefaultLanguage:
        return GetOldStyleHelpFileName(folder, name, Utils::GetDefaultLanguage(), productSubfolder);
    case OldStyleAnyLanguage: {
        const QDir dir(folder);
        const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& s : subs) {
            if (Utils::GetLanguageFromName(s) == 0) continue;
            const QString sub = GetSubfolder(dir.filePath(s), productSubfolder);
            if (!sub.isEmpty() && helpExists(join(sub, name))) return join(sub, name);
        }
        return {};
    }
    case NewStyleLanguage: return GetNewStyleHelpFileName(folder, name, language, productSubfolder);
    case NewStyleDefaultLanguage:
        return GetNewStyleHelpFileName(folder, name, Utils::GetDefaultLanguage(), productSubfolder);
    case NewStyleAnyLanguage: return GetNewStyleAnyLanguage(folder, name, productSubfolder);
    case Plain: return join(folder, name);
    case ProgramNewStyleLanguage: return GetNewStyleHelpFileName(programFolder(), name, language, productSubfolder);
    case ProgramNewStyleDefaultLanguage:
        return GetNewStyleHelpFileName(programFolder(), name, Utils::GetDefaultLanguage(), productSubfolder);
    case ProgramNewStyleAnyLanguage: return GetNewStyleAnyLanguage(programFolder(), name, productSubfolder);
    case ProgramPlain: return join(programFolder(), name);
    default: return {};
    }
}

// --- choosing the help file

int CContextHelpContainer::SetStandardHelpFilePath(const QString& folder, const QString& name, unsigned language,
    unsigned mask, const QString& whatsNewName, PREDEFINED productSubfolder)
{
    if (language == 0) mask &= ~unsigned(OldStyleLanguage | NewStyleLanguage | ProgramNewStyleLanguage);
    if (mask == 0) mask = NewStyleLanguage;
    QString found;
    unsigned foundRule = 0;
    for (unsigned bit = 1; bit != 0 && bit <= mask; bit <<= 1) {
        if (!(mask & bit)) continue;
        const QString candidate = GetHelpFileName(folder, name, language, bit, productSubfolder);
        if (helpExists(candidate)) {
            found = candidate;
            foundRule = bit;
            break;
        }
    }
    if (found.isEmpty()) return 0;
    SetStandardHelpFilePath(found);

    QString news;
    if (!whatsNewName.isNull()) {
        const QFileInfo help(found);
        QString candidate;
        if (isOldStyle(foundRule)) {
            candidate = join(help.path(), QFileInfo(whatsNewName).fileName());
        } else {
            const QString base = help.completeBaseName();
            if (base.size() >= 3 && base.at(base.size() - 3) == u'_') {
                const QString file = GetMaskName(QFileInfo(whatsNewName).fileName(), base.right(2));
                if (!file.isEmpty()) candidate = join(help.path(), file);
            }
        }
        if (helpExists(candidate)) news = candidate;
    }
    SetStandardNewsFilePath(news);
    return 1;
}

int CContextHelpContainer::SetNewStyleHelpFilePath(const QString& folder, const QString& name, unsigned language,
    unsigned mask, const QString& whatsNewName, PREDEFINED productSubfolder)
{
    return SetStandardHelpFilePath(folder, name, language, mask, whatsNewName, productSubfolder);
}

QString CContextHelpContainer::GetHelpFileQualifier(
    unsigned bit, unsigned language, const MsiContainer::QualifiedComponents& components)
{
    switch (bit) {
    case 1: return QString::number(language);
    case 2: return QString::number(Utils::GetDefaultLanguage());
    case 4: {
        const auto first = components.first();
        return first ? first->second : QString();
    }
    default: return {};
    }
}

QString CContextHelpContainer::MakeOnDemandData(const QString& category, const QString& qualifier)
{
    return category + u'|' + qualifier;
}

bool CContextHelpContainer::IsOnDemandData(const QString& text)
{
    return text.size() > 38 && text.at(38) == u'|' && Utils::IsGuidString(text, 38);
}

bool CContextHelpContainer::ResolveOnDemandData(QString& text, bool install)
{
    if (!IsOnDemandData(text)) return false;
    QString path;
    Utils::ProvideInstallerComponentPath(text.left(38), text.mid(39), path, install ? 0 : -1);
    text = path;
    return !text.isEmpty();
}

int CContextHelpContainer::SetOnDemandHelpFilePath(
    const QString& category, unsigned language, unsigned mask, const QString& whatsNewCategory)
{
    mask &= language != 0 ? 7u : 6u;
    if (mask == 0) mask = 1;
    const MsiContainer::QualifiedComponents components(category);
    if (components.empty()) return 0;
    QString qualifier;
    for (unsigned bit = 1; bit <= 4; bit <<= 1) {
        if (!(mask & bit)) continue;
        const QString q = GetHelpFileQualifier(bit, language, components);
        if (!q.isEmpty() && components.find(q, MsiContainer::QualifiedComponents::QualifierCase)) {
            qualifier = q;
            break;
        }
    }
    if (qualifier.isEmpty()) return 0;
    SetStandardHelpFilePath(MakeOnDemandData(category, qualifier));
    QString news;
    if (!whatsNewCategory.isEmpty()
        && MsiContainer::QualifiedComponents(whatsNewCategory)
               .find(qualifier, MsiContainer::QualifiedComponents::QualifierCase))
        news = MakeOnDemandData(whatsNewCategory, qualifier);
    SetStandardNewsFilePath(news);
    return 1;
}

// --- stored paths

void CContextHelpContainer::SetStandardHelpFilePath(const QString& path)
{
    QMutexLocker l(&state().lock);
    state().helpPath = path;
}

void CContextHelpContainer::SetStandardNewsFilePath(const QString& path)
{
    QMutexLocker l(&state().lock);
    state().whatsNew = path;
}

QString CContextHelpContainer::GetStandardHelpFilePath()
{
    if (!QCoreApplication::instance()) return {};
    QString path;
    {
        QMutexLocker l(&state().lock);
        path = state().helpPath;
    }
    if (IsOnDemandData(path)) {
        // Once resolved, the path replaces the reference; a failure keeps it for the next call.
        if (!ResolveOnDemandData(path, true)) return {};
        SetStandardHelpFilePath(path);
    }
    return path;
}

QString CContextHelpContainer::GetWhatsNewFilePath()
{
    QMutexLocker l(&state().lock);
    return state().whatsNew;
}

QString CContextHelpContainer::GetLastOpenedHelpFile()
{
    QMutexLocker l(&state().lock);
    return state().lastOpened;
}

void CContextHelpContainer::SetHelpOpener(HelpOpener opener)
{
    QMutexLocker l(&state().lock);
    state().opener = std::move(opener);
}

// --- opening help

QUrl CContextHelpContainer::HelpUrl(const QString& path, unsigned topic)
{
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.exists()) return {};
    QString page;
    bool anchors = true;
    if (fi.isDir()) {
        page = QDir(path).filePath(QStringLiteral("index.html"));
        if (!QFileInfo::exists(page)) return {};
    } else {
        const QString ext = fi.suffix().toLower();
        if (ext == QLatin1String("html") || ext == QLatin1String("htm")) {
            page = fi.absoluteFilePath();
        } else if (ext == QLatin1String("chm") || ext == QLatin1String("hlp")) {
            page = fi.absoluteFilePath();
            anchors = false;
        } else {
            return {};
        }
    }
    QUrl url = QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath());
    if (anchors && topic != 0) url.setFragment(QStringLiteral("topic-%1").arg(topic));
    return url;
}

void CContextHelpContainer::StartHelpFile(const QString& path, unsigned topic)
{
    const QUrl url = HelpUrl(path, topic);
    if (url.isEmpty()) return;
    // A window that stays on top would hide the browser.
    if (QWidget* focus = QApplication::focusWidget()) {
        QWidget* top = focus->window();
        if (top && (top->windowFlags() & Qt::WindowStaysOnTopHint)) {
            top->setWindowFlag(Qt::WindowStaysOnTopHint, false);
            top->show();
        }
    }
    HelpOpener opener;
    {
        QMutexLocker l(&state().lock);
        state().lastOpened = path;
        opener = state().opener;
    }
    if (opener)
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

void CContextHelpContainer::StartHelpFile(unsigned topic)
{
    StartHelpFile(GetStandardHelpFilePath(), topic);
}

void CContextHelpContainer::InvokeWinHelp(QWidget* window, quintptr data, unsigned command)
{
    if (!window || !QCoreApplication::instance()) return;
    QWhatsThis::leaveWhatsThisMode();
    QPointer<QWidget> target(window);
    QMetaObject::invokeMethod(
        window,
        [target, data, command] {
            if (auto* container = dynamic_cast<CContextHelpContainer*>(target.data()))
                container->OnWMContextHelp(data, command);
        },
        Qt::QueuedConnection);
}

long CContextHelpContainer::OnWMContextHelp(quintptr data, quintptr command)
{
    WinHelpA(data, unsigned(command));
    return 0;
}

void CContextHelpContainer::WinHelpA(quintptr helpId, unsigned command)
{
    Q_UNUSED(command);
    if (!dynamic_cast<QWidget*>(this) || !QCoreApplication::instance()) return;
    WaitCursor wait;
    // Leave help mode and end any menu or mouse capture before the browser takes over.
    QWhatsThis::leaveWhatsThisMode();
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    if (helpId >= 0x10000 && helpId <= 0x1FFFF)
        helpId -= 0x10000;
    else if (helpId >= 0x20000 && helpId <= 0x2FFFF)
        helpId -= 0x20000;
    const unsigned topic = GetHelpContextID(unsigned(helpId));
    const QString file = OnHelpFilePath();
    if (!file.isEmpty()) StartHelpFile(file, topic);
}

void CContextHelpContainer::WhatIsNew()
{
    QString path = GetWhatsNewFilePath();
    if (IsOnDemandData(path)) {
        if (ResolveOnDemandData(path, true)) SetStandardNewsFilePath(path);
    }
    if (!path.isEmpty()) StartHelpFile(path, 0);
}
