/*
 * Records QPainter calls as lists of texts and shapes in the order they were drawn. A painter
 * opened on RecordingDevice is served by its RecordingEngine: pen and brush changes arrive through
 * updateState(), and each later draw call is stored with the pen and brush then in force. Nothing
 * here empties the lists, so several painters on one device add to the same record.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTextItem>

// A paint device that keeps what was drawn on it instead of pixels: every text run
// with its position, font and pen, and every shape with its bounds and colours. It
// lets the tests check where a row puts things without reading pixels.
class RecordingEngine : public QPaintEngine
{
public:
    struct Text {
        QString text;
        QPointF origin;
        QFont font;
        QColor color;
    };
    struct Shape {
        QRectF bounds;
        // An invalid colour means that no outline was drawn; `brush` is likewise invalid when
        // `filled` is false.
        QColor pen;
        QColor brush;
        bool filled = false;
    };

    // Claiming all features keeps QPainter from emulating what an engine lacks, which could turn
    // one call into other primitives.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // state() holds a flag for each part that changed, and the rest keeps its last value.
    // Transform, clip and opacity changes are not kept, so the recorded bounds take no account of
    // them.
    void updateState(const QPaintEngineState& changed) override
    {
        if (changed.state() & QPaintEngine::DirtyPen)
            m_pen = changed.pen();
        if (changed.state() & QPaintEngine::DirtyBrush)
            m_brush = changed.brush();
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // Fallback fonts split one drawText into several runs; keep a line together.
        if (!texts.isEmpty() && qFuzzyCompare(texts.last().origin.y(), p.y()) &&
            texts.last().color == m_pen.color() && p.x() > texts.last().origin.x()) {
            // The entry keeps the origin and font of its first run. A run at (42, 20) after one at
            // (10, 20) in the same colour is joined to it; one further left, on another baseline
            // or in another colour starts a new entry.
            texts.last().text += item.text();
            return;
        }
        texts.append({item.text(), p, item.font(), m_pen.color()});
    }
    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            record(rects[i]);
    }
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            record(QRectF(rects[i]));
    }
    void drawLines(const QLineF* lines, int count) override
    {
        // Normalizing gives a line the same bounds in both directions: from (50, 10) to (10, 10)
        // it has left 10, width 40 and height 0. The pen width is not included.
        for (int i = 0; i < count; ++i)
            record(QRectF(lines[i].p1(), lines[i].p2()).normalized(), false);
    }
    void drawLines(const QLine* lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            record(QRectF(QPointF(lines[i].p1()), QPointF(lines[i].p2())).normalized(), false);
    }
    void drawEllipse(const QRectF& rect) override { record(rect); }
    void drawPath(const QPainterPath& path) override { record(path.boundingRect()); }
    void drawPoints(const QPointF* points, int count) override
    {
        for (int i = 0; i < count; ++i)
            record(QRectF(points[i], QSizeF(0, 0)), false);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i)
            polygon.append(points[i]);
        // A polyline is open and has no inside, so it counts as unfilled even while a brush is
        // set.
        record(polygon.boundingRect(), mode != PolylineMode);
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

    QList<Text> texts;
    QList<Shape> shapes;

private:
    // `mayFill` is false for lines, points and polylines, which ignore the brush. A shape is
    // recorded even when it has neither pen nor fill.
    void record(const QRectF& bounds, bool mayFill = true)
    {
        const bool filled = mayFill && m_brush.style() != Qt::NoBrush;
        shapes.append({bounds, m_pen.style() == Qt::NoPen ? QColor() : m_pen.color(),
                       filled ? m_brush.color() : QColor(), filled});
    }

    QPen m_pen;
    QBrush m_brush;
};

class RecordingDevice : public QPaintDevice
{
public:
    QPaintEngine* paintEngine() const override { return &m_engine; }
    RecordingEngine& engine() { return m_engine; }

protected:
    // The sizes have to agree with each other: 600 pixels at 96 dots per inch are 6.25 inches, or
    // 158.75 mm, rounded to 159. Fixed values keep font sizes and layout independent of the screen
    // the tests run on.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 600;
        case PdmWidthMM:
        case PdmHeightMM:
            return 159;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt reads the ratio in this scaled integer form to allow fractions; the bare factor
            // stands for the ratio of 1 given above.
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // Mutable because paintEngine() is const but has to hand out a pointer through which the
    // painter changes the engine.
    mutable RecordingEngine m_engine;
};
