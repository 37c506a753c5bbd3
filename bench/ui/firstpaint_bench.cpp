// Time from constructing a skinned window to its first paint, with the skin read from the packed archive.
// "cold" re-opens the archive before each window, so layouts and images are read and decoded again (the
// first window of the process); "warm" keeps the decoded images (later windows).
#include "ui/framework/skinarchive.h"
#include "ui/framework/wndbaseex.h"

#include <QApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

namespace {

class PaintSpy : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

void OpenUntilPainted(const wchar_t* layout)
{
    CWndBaseEx window(layout, L"BenchWnd");
    window.m_bDeleteSelf = false;
    window.Create(platform::kNoWindow, L"bench");
    PaintSpy spy;
    window.GetWidget()->installEventFilter(&spy);
    window.CenterWindow();
    window.ShowWindow(true, false);
    while (!spy.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void FirstPaint(benchmark::State& state, const wchar_t* layout, bool cold)
{
    LoadSkin();
    if (!HasSkinArchive()) {
        state.SkipWithError("no packed skin");
        return;
    }
    for (auto _ : state) {
        if (cold)
            LoadSkin();
        OpenUntilPainted(layout);
    }
}

BENCHMARK_CAPTURE(FirstPaint, login_cold, L"login_wnd.xml", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstPaint, login_warm, L"login_wnd.xml", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstPaint, messagebox_cold, L"messagebox_wnd.xml", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstPaint, messagebox_warm, L"messagebox_wnd.xml", false)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
