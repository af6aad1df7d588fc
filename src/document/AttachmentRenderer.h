#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QTextObjectInterface>

class AttachmentRepository;
class QPainter;
class QRectF;
class QTextDocument;
class QTextFormat;

// Draws the attachment objects of a note document: an image inline, scaled down to
// fit the editor column, anything else (or anything that cannot be found or decoded)
// as a file chip. The id in a body is outside input, so it is used only as a
// database key and the bytes are read only through the repository's file store.
class AttachmentRenderer : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    struct Resolved {
        QImage image; // already scaled to the column width; null unless a decodable picture
        QString fileName;
        QString mimeType;
        bool isImage = false;
        bool valid = false;
    };

    AttachmentRenderer(AttachmentRepository* repository, QObject* parent = nullptr);

    Resolved resolve(const QString& urlOrId);

    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;

    void invalidate(const QString& id);
    void clearCache();

private:
    QString chipName(const Resolved& entry) const;

    AttachmentRepository* m_repository;
    QHash<QString, Resolved> m_cache;
};
