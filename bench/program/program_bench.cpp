// Whole-program figures under Xvfb against the local call centre, each beside a bare Qt WebEngine view:
// process start to the login window shown, sign-in to the back-office start page loaded, and the peak
// proportional memory of the program with its engine processes on the back-office page.

#include "tests/e2e/callcentre.h"
#include "tests/e2e/programrun.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

VirtualDisplay& Display()
{
    static VirtualDisplay display;
    return display;
}

std::string Program()
{
    return std::string(VL_BIN_DIR) + "/vlBrowser";
}

std::string BareView()
{
    return std::string(VL_BARE_VIEW);
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Waits until the program's log holds text; false after the bound.
bool WaitForLog(const std::string& path, const std::string& text, int seconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        if (FileText(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Peak PSS of the process group over the given time, sampled every 100 ms.
long long PeakPssKb(int pgid, std::chrono::milliseconds span)
{
    long long peak = 0;
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        peak = std::max(peak, GroupPssKb(pgid));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return peak;
}

std::map<std::string, std::string> BareEnvironment(const std::string& home)
{
    return {{"HOME", home},
            {"DISPLAY", Display().Name()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"QTWEBENGINE_DISABLE_SANDBOX", "1"}};
}

void BM_ProgramStartToLoginWindow(benchmark::State& state)
{
    double toVersionCheck = 0;
    for (auto _ : state) {
        TempDir home;
        LocalCallCentre centre(home.Path(), CallCentreOptions{});
        if (!Display().Ready() || !centre.Ready()) {
            state.SkipWithError("no display or call centre");
            return;
        }
        const auto start = Clock::now();
        ProgramProcess program(Program(), centre.Environment(Display().Name()), home.File("program.log"));
        // The login window shows once the version gate has passed; the gate's worker waits 500 ms
        // before it asks the update service, so the time to that request is reported beside it.
        std::string line;
        const bool asked = WaitForLine(*centre.Cloud(), {"/mupdate/update/update"}, line);
        const auto versionCheck = Clock::now();
        const std::string login = WaitForWindow(Display().Name(), "登录Quillet浏览器", 60);
        const auto shown = Clock::now();
        if (login.empty() || !asked) {
            state.SkipWithError("the login window did not appear");
            return;
        }
        state.SetIterationTime(Seconds(shown - start));
        toVersionCheck += Seconds(versionCheck - start) * 1000.0;
    }
    state.counters["to_version_check_ms"] = benchmark::Counter(toVersionCheck, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ProgramStartToLoginWindow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BareViewStartToLoadFinished(benchmark::State& state)
{
    TempDir pageHome;
    CallCentreOptions options;
    options.publicStartPage = true;
    LocalCallCentre centre(pageHome.Path(), options);
    for (auto _ : state) {
        TempDir home;
        if (!Display().Ready() || !centre.Ready()) {
            state.SkipWithError("no display or call centre");
            return;
        }
        const auto start = Clock::now();
        // A small page of the back office's server, as the program's own first page.
        ProgramProcess view(BareView(), BareEnvironment(home.Path()), home.File("view.log"),
                            {"http://" + centre.OfficeHost() + "/admin/index"});
        const bool loaded = WaitForLog(home.File("view.log"), "loaded", 60);
        const auto end = Clock::now();
        if (!loaded) {
            state.SkipWithError("the bare view did not load");
            return;
        }
        state.SetIterationTime(Seconds(end - start));
    }
}

BENCHMARK(BM_BareViewStartToLoadFinished)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SignInToStartPageLoaded(benchmark::State& state)
{
    for (auto _ : state) {
        TempDir home;
        LocalCallCentre centre(home.Path(), CallCentreOptions{});
        if (!Display().Ready() || !centre.Ready() || !centre.RememberAccount(true)) {
            state.SkipWithError("no display or call centre");
            return;
        }
        ProgramProcess program(Program(), centre.Environment(Display().Name()), home.File("program.log"));
        std::string line;
        // The back-office sign-in starts with the entry page, right after the cloud sign-in succeeded;
        // the start page counts as loaded when its load-end script has hidden its elements.
        if (!WaitForLine(centre.Office(), {"\"entry\""}, line)) {
            state.SkipWithError("no sign-in");
            return;
        }
        const auto signedIn = Clock::now();
        if (!WaitForLine(centre.Office(), {"\"hidden\""}, line)) {
            state.SkipWithError("the start page did not load");
            return;
        }
        state.SetIterationTime(Seconds(Clock::now() - signedIn));
    }
}
BENCHMARK(BM_SignInToStartPageLoaded)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PeakPssOnTheBackOfficePage(benchmark::State& state)
{
    for (auto _ : state) {
        TempDir home;
        CallCentreOptions options;
        options.publicStartPage = true; // the bare view shows the same page without a sign-in
        LocalCallCentre centre(home.Path(), options);
        if (!Display().Ready() || !centre.Ready() || !centre.RememberAccount(true)) {
            state.SkipWithError("no display or call centre");
            return;
        }
        ProgramProcess program(Program(), centre.Environment(Display().Name()), home.File("program.log"));
        std::string line;
        if (!WaitForLine(centre.Office(), {"\"hidden\""}, line)) {
            state.SkipWithError("the start page did not load");
            return;
        }
        const long long programKb = PeakPssKb(program.Pid(), std::chrono::milliseconds(3000));
        // One engine at a time: two running at once share their libraries' pages, which halves both.
        program.Stop();

        TempDir viewHome;
        const std::string page = "http://" + centre.OfficeHost() + "/admin/index";
        ProgramProcess view(BareView(), BareEnvironment(viewHome.Path()), viewHome.File("view.log"), {page, "stay"});
        long long viewKb = 0;
        if (WaitForLog(viewHome.File("view.log"), "loaded", 60))
            viewKb = PeakPssKb(view.Pid(), std::chrono::milliseconds(3000));
        state.counters["program_MB"] = static_cast<double>(programKb) / 1024.0;
        state.counters["bare_view_MB"] = static_cast<double>(viewKb) / 1024.0;
        state.counters["ratio"] = viewKb > 0 ? static_cast<double>(programKb) / static_cast<double>(viewKb) : 0.0;
    }
}
BENCHMARK(BM_PeakPssOnTheBackOfficePage)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
