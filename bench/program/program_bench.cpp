// Whole-program figures under Xvfb against the local call centre, each beside a bare Qt WebEngine view:
// process start to the login window painted (less the version check's specified 500 ms wait) beside the
// bare view's start, both with a cold shader cache and both with a warm one; sign-in to the back-office
// start page loaded; and the peak proportional memory of the program with its engine processes on the
// back-office page.

#include "bench/support/figurereporter.h"
#include "tests/e2e/callcentre.h"
#include "tests/e2e/programrun.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

VirtualDisplay& TheDisplay()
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

// cacheHome: the XDG cache folder, where Qt keeps its compiled shaders; empty: one in the fresh home.
std::map<std::string, std::string> BareEnvironment(const std::string& home, const std::string& cacheHome = "")
{
    return {{"HOME", home},
            {"XDG_CACHE_HOME", cacheHome.empty() ? home + "/.cache" : cacheHome},
            {"DISPLAY", TheDisplay().Name()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"QTWEBENGINE_DISABLE_SANDBOX", "1"}};
}

// A top-level window of the display named name that is mapped; 0 while there is none.
Window FindViewableWindow(::Display* display, const std::string& name)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        XTextProperty text{};
        if (XGetTextProperty(display, children[i], &text, netName) && text.value) {
            if (std::string(reinterpret_cast<char*>(text.value), text.nitems) == name)
                found = children[i];
            XFree(text.value);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// A window that is mapped but not yet on the screen makes a request fail; that is no reason to end.
int IgnoreXError(::Display*, XErrorEvent*)
{
    return 0;
}

// What the screen shows where the window is (without a compositor, that is the window's own painting),
// or empty when it cannot be read.
std::vector<unsigned long> Pixels(::Display* display, Window window)
{
    XWindowAttributes attributes;
    int x = 0, y = 0;
    Window child = 0;
    const Window root = DefaultRootWindow(display);
    if (!XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
        return {};
    const int width = std::min(attributes.width, DisplayWidth(display, DefaultScreen(display)) - x);
    const int height = std::min(attributes.height, DisplayHeight(display, DefaultScreen(display)) - y);
    if (x < 0 || y < 0 || width <= 0 || height <= 0)
        return {};
    XImage* image =
        XGetImage(display, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    std::vector<unsigned long> pixels;
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back(XGetPixel(image, column, row));
    XDestroyImage(image);
    return pixels;
}

// The time at which the window named name first showed what it shows once settled: it is watched from
// its mapping, a picture every few milliseconds, for two seconds; the first picture that differs from the
// last one in under 1 % of its pixels (a blinking caret is allowed) counts as painted. Zero on time-out.
Clock::time_point WaitForPaintedWindow(const std::string& displayName, const std::string& name, int seconds)
{
    ::Display* display = XOpenDisplay(displayName.c_str());
    if (!display)
        return {};
    XSetErrorHandler(IgnoreXError);
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    Window window = 0;
    while (!window && Clock::now() < deadline) {
        window = FindViewableWindow(display, name);
        if (!window)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<std::pair<Clock::time_point, std::vector<unsigned long>>> pictures;
    const auto watchEnd = Clock::now() + std::chrono::seconds(2);
    while (window && Clock::now() < watchEnd) {
        pictures.emplace_back(Clock::now(), Pixels(display, window));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XCloseDisplay(display);
    if (pictures.empty() || pictures.back().second.empty())
        return {};
    const std::vector<unsigned long>& settled = pictures.back().second;
    for (const auto& [at, pixels] : pictures) {
        if (pixels.size() != settled.size())
            continue;
        size_t differ = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            differ += pixels[i] != settled[i];
        if (differ * 100 < settled.size())
            return at;
    }
    return {};
}

// The version check waits this long before it asks the update service; the login window shows after it.
constexpr double kVersionCheckWaitMs = 500;

// One start of the program: process start to the login window painted, less the version check's wait, in
// milliseconds; -1 when the window did not appear. cacheHome as for BareEnvironment.
double ProgramStartMs(const std::string& cacheHome)
{
    TempDir home;
    LocalCallCentre centre(home.Path(), CallCentreOptions{});
    if (!TheDisplay().Ready() || !centre.Ready())
        return -1;
    std::map<std::string, std::string> environment = centre.Environment(TheDisplay().Name());
    if (!cacheHome.empty())
        environment["XDG_CACHE_HOME"] = cacheHome;
    const auto start = Clock::now();
    ProgramProcess program(Program(), environment, home.File("program.log"));
    const Clock::time_point painted = WaitForPaintedWindow(TheDisplay().Name(), "登录Quillet浏览器", 60);
    std::string line;
    const bool asked = WaitForLine(*centre.Cloud(), {"/mupdate/update/update"}, line);
    if (painted == Clock::time_point() || !asked)
        return -1;
    return std::chrono::duration<double, std::milli>(painted - start).count() - kVersionCheckWaitMs;
}

// One start of the bare view: process start to loadFinished of a small page of the back office's server,
// as the program's own first page; -1 when it did not load. cacheHome as for BareEnvironment.
double BareViewStartMs(LocalCallCentre& centre, const std::string& cacheHome)
{
    TempDir home;
    if (!TheDisplay().Ready() || !centre.Ready())
        return -1;
    const auto start = Clock::now();
    ProgramProcess view(BareView(), BareEnvironment(home.Path(), cacheHome), home.File("view.log"),
                        {"http://" + centre.OfficeHost() + "/admin/index"});
    if (!WaitForLog(home.File("view.log"), "loaded", 60))
        return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The starts of program and bare view alternately, the first of each pair taking turns, so that both meet
// the same load on a shared machine. Argument 0: every start with a cold shader cache (a fresh cache
// folder); 1: both with a warm one (a cache folder of each, filled by one start that is not counted).
// Medians: ours_ms (the program, less the 500 ms wait) and anchor_ms (the bare view).
void BM_StartUpBesideBareView(benchmark::State& state)
{
    const bool warm = state.range(0) == 1;
    TempDir pageHome, caches;
    CallCentreOptions options;
    options.publicStartPage = true;
    LocalCallCentre pages(pageHome.Path(), options);
    const std::string programCache = warm ? caches.File("program") : "";
    const std::string bareCache = warm ? caches.File("bare") : "";
    if (warm && (ProgramStartMs(programCache) < 0 || BareViewStartMs(pages, bareCache) < 0)) {
        state.SkipWithError("the start that fills the caches failed");
        return;
    }
    for (auto _ : state) {
        std::vector<double> ours, anchor;
        for (int i = 0; i < 14; ++i) {
            const bool oursNow = i % 4 == 0 || i % 4 == 3;
            const double ms = oursNow ? ProgramStartMs(programCache) : BareViewStartMs(pages, bareCache);
            if (ms < 0) {
                state.SkipWithError(oursNow ? "the login window did not appear" : "the bare view did not load");
                return;
            }
            (oursNow ? ours : anchor).push_back(ms);
        }
        state.SetIterationTime(Median(ours) / 1000.0);
        state.counters["ours_ms"] = Median(ours);
        state.counters["anchor_ms"] = Median(anchor);
    }
}
BENCHMARK(BM_StartUpBesideBareView)
    ->ArgName("warm")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_SignInToStartPageLoaded(benchmark::State& state)
{
    for (auto _ : state) {
        TempDir home;
        LocalCallCentre centre(home.Path(), CallCentreOptions{});
        if (!TheDisplay().Ready() || !centre.Ready() || !centre.RememberAccount(true)) {
            state.SkipWithError("no display or call centre");
            return;
        }
        ProgramProcess program(Program(), centre.Environment(TheDisplay().Name()), home.File("program.log"));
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
        if (!TheDisplay().Ready() || !centre.Ready() || !centre.RememberAccount(true)) {
            state.SkipWithError("no display or call centre");
            return;
        }
        ProgramProcess program(Program(), centre.Environment(TheDisplay().Name()), home.File("program.log"));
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

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CFigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.PrintRatio("start to login window painted less 500 ms / bare view start, cold shader caches",
                        "BM_StartUpBesideBareView/warm:0.ours_ms", "BM_StartUpBesideBareView/warm:0.anchor_ms",
                        "target <= 1.0");
    reporter.PrintRatio("start to login window painted less 500 ms / bare view start, warm shader caches",
                        "BM_StartUpBesideBareView/warm:1.ours_ms", "BM_StartUpBesideBareView/warm:1.anchor_ms",
                        "target <= 0.8");
    benchmark::Shutdown();
    return reporter.Failed() ? 1 : 0;
}
