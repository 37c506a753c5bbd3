// The yardstick of the program benchmarks: a bare Qt WebEngine view that loads one URL. Prints "loaded"
// on stdout when loadFinished arrives; with "stay" it then keeps running until it is ended, so that its
// memory can be measured on the page.

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bareview URL [stay]\n");
        return 2;
    }
    const bool stay = argc > 2 && std::strcmp(argv[2], "stay") == 0;
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(1175, 720);
    QObject::connect(&view, &QWebEngineView::loadFinished, [stay](bool ok) {
        std::printf("%s\n", ok ? "loaded" : "failed");
        std::fflush(stdout);
        if (!stay)
            QApplication::quit();
    });
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    return app.exec();
}
