#pragma once

#include <QFont>
#include <QString>

// The faces the painted list rows draw with, at pixel sizes of the row metrics.
namespace RowFonts {

inline QFont sans(int pixelSize, int weight, bool italic)
{
    QFont font(QStringLiteral("IBM Plex Sans"));
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(italic);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

inline QFont mono(int pixelSize, int weight)
{
    QFont font(QStringLiteral("IBM Plex Mono"));
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace RowFonts
