#include "document/AttachmentRenderer.h"

#include "core/Attachment.h"
#include "core/AttachmentRepository.h"
#include "document/DeltaFormat.h"
#include "document/RichTextProperties.h"
#include "document/Style.h"

#include <QColor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QTextFormat>

#include <algorithm>

namespace {

// Pictures are kept already scaled to the editor column, so painting never rescales.
constexpr int kMaxImageWidth = 560;

constexpr qreal kChipMinWidth = 200;
constexpr qreal kChipExtraWidth = 48;
constexpr qreal kChipHeight = 36;
constexpr qreal kChipBottomGap = 2;
constexpr qreal kChipInset = 12;
constexpr qreal kChipRadius = 6;
constexpr qreal kImageBottomGap = 4;
// The paperclip's square and the gap between it and the name.
constexpr qreal kClipSize = 16;
constexpr qreal kClipGap = 8;

// A paperclip drawn as a line, so no font is needed for it: a glyph that no installed
// font holds shows as an empty box.
void drawPaperclip(QPainter* painter, const QRectF& box, const QColor& colour)
{
    painter->save();
    painter->translate(box.center());
    painter->rotate(45);
    painter->scale(box.width() / 16.0, box.height() / 16.0);
    painter->setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    QPainterPath clip(QPointF(0, 2.5));
    clip.lineTo(0, -3.75);
    clip.arcTo(QRectF(0, -5.25, 3, 3), 180, -180);
    clip.lineTo(3, 3.5);
    clip.arcTo(QRectF(-3, 0.5, 6, 6), 0, -180);
    clip.lineTo(-3, -4.5);
    painter->drawPath(clip);
    painter->restore();
}

bool drawsAsPicture(const AttachmentRenderer::Resolved& entry)
{
    return entry.isImage && !entry.image.isNull();
}

} // namespace

AttachmentRenderer::AttachmentRenderer(AttachmentRepository* repository, QObject* parent)
    : QObject(parent), m_repository(repository)
{
}

AttachmentRenderer::Resolved AttachmentRenderer::resolve(const QString& urlOrId)
{
    const QString key = DeltaFormat::attachmentIdFromUrl(urlOrId);
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.constEnd())
        return *cached;

    // Misses are cached too: the layout asks at every relayout, and a missing record
    // must not cost a query each time.
    Resolved entry;
    entry.valid = true;
    if (!m_repository || key.isEmpty()) {
        m_cache.insert(key, entry);
        return entry;
    }

    const std::optional<Attachment> record = m_repository->getById(key);
    if (!record) {
        m_cache.insert(key, entry);
        return entry;
    }

    entry.fileName = record->filename;
    entry.mimeType = record->mimeType;
    entry.isImage = record->isImage();
    if (entry.isImage) {
        // The store maps the id to a file inside its own folder and refuses ids that
        // are not plain file names, so a crafted body cannot point it elsewhere.
        const QByteArray bytes = m_repository->loadFile(key);
        QImage image;
        if (!bytes.isEmpty() && image.loadFromData(bytes)) {
            if (image.width() > kMaxImageWidth)
                image = image.scaledToWidth(kMaxImageWidth, Qt::SmoothTransformation);
            entry.image = image;
        }
    }
    m_cache.insert(key, entry);
    return entry;
}

QString AttachmentRenderer::chipName(const Resolved& entry) const
{
    return entry.fileName.isEmpty() ? tr("Attachment") : entry.fileName;
}

QSizeF AttachmentRenderer::intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format)
{
    Q_UNUSED(doc);
    Q_UNUSED(posInDocument);
    const Resolved entry = resolve(format.property(kEmbedValueProperty).toString());
    if (drawsAsPicture(entry))
        return QSizeF(entry.image.width(), entry.image.height() + kImageBottomGap);

    const QFontMetricsF metrics(Style::Font::chipLabelFont());
    const qreal width = std::max(kChipMinWidth, metrics.horizontalAdvance(chipName(entry)) + kChipExtraWidth);
    return QSizeF(width, kChipHeight);
}

void AttachmentRenderer::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc,
                                    int posInDocument, const QTextFormat& format)
{
    Q_UNUSED(doc);
    Q_UNUSED(posInDocument);
    if (!painter)
        return;
    const Resolved entry = resolve(format.property(kEmbedValueProperty).toString());
    painter->save();

    if (drawsAsPicture(entry)) {
        painter->drawImage(QRectF(rect.topLeft(), QSizeF(entry.image.size())), entry.image);
        painter->restore();
        return;
    }

    // Chosen at every paint so a theme change shows at the next repaint.
    const bool dark = Style::Color::isDark();
    const QColor fill(QLatin1String(dark ? Style::Color::CodeBlockBgDark : Style::Color::CodeBlockBgLight));
    const QColor border(QLatin1String(dark ? Style::Color::DarkBorder : Style::Color::LightBorder));
    const QColor text(
        QLatin1String(dark ? Style::Color::OnSurfaceVariantDark : Style::Color::OnSurfaceVariantLight));

    const QRectF chip = rect.adjusted(0, 0, 0, -kChipBottomGap);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(fill);
    painter->setPen(QPen(border, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawRoundedRect(chip, kChipRadius, kChipRadius, Qt::AbsoluteSize);

    // The chip was sized with the application font, so the label is drawn in it too:
    // the editor paints with its larger body font, which would cut long names short.
    const QFont font = Style::Font::chipLabelFont();
    const QFontMetricsF metrics(font);
    const QRectF clipBox(chip.left() + kChipInset, chip.center().y() - kClipSize / 2, kClipSize, kClipSize);
    drawPaperclip(painter, clipBox, text);
    const QRectF textRect = chip.adjusted(kChipInset + kClipSize + kClipGap, 0, -kChipInset, 0);
    const QString name =
        metrics.elidedText(chipName(entry), Qt::ElideMiddle, std::max<qreal>(0, textRect.width()));
    painter->setFont(font);
    painter->setPen(text);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, name);

    painter->restore();
}

void AttachmentRenderer::invalidate(const QString& id)
{
    m_cache.remove(id);
}

void AttachmentRenderer::clearCache()
{
    m_cache.clear();
}
