#include "transfer/settings/CContextTreeCtrl.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include <utility>

// Hands the edited text to the tree's owner after the editor has closed, instead of writing it.
class CContextTreeCtrl::LabelDelegate : public QStyledItemDelegate
{
public:
    explicit LabelDelegate(CContextTreeCtrl* tree)
        : QStyledItemDelegate(tree)
        , m_tree(tree)
    { }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        // Enter on an unchanged label is no new name.
        if (!line || line->text() == index.data(Qt::DisplayRole).toString()) return;
        m_tree->m_pendingIndex = index;
        m_tree->m_pendingText = line->text();
    }

private:
    CContextTreeCtrl* m_tree;
};

CContextTreeCtrl::CContextTreeCtrl(QWidget* parent)
    : QTreeWidget(parent)
{
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setItemDelegate(new LabelDelegate(this));
}

bool CContextTreeCtrl::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (trigger != QAbstractItemView::NoEditTriggers && trigger != QAbstractItemView::CurrentChanged) {
        QTreeWidgetItem* item = itemFromIndex(index);
        if (!item || (beginLabelEdit && !beginLabelEdit(item))) return false;
    }
    return QTreeWidget::edit(index, trigger, event);
}

void CContextTreeCtrl::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTreeWidget::closeEditor(editor, hint);
    // The owner sees the new label once the editor is gone, so it may move the item.
    const QPersistentModelIndex index = std::exchange(m_pendingIndex, QPersistentModelIndex());
    const QString text = std::exchange(m_pendingText, QString());
    if (!index.isValid() || !endLabelEdit) return;
    if (QTreeWidgetItem* item = itemFromIndex(index)) endLabelEdit(item, text);
}

void CContextTreeCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu key gives no point of its own: the mouse's position stands in.
    emit contextMenuAt(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : QCursor::pos());
    event->accept();
}
