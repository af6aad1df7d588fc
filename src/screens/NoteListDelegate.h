#pragma once

#include <QStyledItemDelegate>

// Paints one note row of NoteListWidget: background, divider, selection bar, title,
// preview, date and notebook line and the shared / sync badges. It keeps no state:
// fonts, sizes and colours are worked out on every call, so a change of theme or
// font scale shows at the next paint.
class NoteListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit NoteListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
