#include "base/processstate.h"
#include "platform/secretprotect.h"
#include "storage/accountstore.h"
#include "storage/schemamanager.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sqlite3.h>
#include <string>

namespace {

std::string g_strBenchDir;

// A fresh main.db of the given name in the benchmark's directory, brought up to the accounts schema.
void UseFreshDatabase(const std::string& name)
{
    g_strDbPath = g_strBenchDir + "/" + name;
    std::remove(g_strDbPath.c_str());
    if (!ApplySchema(g_strAccountsScript))
        std::abort();
}

void Exec(sqlite3* db, const std::string& sql)
{
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db));
        std::abort();
    }
}

// The login window opens with every remembered account unprotected into the cache.
void BM_LoadAccounts10k(benchmark::State& state)
{
    UseFreshDatabase("load.db");
    sqlite3* db = nullptr;
    sqlite3_open(g_strDbPath.c_str(), &db);
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO accounts (schoolid, uname, password, autologin, savepwd, lasttime) "
                       "VALUES (?, ?, ?, 1, 1, ?)",
                       -1, &insert, nullptr);
    for (int i = 0; i < 10000; ++i) {
        const std::string company = std::to_string(1000 + i % 10);
        const std::string name = "agent" + std::to_string(i);
        const std::string password = platform::ProtectSecret("password-" + std::to_string(i));
        sqlite3_bind_text(insert, 1, company.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, password.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 4, i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    sqlite3_close(db);

    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadAccounts());
        if (g_accounts.GetCount() != 10000 || g_accounts.Find("agent7")->password != "password-7")
            state.SkipWithError("accounts not loaded");
    }
}
BENCHMARK(BM_LoadAccounts10k)->Unit(benchmark::kMillisecond);

// Every start runs the script on a database that is normally up to date already.
void BM_ApplySchemaUpToDate(benchmark::State& state)
{
    UseFreshDatabase("schema.db");
    for (auto _ : state) {
        if (!ApplySchema(g_strAccountsScript))
            state.SkipWithError("ApplySchema failed");
    }
}
BENCHMARK(BM_ApplySchemaUpToDate)->Unit(benchmark::kMillisecond);

// A sign-in of a known user: connect, count, protect, update, close.
void BM_SaveAccountKnownUser(benchmark::State& state)
{
    UseFreshDatabase("save.db");
    SaveAccount("1001", "agent", "password", 1, 0);
    for (auto _ : state) {
        if (!SaveAccount("1001", "agent", "password", 1, 0).empty())
            state.SkipWithError("SaveAccount failed");
    }
}
BENCHMARK(BM_SaveAccountKnownUser)->Unit(benchmark::kMillisecond);

// The floor for the figure above: one UPDATE in its own transaction on an open connection, same file layout.
void BM_BareUpdateInTransaction(benchmark::State& state)
{
    UseFreshDatabase("bare.db");
    SaveAccount("1001", "agent", "password", 1, 0);
    sqlite3* db = nullptr;
    sqlite3_open(g_strDbPath.c_str(), &db);
    int64_t time = 0;
    for (auto _ : state) {
        Exec(db, "BEGIN");
        Exec(db, "UPDATE accounts SET lasttime=" + std::to_string(++time) + " WHERE uname='agent'");
        Exec(db, "COMMIT");
    }
    sqlite3_close(db);
}
BENCHMARK(BM_BareUpdateInTransaction)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real time per iteration so that the save can be set beside the bare update.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio() const
    {
        const auto save = m_times.find("BM_SaveAccountKnownUser");
        const auto bare = m_times.find("BM_BareUpdateInTransaction");
        if (save != m_times.end() && bare != m_times.end() && bare->second > 0)
            std::printf("SaveAccount of a known user / bare UPDATE in its own transaction: %.2f\n",
                        save->second / bare->second);
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    char dirTemplate[] = "/tmp/vl-storage-bench-XXXXXX";
    if (!mkdtemp(dirTemplate))
        return 1;
    g_strBenchDir = dirTemplate;
    // The per-user key of the run stays in the run's directory, away from the real one.
    setenv("XDG_DATA_HOME", g_strBenchDir.c_str(), 1);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();

    const std::string cleanup = "rm -rf '" + g_strBenchDir + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
