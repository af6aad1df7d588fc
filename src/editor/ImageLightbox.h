#pragma once

#include <QDialog>

class QGraphicsPixmapItem;
class QGraphicsScene;
class QImage;
class QLabel;

// Modal full-size view of one decoded image: fitted to the window when it first
// opens, zoomed with the keyboard or the wheel, panned by dragging. It knows
// nothing of notes or attachments; the caller hands over the image and a caption.
class ImageLightbox : public QDialog
{
    Q_OBJECT

public:
    ImageLightbox(const QImage& image, const QString& caption, QWidget* parent = nullptr);

    // The whole image in the window, whatever the zoom was.
    void fitToView();
    // Zoom factors multiply; there is deliberately no bound in either direction.
    void zoomBy(double factor);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class ZoomableView;

    QGraphicsScene* m_scene = nullptr;
    ZoomableView* m_view = nullptr;
    QGraphicsPixmapItem* m_pixmapItem = nullptr;
    QLabel* m_captionLabel = nullptr;
    bool m_initialFitDone = false;
};
