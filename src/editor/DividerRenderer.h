#pragma once

#include <QObject>
#include <QSizeF>
#include <QTextObjectInterface>

class QPainter;
class QRectF;
class QTextDocument;
class QTextFormat;

// Draws the divider objects of a note document as a thin rule across the text column.
// Without it the toolkit gives an object it does not know no size at all, so a divider
// would be an invisible character the user can neither see nor find again.
class DividerRenderer : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit DividerRenderer(QObject* parent = nullptr);

    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;
};
