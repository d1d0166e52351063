#include "transfer/settings/CContextTreeCtrl.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

namespace {
// Hands the edited text to the tree's owner after the editor has closed, instead of writing it.
class LabelDelegate : public QStyledItemDelegate
{
public:
    explicit LabelDelegate(CContextTreeCtrl* tree)
        : QStyledItemDelegate(tree)
        , m_tree(tree)
    { }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) return;
        const QString text = line->text();
        const QPersistentModelIndex at(index);
        QPointer<CContextTreeCtrl> tree = m_tree;
        QMetaObject::invokeMethod(
            m_tree,
            [tree, at, text] {
                if (!tree || !at.isValid() || !tree->endLabelEdit) return;
                if (QTreeWidgetItem* item = tree->itemFromIndex(at)) tree->endLabelEdit(item, text);
            },
            Qt::QueuedConnection);
    }

private:
    CContextTreeCtrl* m_tree;
};
} // namespace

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

void CContextTreeCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu key gives no point of its own: the mouse's position stands in.
    emit contextMenuAt(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : QCursor::pos());
    event->accept();
}
