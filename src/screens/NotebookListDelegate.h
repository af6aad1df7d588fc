#pragma once

#include <QStyledItemDelegate>

// Paints one row of the notebook sidebar: background by selection and hover, the
// accent bar of the selected row, the row kind's icon, the name and the note count.
// It keeps no state: sizes and colours are worked out on every call, so a change of
// theme or font scale shows at the next paint.
class NotebookListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit NotebookListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
