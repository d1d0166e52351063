#pragma once
// Where the running program's updates are published: a link to the update page named in the program's own
// settings file ("<program>.ini" beside it, [SETTINGS] HTTPUpdate), and a sentence with the company name of
// the program's version data. Nothing is stored. Only a web address (http or https) becomes the link's
// target; the desktop's browser opens it. Any other text would open or run something local on a click.
#include "base/About.h"
#include "base/ProfileExchange.h"
#include "base/SpecialFolders.h"
#include "base/TemplateText.h"
#include "base/UtilsStrings.h"
#include "controls/CHyperLink.h"
#include "controls/topics/CUIBase.h"

#include <QLabel>
#include <QUrl>

namespace settings {
// The address as a link target: an http or https URL with a host and no control characters, parsed
// strictly; an invalid QUrl for anything else.
QUrl UpdatePageUrl(const QString& address);
// The link's click: opens a valid update page on the desktop, else does nothing. Nonzero when opened.
int OpenUpdatePage(QString& target, int showCommand, void* data);
// The running program's settings file: its own name with ".ini", in its own folder.
QString ProgramSettingsFile();
} // namespace settings

class CUpdateLinkTopic : public topics::Topic
{
public:
    enum : int {
        IDD = 3049,
        IDC_LINK = 1062,
        IDC_COMPANY = 2474,
        IDS_COMPANY = 10232,
    };

    CHyperLink m_Link;

    bool Commit() override { return true; }

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_LINK, m_Link); }

    void Load() override
    {
        const QString ini = settings::ProgramSettingsFile();
        const QString address = ini.isEmpty()
            ? QString()
            : ProfileExchange::GetString(QStringLiteral("SETTINGS"), QStringLiteral("HTTPUpdate"), QString(), &ini);
        const QUrl url = settings::UpdatePageUrl(address);
        m_Link.SetUnderline(true);
        m_Link.SetURL(url.isValid() ? address : QString());
        m_Link.SetClickCB(&settings::OpenUpdatePage);
        m_Link.SetColours(m_Link.GetLinkColour(), QColor(128, 0, 128), QColor());
        m_Link.SetHooverActive(false);

        const QString company = CAbout::GetVersionInfo(CAbout::AVW_COMPANY_NAME, false, -1);
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(IDC_COMPANY)); label && !company.isEmpty())
            label->setText(TemplateText::expand(Utils::LoadStringA(IDS_COMPANY), QVariantList {company}));
    }
};

template<class T> using CUpdateLinkUIBase = topics::Form<T, CUpdateLinkTopic>;

class CUpdatePropPage : public CUpdateLinkUIBase<CUIPropertyPage>
{
    Q_OBJECT
};

class CUpdateDialog : public CUpdateLinkUIBase<CUIDialog>
{
    Q_OBJECT
public:
    using Form::Form;
};

class CUpdateView : public CUpdateLinkUIBase<CUIFormViewDialogT>
{
    Q_OBJECT
public:
    Q_INVOKABLE CUpdateView() { }
};
