#pragma once
// The edit in which the user renames a dictation file. It shows only the file name and keeps the folder
// apart, adds ".dss" when the user leaves the dictation extension out, and when the focus leaves it
// refuses a name that is not one valid file name or that is taken in the folder (in either dictation
// form), proposing the next free numbered name and keeping the focus.
#include "controls/SubclassDlgItem.h"

#include <QLineEdit>
#include <QString>

class CEditDssFileName : public QLineEdit, public CSubclassWnd
{
    Q_OBJECT
public:
    explicit CEditDssFileName(QWidget* parent = nullptr);
    ~CEditDssFileName() override;

    void SetFile(const QString& path);
    // Folder and name; empty when the text is empty or is not one valid file name.
    QString GetFile() const;
    // Sets whether the user may change the name; answers the previous flag.
    int CanEdit(int flag);
    void Reset();
    // 1 when the name may be used, else 0 (interactive: the free name is proposed, the focus kept).
    int Validate(bool interactive);

    void PreSubclassWindow() override;

    const QString& folder() const { return m_folder; }
    const QString& initialName() const { return m_initialName; }
    int canEditFlag() const { return m_canEdit; }

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString GetValidDssName() const;
    int DoCanEdit(int flag);
    void refuse(const QString& proposal);

    QString m_initialName;
    int m_canEdit = 0;
    QString m_folder;
};
