#pragma once
// A drop-down list whose items carry check boxes. A click or Space in the open list toggles an item and
// keeps the list open; the closed box shows the texts of the ticked items joined by a separator. An item's
// check mark is its data word (0 unticked). Each toggle reaches the owner as selectionChange.
#include "controls/SubclassDlgItem.h"

#include <QComboBox>
#include <QString>

class CCheckComboBox : public QComboBox, public CSubclassWnd
{
    Q_OBJECT
public:
    static constexpr quint32 CBS_DROPDOWNLIST = 0x0003;
    static constexpr quint32 CBS_OWNERDRAWVARIABLE = 0x0020;
    static constexpr quint32 CBS_HASSTRINGS = 0x0200;
    static constexpr int CB_ERR = -1;
    static constexpr int kMaxSeparator = 4;

    explicit CCheckComboBox(QWidget* parent = nullptr);
    ~CCheckComboBox() override;

    // Creates the box on parent at rect with this id; the style always becomes an owner-drawn drop-down list
    // with strings.
    bool Create(quint32 style, const QRect& rect, QWidget* parent, int id);
    quint32 GetStyle() const { return m_style; }
    int GetDlgCtrlID() const { return m_nID; }

    // Stores the check value as the item's data word; CB_ERR for a bad index.
    int SetCheck(int index, int check);
    // The item's data word: nonzero when ticked, CB_ERR for a bad index.
    int GetCheck(int index) const;
    void SelectAll(bool check);

    // Separators longer than four characters are refused. The shown text takes a new separator at the next
    // change of a check mark.
    bool SetSeparator(const QString& separator);
    QString GetSeparator() const { return m_strSeparator; }

    // The joined text of the ticked items, in index order: the box's window text.
    QString GetWindowText();

    // The separator the user's locale suggests: the list separator, trimmed, ";" when empty, and a blank.
    static QString DefaultSeparator(const QLocale& locale);

    void PreSubclassWindow() override;

signals:
    // A toggle in the open list changed this item's check mark.
    void selectionChange(int index);

protected:
    void RecalcText();
    void Toggle(int index);

    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ItemDelegate;

    QString m_strText;
    bool m_bTextUpdated = false;
    QString m_strSeparator;
    quint32 m_style = CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS;
    int m_nID = 0;
};
