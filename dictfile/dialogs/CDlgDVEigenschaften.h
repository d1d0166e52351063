#pragma once
// The property page of a dictation folder or drive: an icon, its name, its path, the number of files and
// folders directly in it and their total size (64-bit), and a button that opens the folder in the
// desktop's file manager.
#include "controls/CPropertyPage.h"

#include <QString>

#include <cstdint>

class CDlgDVEigenschaften : public CPropertyPage
{
    Q_OBJECT
public:
    enum {
        IDD = 3015,
        IDC_PATH = 1077,
        IDC_ICON = 1078,
        IDC_SIZE = 1079,
        IDC_NAME = 1080,
        IDC_COUNTS = 1081,
        IDC_EXPLORER = 1144,
        IDS_COUNTS = 10189,
    };

    struct Contents
    {
        std::uint64_t files = 0;
        std::uint64_t folders = 0;
        std::uint64_t bytes = 0;
    };

    CDlgDVEigenschaften(unsigned iconId, const QString& name, const QString& path);
    ~CDlgDVEigenschaften() override;

    bool OnInitDialog() override;
    void OnExplorer();

    // What lies directly in the folder (links counted as files, never followed); zeros when it cannot
    // be listed.
    static Contents CountFolder(const QString& folder);
    static QString FormatBytes(std::uint64_t bytes);

    const QString& name() const { return m_strName; }

private:
    unsigned m_nIconId;
    QString m_strName;
    QString m_strPath;
};
