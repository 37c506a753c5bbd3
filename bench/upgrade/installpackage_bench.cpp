#include "base/fileutil.h"
#include "base/textconv.h"
#include "bench/upgrade/asideinstall.h"
#include "platform/filesystem.h"
#include "upgrade/packageinstaller.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;   // 2,000 files
constexpr size_t kFileBytes = 100'000; // 200 MB in all

void Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// One version of the program: the same 2,000 names, contents that differ by version. Half of each file is
// random and half repeats, so that the archive is compressed about as much as program files are.
void WriteVersion(const std::string& root, unsigned version)
{
    std::mt19937_64 random(version);
    std::string content(kFileBytes, '\0');
    mkdir(root.c_str(), 0755);
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string dir = root + "/module" + std::to_string(folder);
        mkdir(dir.c_str(), 0755);
        for (int file = 0; file < kFilesPerFolder; ++file) {
            for (size_t i = 0; i < kFileBytes / 2; i += 8) {
                const std::uint64_t bits = random();
                content.replace(i, 8, reinterpret_cast<const char*>(&bits), 8);
            }
            for (size_t i = kFileBytes / 2; i < kFileBytes; ++i)
                content[i] = static_cast<char>('a' + (i + version) % 26);
            std::ofstream(dir + "/part" + std::to_string(file) + ".bin", std::ios::binary) << content;
        }
    }
}

// The fixture lives for the whole run: a package of version 2 and an installed tree of version 1.
struct SFixture
{
    SFixture()
    {
        char pattern[] = "/tmp/vl-upgrade-bench-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("no temporary folder");
        root = pattern;
        WriteVersion(root + "/previous", 1);
        WriteVersion(root + "/staging", 2);
        Run("cd '" + root + "/staging' && zip -q -r '" + root + "/package.zip' .");
    }
    ~SFixture() { DeleteFilesInTree(WideFromUtf8(root), L""); }

    // A program folder holding the previous version, and a data folder with the package handed off.
    void Prepare()
    {
        DeleteFilesInTree(WideFromUtf8(Program()), L"");
        DeleteFilesInTree(WideFromUtf8(root + "/data"), L"");
        Run("cp -r '" + root + "/previous' '" + Program() + "' && mkdir -p '" + root + "/data/download' && cp '" +
            root + "/package.zip' '" + root + "/data/download/package.zip'");
        std::ofstream(root + "/data/download/update.txt") << root + "/data/download/package.zip";
        sync();
    }
    std::string Program() const { return root + "/program"; }

    std::string root;
};

double Seconds(std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration<double>(elapsed).count();
}

// InstallPackage (the transaction: staged, verified, journalled, made durable) beside the installation as
// it was before (moved aside and in, nothing durable) and `unzip -o` of the same archive, each into the
// same kind of program folder.
void BM_InstallPackageAgainstUnzip(benchmark::State& state)
{
    static SFixture fixture;
    double install = 0;
    double aside = 0;
    double unzip = 0;
    for (auto _ : state) {
        fixture.Prepare();
        auto start = std::chrono::steady_clock::now();
        std::wstring message;
        if (!InstallPackage(WideFromUtf8(fixture.Program() + "/"), WideFromUtf8(fixture.root + "/data/"), message)) {
            state.SkipWithError(Utf8FromWide(message).c_str());
            return;
        }
        const double installed = Seconds(std::chrono::steady_clock::now() - start);

        fixture.Prepare();
        start = std::chrono::steady_clock::now();
        if (!AsideInstall(fixture.Program() + "/", fixture.root + "/data/",
                          fixture.root + "/data/download/package.zip")) {
            state.SkipWithError("the plain installation failed");
            return;
        }
        const double asideInstalled = Seconds(std::chrono::steady_clock::now() - start);

        fixture.Prepare();
        start = std::chrono::steady_clock::now();
        Run("unzip -o -q '" + fixture.root + "/data/download/package.zip' -d '" + fixture.Program() + "'");
        const double unzipped = Seconds(std::chrono::steady_clock::now() - start);

        state.SetIterationTime(installed);
        install += installed;
        aside += asideInstalled;
        unzip += unzipped;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["install_s"] = install / runs;
    state.counters["aside_install_s"] = aside / runs;
    state.counters["install_per_aside"] = install / aside;
    state.counters["unzip_s"] = unzip / runs;
    state.counters["install_per_unzip"] = install / unzip;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFolders * kFilesPerFolder * kFileBytes));
    std::printf("  %-46s %7.3f s   (anchor)\n", "install of 2,000 files as before (aside, move)", aside / runs);
    std::printf("  %-46s %7.3f s   (target <= 1.3 x the anchor)\n", "install of 2,000 files as a transaction",
                install / runs);
    std::printf("  %-46s %7.3f     (target <= 1.3)\n", "transaction / as before", install / aside);
}
BENCHMARK(BM_InstallPackageAgainstUnzip)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
