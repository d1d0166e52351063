// A second administrator's workstation: opens the groups topic and the recorder subfolder topic on the
// group definition file, adds a work type and a subfolder name, says it is ready, waits for the go,
// commits both and saves the global record as a program does when it ends.
//   settings_group_probe <language module> <group file> <work type> <subfolder> <ready file> <go file>
// Exit code 0 when both commits and the record's write succeeded without a message.
#include "devconfig/CKorvoSubfoldersUIBase.h"
#include "settings/CGroupWorktypeCategoryCfgUIBase.h"

#include "platform/GuiBridge.h"
#include "platform/ResourceModule.h"

#include <QApplication>
#include <QFile>
#include <QThread>

#include <cstdio>

namespace {

class Workstation : public CUserContainer
{
public:
    bool IsConfigReadOnly() const override { return false; }
    bool IsFullClient() const override { return true; }
    bool IsRecordEndFixed() const override { return false; }
    bool IsSpareSwitch() const override { return false; }
    bool SendToOutBox() const override { return false; }
    bool HasArchive() const override { return false; }
    QString GetCommonDirName() const override { return QStringLiteral("Halvorn"); }
    bool IsWorkflowEnabled() const override { return false; }
    void SetSelectPath(const QString& path) { m_SelectPath = path; }
};

void setText(QWidget* topic, int id, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(topic, id))) edit->setText(text);
}
void click(QWidget* topic, int id)
{
    if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(topic, id))) button->click();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 7) return 2;
    const QString select = QString::fromLocal8Bit(argv[2]);
    auto module = platform::ResourceModule::open(QString::fromLocal8Bit(argv[1]));
    if (!module) return 3;
    platform::ResourceModule::setCurrent(module.get());
    platform::RecordingSink sink(true);
    platform::SinkGuard guard(&sink);
    Workstation station;
    station.SetSelectPath(select);
    station.GetGlobalData().Read(select, false);
    users::RegisterUserContainer(&station);
    int rc = 0;
    {
        CGroupWorktypeCategoryCfgDialog groups;
        CKorvoSubfoldersDialog subfolders;
        if (!groups.Create() || !subfolders.Create()) return 4;
        groups.show();
        subfolders.show();
        setText(&groups, 1161, QString::fromLocal8Bit(argv[3]));
        click(&groups, 1480);
        setText(&subfolders, 2803, QString::fromLocal8Bit(argv[4]));
        click(&subfolders, 2802);
        QFile ready(QString::fromLocal8Bit(argv[5]));
        if (!ready.open(QIODevice::WriteOnly)) return 5;
        ready.close();
        for (int i = 0; i < 6000 && !QFile::exists(QString::fromLocal8Bit(argv[6])); ++i) QThread::msleep(10);
        click(&groups, DlgId::IDOK);
        click(&subfolders, DlgId::IDOK);
        if (groups.isVisible() || subfolders.isVisible()) rc = 6;
    }
    if (station.GetGlobalData().Write(select) != 1) rc = 7;
    if (!sink.prompts().isEmpty()) rc = 8;
    users::RegisterUserContainer(nullptr);
    platform::ResourceModule::setCurrent(nullptr);
    return rc;
}
