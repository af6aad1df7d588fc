#pragma once

#include <QObject>
#include <QSizeF>
#include <QTextObjectInterface>

class QPainter;
class QRectF;
class QTextDocument;
class QTextFormat;

// Draws a table too large to lay out as a chip, "Table too large to show", in the
// look of an attachment's file chip. The table stays in the note unchanged; the chip
// only tells the reader that something is there.
class LargeTableRenderer : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit LargeTableRenderer(QObject* parent = nullptr);

    QString label() const;

    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;
};
