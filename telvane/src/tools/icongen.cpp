// SPDX-License-Identifier: LGPL-2.1-or-later
// Writes the program's icon as PNG files, one per size, for installation
// beside the .desktop file: <dir>/<size>x<size>/apps/telvane.png
#include "telvane/AppIcon.h"

#include <QDir>
#include <QString>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: telvane-icongen <output dir>\n");
        return 2;
    }
    for (int size : telvane::kAppIconSizes) {
        const QString dir =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!QDir().mkpath(dir) ||
            !telvane::appIconImage(size).save(dir + QStringLiteral("/telvane.png"), "PNG")) {
            std::fprintf(stderr, "telvane-icongen: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
