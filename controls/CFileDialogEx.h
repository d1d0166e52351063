#pragma once
// The file dialog the components open to choose files: Qt's own dialog (never the desktop's, so the
// dialogs that derive from it can add their controls), set up from the classic arguments.
#include "platform/ServiceRoot.h"

#include <QFileDialog>
#include <QStringList>

class CFileDialogEx : public QFileDialog
{
    Q_OBJECT
public:
    // Flags of the classic file dialog that matter here.
    static constexpr unsigned OFN_OVERWRITEPROMPT = 0x0002;
    static constexpr unsigned OFN_HIDEREADONLY = 0x0004;
    static constexpr unsigned OFN_ALLOWMULTISELECT = 0x0200;
    static constexpr unsigned OFN_PATHMUSTEXIST = 0x0800;
    static constexpr unsigned OFN_FILEMUSTEXIST = 0x1000;

    // filter: "description|patterns|description|patterns|", patterns separated by ';'.
    CFileDialogEx(bool openFileDialog, const QString& defExt = {}, const QString& fileName = {},
        unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const QString& filter = {}, QWidget* parent = nullptr);

    // The filter text as the dialog's name filters ("description (*.a *.b)").
    static QStringList FilterToNameFilters(const QString& filter);

    // Runs the dialog through the runner of the service root: IDOK (1) when the user chose, IDCANCEL (2)
    // otherwise.
    int DoModal();
    // How the dialog is run, a slot of the service root (tests fill it with the file they pick). The
    // programs' runner: exec() through the GUI bridge as a chooser (an answering sink cancels it).
    using Runner = platform::ServiceFunction<struct FileDialogRunnerTag, int(CFileDialogEx& dialog)>;
    static int RunChooser(CFileDialogEx& dialog);

    // The first chosen file, empty when none.
    QString GetFirstPathName() const;
    QStringList GetPathNames() const { return selectedFiles(); }
};
