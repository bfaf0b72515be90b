// SPDX-License-Identifier: LGPL-2.1-or-later
#include "telvane/WindowPlacement.h"

#include <QSettings>

#include <algorithm>
#include <cstdlib>

namespace telvane {

namespace {

// Stores a window's frame and display flags in an INI file and fits a frame to the screens at
// hand. Loading and saving share the keys below, so a renamed key loses what was stored under the
// old one. Loading checks only that the frame is plausible; fitToScreens is the separate step that
// brings it into view.
const QString kFrame = QStringLiteral("window/frame");
const QString kMaximized = QStringLiteral("window/maximized");
const QString kFullScreen = QStringLiteral("window/fullScreen");
const QString kListShown = QStringLiteral("window/listShown");
const QString kBarShown = QStringLiteral("window/barShown");

// No screen is this large: a larger value is a damaged file.
constexpr int kLargestSide = 1 << 16;

qint64 overlap(const QRect& a, const QRect& b) {
    const QRect common = a.intersected(b);
    // Widened before multiplying: 65536 by 65536 is 4294967296, too large for an int.
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

}  // namespace

std::optional<SavedWindow> loadSavedWindow(const QString& path) {
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) return std::nullopt;
    const QRect frame = settings.value(kFrame).toRect();
    // A missing key gives a null rectangle of width 0, so a first run also ends here.
    if (frame.width() <= 0 || frame.height() <= 0 || frame.width() > kLargestSide ||
        frame.height() > kLargestSide || std::abs(frame.x()) > kLargestSide ||
        std::abs(frame.y()) > kLargestSide)
        return std::nullopt;
    SavedWindow window;
    window.frame = frame;
    window.maximized = settings.value(kMaximized, false).toBool();
    window.fullScreen = settings.value(kFullScreen, false).toBool();
    window.listShown = settings.value(kListShown, true).toBool();
    window.barShown = settings.value(kBarShown, true).toBool();
    return window;
}

bool saveWindow(const QString& path, const SavedWindow& window) {
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(kFrame, window.frame);
    settings.setValue(kMaximized, window.maximized);
    settings.setValue(kFullScreen, window.fullScreen);
    settings.setValue(kListShown, window.listShown);
    settings.setValue(kBarShown, window.barShown);
    // Writes now, so that status() can report a failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QRect fitToScreens(const QRect& frame, const QList<QRect>& availableAreas, QSize minimum) {
    if (availableAreas.isEmpty()) return frame;
    // Stays the choice when the frame overlaps no area; on a tie the earlier area wins.
    QRect area = availableAreas.first();
    qint64 best = 0;
    for (const QRect& candidate : availableAreas) {
        const qint64 common = overlap(frame, candidate);
        if (common > best) {
            best = common;
            area = candidate;
        }
    }
    // The area bounds the size last, even below the minimum, so neither clamp gets an upper limit
    // under its lower one. With an area from 0 to 1920, a frame 800 wide at x 1800 moves to 1120.
    const QSize size = frame.size().expandedTo(minimum).boundedTo(area.size());
    const int left = std::clamp(frame.x(), area.left(), area.left() + area.width() - size.width());
    const int top = std::clamp(frame.y(), area.top(), area.top() + area.height() - size.height());
    return QRect(QPoint(left, top), size);
}

}  // namespace telvane
