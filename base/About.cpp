/*
 * Builds an about box from a dialog template and fills its lines when it is first shown, and
 * answers static queries for version texts and numbers. Showing the box leads through setVisible
 * to OnInitDialog, which loads the template, adjusts icon, frame and visible lines, and then lets
 * three Init methods write the card, adapter and version texts. Widgets are looked up by template
 * id and may be absent, so the fill steps tolerate a null item. Texts come from the current
 * language module, version data from a VersionInfoReader on the module handle.
 */
#include "base/About.h"

#include "base/AboutInfoSources.h"
#include "base/DialogTemplate.h"
#include "base/TemplateText.h"
#include "platform/ResourceModule.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QRegularExpression>

namespace {

// Gives an empty text when no language module is loaded; callers treat that as nothing to show.
QString moduleString(unsigned id)
{
    const platform::ResourceModule* m = platform::ResourceModule::current();
    return m ? m->string(id) : QString();
}

// A text of the language module with its conversions filled by value.
QString formatted(unsigned id, const QString& value)
{
    return TemplateText::expand(moduleString(id), QVariantList {value});
}

// Whether a product version text ("2.1.0", "2, 1, 0, 5") names the fixed version numbers; missing
// parts count as 0.
bool sameVersion(const QString& text, quint32 ms, quint32 ls)
{
    // An empty text still gives one empty part, which fails the number conversion below, so it
    // never matches.
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[.,]\\s*")));
    if (parts.isEmpty() || parts.size() > 4) return false;
    // Each half holds two 16-bit numbers: ms 0x00020001 and ls 0 give 2, 1, 0, 0, which "2.1.0"
    // matches. With ls 5 the last number is 5 and the same text does not match.
    const quint32 numbers[4] = {ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF};
    for (int i = 0; i < 4; ++i) {
        bool ok = true;
        const quint32 n = i < parts.size() ? parts[i].trimmed().toUInt(&ok) : 0;
        if (!ok || n != numbers[i]) return false;
    }
    return true;
}

// Indexed by ABOUT_VER_WHAT, so the order must follow its values 0 to 6. AVW_LANGUAGE (7) has no
// entry here and must be handled before the lookup.
const char* const kValueNames[] = {
    "CompanyName", "LegalCopyright", "ProductName", "InternalName", "FileDescription", "ProductVersion", "FileVersion"};

} // namespace

CAbout::CAbout(unsigned iconId, const QString& product, bool frameless, bool hideCardLine, bool hideAdapterLine,
    unsigned templateId, QWidget* parent)
    : CAbout(iconId, product, nullptr, frameless, hideCardLine, hideAdapterLine, templateId, parent)
{ }

CAbout::CAbout(unsigned iconId, const QString& product, ModuleHandle module, bool frameless, bool hideCardLine,
    bool hideAdapterLine, unsigned templateId, QWidget* parent)
    : QDialog(parent)
    , m_iconId(iconId)
    , m_product(product)
    , m_frameless(frameless)
    , m_hideCardLine(hideCardLine)
    , m_hideAdapterLine(hideAdapterLine)
    , m_module(module)
    , m_templateId(templateId)
{ }

// The template is checked before anything changes, so a false return leaves the box as it was. The
// id must be stored before show(), which triggers the build; once the box has been built, a new id
// no longer rebuilds it.
bool CAbout::Create(unsigned templateId, QWidget* parent)
{
    if (!platform::ResourceModule::current()
        || platform::ResourceModule::current()->dialogTemplate(templateId).isEmpty())
        return false;
    m_templateId = templateId;
    // The window flags are passed on because setParent with a parent alone would reset them and
    // turn the dialog into an embedded child.
    if (parent != parentWidget()) setParent(parent, windowFlags());
    setModal(false);
    show();
    return true;
}

// Both show() and exec() come through here, so modal and modeless boxes are filled the same way.
// Building here rather than in the constructor lets a derived class's OnInitDialog run. The flag
// is set first, so a nested show cannot build the box twice.
void CAbout::setVisible(bool visible)
{
    if (visible && !m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

QWidget* CAbout::item(unsigned id) const
{
    return DialogTemplate::item(this, id);
}

// Goes through the "text" property, so the item need not be a QLabel; a control the template lacks
// is skipped.
void CAbout::setItemText(QWidget* item, const QString& text)
{
    if (item) item->setProperty("text", text);
}

bool CAbout::OnInitDialog()
{
    // Has to come first: the lookups below find only controls the template has created.
    DialogTemplate::load(this, m_templateId);
    if (auto* button = qobject_cast<QAbstractButton*>(DialogTemplate::item(this, QStringLiteral("IDOK"))))
        connect(button, &QAbstractButton::clicked, this, &QDialog::accept);

    if (m_iconId != 0) {
        auto* icon = qobject_cast<QLabel*>(item(IDC_ICON));
        const platform::ResourceModule* module = platform::ResourceModule::current();
        const QString path = module ? module->iconPath(m_iconId) : QString();
        // At the size the template gives it (a scalable icon would otherwise come at its own size).
        const int side = icon ? qMax(32, qMax(icon->minimumWidth(), icon->minimumHeight())) : 0;
        // The side is the larger minimum of the label but at least 32: a minimum of 48 x 40 gives
        // 48, one of 16 x 16 gives 32. The pixel ratio keeps the icon sharp on scaled screens.
        if (icon && !path.isEmpty()) icon->setPixmap(QIcon(path).pixmap(QSize(side, side), devicePixelRatio()));
    }
    if (m_frameless) {
        if (QWidget* ok = DialogTemplate::item(this, QStringLiteral("IDOK"))) ok->hide();
        // Changing window flags hides a visible widget, so this belongs before the dialog is
        // actually shown.
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        setWindowTitle(QString());
    } else {
        // A box to read and close: a title and a close button, nothing to minimise or maximise.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    }
    if (QWidget* card = item(IDC_CARD); card && (m_frameless || m_hideCardLine)) card->hide();
    if (QWidget* adapter = item(IDC_ADAPTER); adapter && (m_frameless || m_hideAdapterLine)) adapter->hide();

    // These run after the frame is settled, because InitVersionInfo appends to the window title
    // that the frameless case has just cleared.
    InitMMCInfo();
    InitAdapterInfo();
    InitVersionInfo();
    // The box keeps the size its lines need.
    if (layout()) layout()->setSizeConstraint(QLayout::SetFixedSize);
    return true;
}

// Without a card source the line is empty; a source that reports no online card gives the "no
// card" text. The item is written in every case, replacing any text from the template.
void CAbout::InitMMCInfo()
{
    QString line;
    try {
        if (IAboutCardInfo* card = AboutInfoSources::Card()) {
            QString serial, version;
            if (card->GetOnlineCardInfo(serial, version)) {
                line = moduleString(IDS_CARD_HEAD);
                const QString serialText = formatted(IDS_SERIAL, serial);
                const QString versionText = formatted(IDS_VERSION, version);
                if (!serialText.isEmpty()) line += serialText;
                if (!versionText.isEmpty()) line += versionText;
            } else {
                line = moduleString(IDS_NO_CARD);
            }
        }
    } catch (...) {
        // A failing card query leaves whatever line was built.
    }
    setItemText(item(IDC_CARD), line);
}

void CAbout::InitAdapterInfo()
{
    QString line;
    try {
        // Stays -1 when there is no adapter source, and then neither branch below writes a line.
        int state = -1;
        QString name, serial, version;
        IAdapterInfoContainer* adapter = AboutInfoSources::Adapter();
        if (adapter && adapter->GetAdapterInfo(state, name, serial, version)) {
            const QString serialText = serial.isEmpty() ? QString() : formatted(IDS_SERIAL, serial);
            const QString versionText = version.isEmpty() ? QString() : formatted(IDS_VERSION, version);
            if (state == 0)
                line = moduleString(IDS_ADAPTER_NONE);
            else if (state != -1 && !name.isEmpty())
                line = formatted(IDS_ADAPTER_NAME, name);
            // Serial and version only follow a line that has a beginning; for an adapter without a
            // name they are dropped.
            if (!line.isEmpty()) line += serialText + versionText;
        } else if (state >= 0 && state <= 2) {
            // Relies on the three state strings having consecutive ids: state 2 gives 7010 + 2 =
            // 7012.
            line = moduleString(IDS_ADAPTER_STATE0 + unsigned(state));
        }
    } catch (...) { }
    setItemText(item(IDC_ADAPTER), line);
}

void CAbout::InitVersionInfo()
{
    QWidget* versionItem = item(IDC_VERSION);
    if (!versionItem) return;
    VersionInfoReader reader(m_module);
    QString internalName;
    reader.GetString(internalName, QStringLiteral("InternalName"));
    internalName.truncate(255);

    QString productVersion;
    reader.GetProductVersion(productVersion);
    const FixedFileInfo* fixed = reader.GetFixedFileInfo();
    const quint32 ms = fixed ? fixed->dwProductVersionMS : 0;
    const quint32 ls = fixed ? fixed->dwProductVersionLS : 0;
    // The product version is shown as it stands; only the number part is a format. The numbers follow
    // only when they say something the product version does not.
    const QString versionText = productVersion.isEmpty()
        ? VersionInfoReader::FormatVersion(ms, ls, QStringLiteral(" V%d.%d.%04d.%04d"))
        : sameVersion(productVersion, ms, ls)
        ? productVersion
        : productVersion + VersionInfoReader::FormatVersion(ms, ls, QStringLiteral(" (%d.%d.%04d.%04d)"));

    if (windowTitle().isEmpty())
        setWindowTitle(internalName);
    else if (!internalName.isEmpty())
        setWindowTitle(windowTitle() + u' ' + internalName);

    QString line = internalName.isEmpty() ? versionText : internalName + u' ' + versionText;
    if (!m_product.isEmpty()) line = line.isEmpty() ? m_product : line + u' ' + m_product;
    setItemText(versionItem, line);

    if (QWidget* copyright = item(IDC_COPYRIGHT))
        reader.ExpandWindowText(copyright, -1, {QStringLiteral("LegalCopyright")});
}

// Turns commas into dots and, for a count of 0 or more, stops at the comma after that many. "2, 1,
// 0, 5" with count 1 gives "2. 1", with 0 gives "2", and with -1 gives "2. 1. 0. 5"; blanks are
// kept.
QString CAbout::Beautify(const QString& text, int count)
{
    QString out;
    int commas = 0;
    for (const QChar c : text) {
        if (c == u',') {
            if (count >= 0 && commas == count) break;
            ++commas;
            out += u'.';
        } else {
            out += c;
        }
    }
    return out;
}

QString CAbout::GetVersionInfo(ABOUT_VER_WHAT what, ModuleHandle module, bool beautify, int count)
{
    if (what < AVW_COMPANY_NAME || what > AVW_LANGUAGE) return {};
    VersionInfoReader reader(module);
    if (!reader.IsOpen()) return {};
    // The language is a number, not a named text: it becomes four hex digits padded with zeros, so
    // 0x409 reads "0409". Returning here also keeps index 7 away from kValueNames.
    if (what == AVW_LANGUAGE)
        return QStringLiteral("%1").arg(reader.Translations().first().language, 4, 16, QLatin1Char('0'));
    QString value;
    reader.GetString(value, QString::fromLatin1(kValueNames[what]));
    if (beautify && (what == AVW_PRODUCT_VERSION || what == AVW_FILE_VERSION)) return Beautify(value, count);
    return value;
}

QString CAbout::GetVersionInfo(ABOUT_VER_WHAT what, bool beautify, int count)
{
    return GetVersionInfo(what, ModuleHandle(nullptr), beautify, count);
}

// Returns 0 when the module has no fixed information, which a caller cannot tell from a field that
// really is 0.
quint32 CAbout::GetVersionInfo(ABOUT_VER_WHAT_NUM what, ModuleHandle module)
{
    VersionInfoReader reader(module);
    const FixedFileInfo* fixed = reader.GetFixedFileInfo();
    return fixed ? fixed->field(int(what)) : 0;
}

quint32 CAbout::GetVersionInfo(ABOUT_VER_WHAT_NUM what)
{
    return GetVersionInfo(what, ModuleHandle(nullptr));
}
