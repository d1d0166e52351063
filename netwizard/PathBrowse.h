#pragma once
// The wizard's path fields: a line where the path is typed, and a square "..." button at its right end (as
// high as the field, at least 18 pixels) that opens the file or folder dialog on it. The chosen path becomes
// the field's text and pathChosen tells the page; the "before" signals let the page cancel the dialog. A
// text that begins with a folder placeholder keeps the button disabled.
#include <QLineEdit>
#include <QString>
#include <QToolButton>
#include <QWidget>

namespace netwizard {

class CPathBrowseImpl : public QWidget
{
    Q_OBJECT
public:
    // mustExist: outside create mode a path that names nothing reads as empty.
    explicit CPathBrowseImpl(bool mustExist, QWidget* parent = nullptr);

    // The text as set or chosen.
    QString Text() const { return m_text; }
    void SetText(const QString& text);
    // The text trimmed and made clean; empty when it must exist, names nothing and begins with no
    // folder placeholder.
    QString Value() const;
    QToolButton* Button() const { return m_button; }
    bool MustExist() const { return m_mustExist; }
    void SetMustExist(bool mustExist) { m_mustExist = mustExist; }
    // What the field shows: the text with a leading placeholder resolved for this workstation.
    QString ShownText() const;

    // Opens the dialog (the button's click).
    virtual void Browse() = 0;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void pathChosen(); // the user chose a path; the text is set
    void textChanged(); // any change of the text
    void beforeFileDialog(bool* cancel);
    void beforeFolderDialog(bool* cancel);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void choose(const QString& path);

private:
    void updateLabel();
    void updateButton();
    void placeButton();

    bool m_mustExist;
    QString m_text;
    QLineEdit* m_edit;
    QToolButton* m_button;
};

class CPathBrowseFile : public CPathBrowseImpl
{
    Q_OBJECT
public:
    // filter: "Name (*.ini)|*.ini|All (*)|*" as in the texts; defaultPath: the dialog's start when empty.
    CPathBrowseFile(bool mustExist, const QString& filter, const QString& defaultPath, QWidget* parent = nullptr);
    void Browse() override;
    // Where the dialog opens: the field's path, else the default path (a bare name in the home folder).
    QString StartPath() const;

private:
    QString m_filter, m_defaultPath;
};

class CPathBrowseFolder : public CPathBrowseImpl
{
    Q_OBJECT
public:
    CPathBrowseFolder(bool mustExist, bool network, const QString& title, QWidget* parent = nullptr);
    void Browse() override;
    // Where the dialog starts on an empty field.
    QString StartFolder() const;

private:
    bool m_network;
    QString m_title;
};

// The network browse starts at the first network mount of the mount table, else at the home folder.
QString NetworkBrowseStart();

} // namespace netwizard
