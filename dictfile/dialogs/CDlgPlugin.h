#pragma once
// Copying a recorder plug-in (".dpl", in any case) into the "SYSTEM" folder of a memory card. A drive is
// the card's mount point. The copy runs on a worker while the progress dialog runs.
#include <QDialog>
#include <QString>

class CDlgPlugin : public QDialog
{
    Q_OBJECT
public:
    enum { IDD = 7402, IDC_PATH = 7415, IDC_DESCRIPTION = 7401, IDC_BROWSE = 506, IDS_TITLE = 7427, IDS_FILTER = 7428 };

    CDlgPlugin(const QString& path, const QString& drive, bool showProgress);
    ~CDlgPlugin() override;

    static bool CopyPlugin(const QString& source, const QString& drive, bool showProgress);
    static bool GetPluginDescription(const QString& file, QString& description);

    bool OnInitDialog();
    int DoModal();
    void OnBrowse();
    void OnOK();

    const QString& path() const { return m_strPath; }

private:
    void updateData(bool save);

    QString m_strPath;
    QString m_strDescription;
    QString m_drive;
    bool m_bShowProgress;
};
