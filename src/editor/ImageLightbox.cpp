#include "editor/ImageLightbox.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

class ImageLightbox::ZoomableView : public QGraphicsView
{
public:
    ZoomableView(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent)
    {
        setRenderHint(QPainter::SmoothPixmapTransform, true);
        setRenderHint(QPainter::Antialiasing, true);
        setDragMode(QGraphicsView::ScrollHandDrag);
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        setResizeAnchor(QGraphicsView::AnchorUnderMouse);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFrameShape(QFrame::NoFrame);
        setBackgroundBrush(QColor(10, 10, 10));
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const int delta = event->angleDelta().y();
        if (delta == 0) {
            // A sideways wheel or trackpad swipe pans instead of zooming.
            QGraphicsView::wheelEvent(event);
            return;
        }
        // One fixed step per event: high-resolution wheels send many small
        // deltas, and scaling by their size would make zoom speed device-dependent.
        const double step = 1.15;
        const double factor = delta > 0 ? step : 1.0 / step;
        scale(factor, factor);
        event->accept();
    }
};

ImageLightbox::ImageLightbox(const QImage& image, const QString& caption, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Image"));
    setWindowFlag(Qt::Dialog, true);
    setModal(true);
    setStyleSheet(QStringLiteral("QDialog { background-color: #0a0a0a; }"));

    m_scene = new QGraphicsScene(this);
    m_pixmapItem = m_scene->addPixmap(QPixmap::fromImage(image));
    m_scene->setSceneRect(m_pixmapItem->boundingRect());
    m_view = new ZoomableView(m_scene, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 1);

    const bool hasCaption = !caption.isEmpty();
    if (hasCaption) {
        m_captionLabel = new QLabel(this);
        // The caption is a file name, maybe another person's: never read as rich text.
        m_captionLabel->setTextFormat(Qt::PlainText);
        m_captionLabel->setText(caption);
        m_captionLabel->setAlignment(Qt::AlignCenter);
        m_captionLabel->setStyleSheet(QStringLiteral(
            "QLabel { color: #cccccc; background-color: #0a0a0a; padding: 8px; font-size: 12px; }"));
        layout->addWidget(m_captionLabel);
    }

    QSize size = image.size() + QSize(16, hasCaption ? 48 : 16);
    QSize limit(1400, 900);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        limit.setWidth(std::min(limit.width(), available.width() * 3 / 4));
        limit.setHeight(std::min(limit.height(), available.height() * 3 / 4));
    }
    size = size.boundedTo(limit);
    // A tiny image still gets a window large enough to handle comfortably, even
    // on a screen too small for the usual limit.
    size.setWidth(std::max(size.width(), 480));
    size.setHeight(std::max(size.height(), 360));
    resize(size);
}

void ImageLightbox::fitToView()
{
    if (!m_pixmapItem)
        return;
    m_view->resetTransform();
    m_view->fitInView(m_pixmapItem, Qt::KeepAspectRatio);
}

void ImageLightbox::zoomBy(double factor)
{
    m_view->scale(factor, factor);
}

void ImageLightbox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(1.25);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        zoomBy(0.8);
        break;
    case Qt::Key_0:
        fitToView();
        break;
    case Qt::Key_1:
        m_view->resetTransform();
        break;
    case Qt::Key_Q:
    case Qt::Key_Escape:
        accept();
        break;
    default:
        QDialog::keyPressEvent(event);
        break;
    }
}

void ImageLightbox::resizeEvent(QResizeEvent* event)
{
    // A resize keeps the zoom the user chose; 0 refits on request.
    QDialog::resizeEvent(event);
}

void ImageLightbox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_initialFitDone) {
        m_initialFitDone = true;
        fitToView();
        // On the first show the view still reserves room for scroll bars that it
        // needed while it was small; they are dropped by queued updates. Fitting
        // once more after those keeps the whole image visible without bars.
        QMetaObject::invokeMethod(this, &ImageLightbox::fitToView, Qt::QueuedConnection);
    }
}
