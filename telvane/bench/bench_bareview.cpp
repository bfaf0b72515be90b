// SPDX-License-Identifier: LGPL-2.1-or-later
// The reference for the start-up benchmark: a bare web view window of the
// shell's size that loads one address, prints "loaded" and quits.
#include <QApplication>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: telvane-bench-bareview <url>\n");
        return 2;
    }
    QWebEngineView view;
    view.resize(786, 470);
    QObject::connect(&view, &QWebEngineView::loadFinished, &app, [](bool ok) {
        std::printf(ok ? "loaded\n" : "failed\n");
        std::fflush(stdout);
        QCoreApplication::exit(ok ? 0 : 1);
    });
    view.show();
    view.setUrl(QUrl(QString::fromLocal8Bit(argv[1])));
    return app.exec();
}
