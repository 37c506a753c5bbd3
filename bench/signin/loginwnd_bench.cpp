// Time from constructing the login window to its first paint, with the skin from the packed archive and
// a main.db of a few remembered accounts (target: under 100 ms). Runs offscreen.
#include "ui/loginwnd.h"

#include "base/messageids.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "storage/accountstore.h"
#include "storage/schemamanager.h"
#include "ui/framework/skinarchive.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class FirstPaint : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

std::string PrepareDatabase()
{
    char pattern[] = "/tmp/vl-loginbench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    g_strDataDir = WideFromUtf8(dir + "/");
    g_strDbPath = dir + "/main.db";
    ApplySchema(g_strAccountsScript);
    for (int i = 0; i < 5; ++i)
        SaveAccount("1002", "agent" + std::to_string(i), "secret", 1, 0);
    return dir;
}

void BM_LoginWindowToFirstPaint(benchmark::State& state)
{
    // The first window of the process also unpacks and decodes the skin's files: reported on its own.
    static double firstMs = -1;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto* window = new CLoginWnd(platform::kNoWindow);
        window->Create(platform::kNoWindow, L"登录Quillet浏览器", 0, 0, 900, 400);
        window->KillTimer(TIMER_VERSION_GATE); // the gate would ask the network: not part of the figure
        FirstPaint paint;
        window->GetWidget()->installEventFilter(&paint);
        window->CenterWindow();
        window->ShowWindow(true);
        while (!paint.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (firstMs < 0)
            firstMs = clock.nsecsElapsed() / 1e6;

        const platform::WindowHandle handle = window->GetHWND();
        window->GetWidget()->removeEventFilter(&paint);
        window->Close(2);
        while (platform::IsWindow(handle))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    state.counters["first_window_ms"] = firstMs;
}
BENCHMARK(BM_LoginWindowToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    LoadSkin();
    const std::string dataDir = PrepareDatabase();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dataDir);
    return 0;
}
