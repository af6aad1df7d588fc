#pragma once

#include <QProxyStyle>

// The application's style with check box and radio button indicators that stay
// visible in the dark palette: the style outlines them in a shade darker than the
// window, which on a dark window is no outline at all.
class IndicatorStyle : public QProxyStyle
{
    Q_OBJECT

public:
    IndicatorStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
