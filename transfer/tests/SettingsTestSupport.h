#pragma once
// The settings sheet tests' surroundings: those of the transfer tests, plus a folder chooser that answers
// as the test says and a count of the parallel-run questions the pages ask the main window.
#include "VessikonTestSupport.h"
#include "transfer/settings/SettingsSheetEntry.h"

#include "platform/MessageCodes.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <optional>

class SettingsTest : public VessikonTest
{
protected:
    int asks = 0;
    // The folder the chooser answers with; empty: the user cancels.
    QString chosenFolder;
    QStringList chooserTitles;
    std::optional<platform::ServiceGuard<SettingsSheetHooks::AskParallelRun>> askGuard;
    std::optional<platform::ServiceGuard<SettingsSheetHooks::FolderChooser>> chooserGuard;
    std::optional<platform::ServiceGuard<SettingsSheetHooks::SettingsFilePath>> fileGuard;

    void SetUp() override
    {
        VessikonTest::SetUp();
        askGuard.emplace(std::make_unique<SettingsSheetHooks::AskParallelRun>([this] { ++asks; }));
        chooserGuard.emplace(std::make_unique<SettingsSheetHooks::FolderChooser>(
            [this](const QString& title, const QString&, const QString& root, QString& chosen, QString& relative) {
                chooserTitles.append(title);
                if (chosenFolder.isEmpty()) return int(platform::IDCANCEL);
                chosen = chosenFolder;
                relative = root.isEmpty() ? QString() : chosenFolder.mid(root.size() + 1);
                return int(platform::IDOK);
            }));
        fileGuard.emplace(std::make_unique<SettingsSheetHooks::SettingsFilePath>([this] { return settings; }));
    }
    void TearDown() override
    {
        fileGuard.reset();
        chooserGuard.reset();
        askGuard.reset();
        VessikonTest::TearDown();
    }

    template<class T = QWidget> static T* control(QWidget* page, int id)
    {
        return page->findChild<T*>(QString::number(id));
    }
    static bool enabled(QWidget* page, int id) { return control(page, id) && control(page, id)->isEnabled(); }
    static bool checked(QWidget* page, int id) { return control<QAbstractButton>(page, id)->isChecked(); }
    static void click(QWidget* page, int id) { control<QAbstractButton>(page, id)->click(); }
    static QString text(QWidget* page, int id) { return control<QLineEdit>(page, id)->text(); }
    static void type(QWidget* page, int id, const QString& t) { control<QLineEdit>(page, id)->setText(t); }
    // The message numbers the user was shown, in order.
    QList<int> messages() const
    {
        QList<int> ids;
        for (const platform::Prompt& p : sink.prompts()) ids.append(qMax(0, p.messageId()));
        return ids;
    }
};
