#pragma once
// The about box: the program's icon, internal name and version from the module's version data, the
// copyright, a line about the card or recorder in use and one about the client's adapter. The dialog
// template comes from the language module (default id CAbout::IDD). Its static GetVersionInfo reads one
// text or number of any module's version data.
#include "base/VersionInfoReader.h"

#include <QDialog>
#include <QString>

class CAbout : public QDialog
{
    Q_OBJECT
public:
    enum ABOUT_VER_WHAT {
        AVW_COMPANY_NAME = 0,
        AVW_LEGAL_COPYRIGHT = 1,
        AVW_PRODUCT_NAME = 2,
        AVW_INTERNAL_NAME = 3,
        AVW_FILE_DESCRIPTION = 4,
        AVW_PRODUCT_VERSION = 5,
        AVW_FILE_VERSION = 6,
        AVW_LANGUAGE = 7,
    };
    // Index of a field of the fixed file information (FixedFileInfo), 0 to 12.
    enum ABOUT_VER_WHAT_NUM {
        AVWN_SIGNATURE = 0,
        AVWN_STRUC_VERSION,
        AVWN_FILE_VERSION_MS,
        AVWN_FILE_VERSION_LS,
        AVWN_PRODUCT_VERSION_MS,
        AVWN_PRODUCT_VERSION_LS,
        AVWN_FILE_FLAGS_MASK,
        AVWN_FILE_FLAGS,
        AVWN_FILE_OS,
        AVWN_FILE_TYPE,
        AVWN_FILE_SUBTYPE,
        AVWN_FILE_DATE_MS,
        AVWN_FILE_DATE_LS,
    };
    // Dialog template and control ids.
    static constexpr unsigned IDD = 7000;
    static constexpr unsigned IDC_ICON = 7000, IDC_COPYRIGHT = 7001, IDC_VERSION = 7002, IDC_CARD = 7003,
                              IDC_ADAPTER = 7004;
    // String ids.
    static constexpr unsigned IDS_CARD_HEAD = 7001, IDS_NO_CARD = 7002, IDS_SERIAL = 7003, IDS_VERSION = 7004,
                              IDS_ADAPTER_NAME = 7008, IDS_ADAPTER_NONE = 7009, IDS_ADAPTER_STATE0 = 7010,
                              IDS_ADAPTER_STATE1 = 7011, IDS_ADAPTER_STATE2 = 7012;

    CAbout(unsigned iconId, const QString& product, bool frameless = false, bool hideCardLine = false,
        bool hideAdapterLine = false, unsigned templateId = IDD, QWidget* parent = nullptr);
    CAbout(unsigned iconId, const QString& product, ModuleHandle module, bool frameless = false,
        bool hideCardLine = false, bool hideAdapterLine = false, unsigned templateId = IDD, QWidget* parent = nullptr);

    // Shows the box modelessly; false when the language module has no such template.
    bool Create(unsigned templateId, QWidget* parent);
    int DoModal() { return exec(); }

    // Builds the box from its template and fills it; runs once, when the box is first shown.
    virtual bool OnInitDialog();
    void setVisible(bool visible) override;

    static QString GetVersionInfo(ABOUT_VER_WHAT what, ModuleHandle module, bool beautify = false, int count = -1);
    static QString GetVersionInfo(ABOUT_VER_WHAT what, bool beautify = false, int count = -1);
    static quint32 GetVersionInfo(ABOUT_VER_WHAT_NUM what, ModuleHandle module);
    static quint32 GetVersionInfo(ABOUT_VER_WHAT_NUM what);

protected:
    void timerEvent(QTimerEvent*) override { }

private:
    void InitMMCInfo();
    void InitAdapterInfo();
    void InitVersionInfo();
    static QString Beautify(const QString& text, int count);
    QWidget* item(unsigned id) const;
    static void setItemText(QWidget* item, const QString& text);

    unsigned m_iconId;
    QString m_product;
    bool m_frameless;
    bool m_hideCardLine;
    bool m_hideAdapterLine;
    ModuleHandle m_module = nullptr;
    unsigned m_templateId;
    bool m_initialised = false;
};
