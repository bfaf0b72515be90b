// SPDX-License-Identifier: LGPL-2.1-or-later
#include "telvane/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace telvane {

// All measures are fractions of size, so one drawing serves every icon size. Later shapes cover
// earlier ones: tile, screen, stand, then play mark.
QImage appIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; clearing it keeps the corners outside the rounded tile
    // transparent.
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;

    // A rounded blue tile with a television screen and a play mark on it.
    QLinearGradient tile(0, 0, 0, s);
    tile.setColorAt(0, QColor(0x2f, 0x8c, 0xff));
    tile.setColorAt(1, QColor(0x0b, 0x3d, 0x9c));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(0.03 * s, 0.03 * s, 0.94 * s, 0.94 * s), 0.2 * s, 0.2 * s);

    const QRectF screen(0.16 * s, 0.22 * s, 0.68 * s, 0.48 * s);
    painter.setBrush(QColor(0xf4, 0xf8, 0xff));
    painter.drawRoundedRect(screen, 0.07 * s, 0.07 * s);

    painter.setBrush(QColor(0xf4, 0xf8, 0xff));
    // The stand stays at least one pixel high: at size 16, 0.06 * 16 is 0.96 and is raised to 1.
    painter.drawRect(QRectF(0.34 * s, 0.76 * s, 0.32 * s, std::max(1.0, 0.06 * s)));

    // The tip lies at 0.46, the middle of the screen's height (0.22 + 0.48 / 2).
    QPainterPath play;
    play.moveTo(0.43 * s, 0.33 * s);
    play.lineTo(0.43 * s, 0.59 * s);
    play.lineTo(0.63 * s, 0.46 * s);
    play.closeSubpath();
    painter.setBrush(QColor(0xff, 0x6a, 0x2b));
    painter.drawPath(play);
    return image;
}

QIcon appIcon() {
    QIcon icon;
    // Each size is drawn afresh instead of scaled. QPixmap needs a running QGuiApplication, so
    // call this after creating it.
    for (int size : kAppIconSizes) icon.addPixmap(QPixmap::fromImage(appIconImage(size)));
    return icon;
}

}  // namespace telvane
