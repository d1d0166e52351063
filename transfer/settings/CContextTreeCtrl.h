#pragma once
// The page tree of the settings sheet: its labels can be edited (the sheet decides which and whether a
// new label is taken), and a right click or the menu key asks the sheet for a context menu.
#include <QPersistentModelIndex>
#include <QTreeWidget>

#include <functional>

class CContextTreeCtrl : public QTreeWidget
{
    Q_OBJECT
public:
    explicit CContextTreeCtrl(QWidget* parent = nullptr);

    // Whether an item's label may be edited.
    std::function<bool(QTreeWidgetItem*)> beginLabelEdit;
    // An edited label: true when the sheet took it (the sheet sets the text itself).
    std::function<bool(QTreeWidgetItem*, const QString&)> endLabelEdit;

signals:
    void contextMenuAt(const QPoint& globalPos);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    class LabelDelegate;
    QPersistentModelIndex m_pendingIndex;
    QString m_pendingText;
};
