#include "base/processstate.h"
#include "platform/secretprotect.h"
#include "storage/accountstore.h"
#include "storage/schemamanager.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <string>
#include <vector>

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

// A database of n remembered accounts in ten companies, each password protected as SaveAccount stores it.
void UseAccountDatabase(int n)
{
    UseFreshDatabase("load-" + std::to_string(n) + ".db");
    sqlite3* db = nullptr;
    sqlite3_open(g_strDbPath.c_str(), &db);
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO accounts (schoolid, uname, password, autologin, savepwd, lasttime) "
                       "VALUES (?, ?, ?, 1, 1, ?)",
                       -1, &insert, nullptr);
    for (int i = 0; i < n; ++i) {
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
}

// The floor of the same job written straight on the C interfaces: the list query through the SQLite C API,
// each password opened with one AES-256-GCM context under the key read once, every row into a plain map.
struct BareAccount
{
    std::string schoolid, uname, password;
    int autologin, savepwd;
};

std::string BareKey()
{
    std::ifstream in(g_strBenchDir + "/vlBrowser/secret.key", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool BareOpen(EVP_CIPHER_CTX* context, const char* stored, std::vector<unsigned char>& sealed, std::string& plain)
{
    const char* base64 = stored + 7; // "vlsec1:"
    const size_t size = std::strlen(base64);
    sealed.resize(size / 4 * 3);
    int length = EVP_DecodeBlock(sealed.data(), reinterpret_cast<const unsigned char*>(base64), static_cast<int>(size));
    if (length < 28)
        return false;
    length -= (base64[size - 1] == '=') + (base64[size - 2] == '=');
    const int cipherSize = length - 28;
    plain.resize(static_cast<size_t>(cipherSize));
    int out = 0;
    return EVP_DecryptInit_ex(context, nullptr, nullptr, nullptr, sealed.data()) == 1 &&
           EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(&plain[0]), &out, sealed.data() + 12,
                             cipherSize) == 1 &&
           EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, sealed.data() + 12 + cipherSize) == 1 &&
           EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(&plain[0]) + out, &out) == 1;
}

// One load of the n accounts of the current database; open: whether the passwords are opened (the anchor)
// or copied as stored (for reference). False when the accounts did not come out as stored.
bool BareLoadOnce(int n, const std::string& key, bool open)
{
    std::map<std::string, BareAccount> accounts;
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    sqlite3_open(g_strDbPath.c_str(), &db);
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT `schoolid`, `uname`, `password`, `autologin`, `savepwd` FROM `accounts` "
                       "ORDER BY `lasttime` DESC;",
                       -1, &list, nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       nullptr);
    std::vector<unsigned char> sealed;
    std::string company;
    bool opened = true;
    while (sqlite3_step(list) == SQLITE_ROW) {
        const char* columns[5];
        for (int i = 0; i < 5; ++i)
            columns[i] = reinterpret_cast<const char*>(sqlite3_column_text(list, i));
        BareAccount account{columns[0], columns[1], std::string(), std::atoi(columns[3]), std::atoi(columns[4])};
        if (!open)
            account.password = columns[2];
        else
            opened = BareOpen(context, columns[2], sealed, account.password) && opened;
        if (company.empty())
            company = account.schoolid;
        if (account.schoolid == company)
            names.push_back(account.uname);
        accounts.emplace(account.uname, std::move(account));
    }
    EVP_CIPHER_CTX_free(context);
    sqlite3_finalize(list);
    sqlite3_close(db);
    benchmark::DoNotOptimize(names);
    return opened && accounts.size() == static_cast<size_t>(n) &&
           (!open || accounts["agent7"].password == "password-7");
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The login window opens with every remembered account unprotected into the cache: LoadAccounts and the
// bare load alternately, the first of each pair taking turns, so that both meet the same load on a shared
// machine. Their medians become the counters ours_ms and anchor_ms; the iteration's time is ours.
void BM_LoadAccountsBesideBareLoad(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int rounds = n >= 100000 ? 5 : 21;
    UseAccountDatabase(n);
    const std::string key = BareKey();
    const auto ours = [n]() {
        benchmark::DoNotOptimize(LoadAccounts());
        return g_accounts.GetCount() == static_cast<size_t>(n) && g_accounts.Find("agent7")->password == "password-7";
    };
    for (auto _ : state) {
        std::vector<double> oursMs, anchorMs;
        for (int i = 0; i < 2 * rounds; ++i) {
            const bool oursNow = i % 4 == 0 || i % 4 == 3;
            const auto start = std::chrono::steady_clock::now();
            if (!(oursNow ? ours() : BareLoadOnce(n, key, true))) {
                state.SkipWithError("accounts not loaded");
                return;
            }
            (oursNow ? oursMs : anchorMs)
                .push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        state.SetIterationTime(Median(oursMs) / 1000.0);
        state.counters["ours_ms"] = Median(oursMs);
        state.counters["anchor_ms"] = Median(anchorMs);
    }
}
BENCHMARK(BM_LoadAccountsBesideBareLoad)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_BareLoadPasswordsSealed(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    UseAccountDatabase(n);
    for (auto _ : state) {
        if (!BareLoadOnce(n, std::string(), false))
            state.SkipWithError("accounts not loaded");
    }
}
BENCHMARK(BM_BareLoadPasswordsSealed)->Arg(10000)->Unit(benchmark::kMillisecond);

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
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const std::string key =
                    run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
                m_times[key] = run.GetAdjustedRealTime() * 1000.0 / benchmark::GetTimeUnitMultiplier(run.time_unit);
                for (const auto& [name, counter] : run.counters)
                    m_times[key + "." + name] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const char* what, const std::string& numerator, const std::string& denominator,
                    const char* target) const
    {
        const auto top = m_times.find(numerator);
        const auto bottom = m_times.find(denominator);
        if (top == m_times.end() || bottom == m_times.end() || bottom->second <= 0)
            std::printf("%-66s not measured\n", what);
        else
            std::printf("%-66s %8.2f ms beside %8.2f ms: %5.2f   (%s)\n", what, top->second, bottom->second,
                        top->second / bottom->second, target);
    }

    // Time per account at 100,000 over time per account at 10,000: 1.0 is linear.
    void PrintGrowth() const
    {
        const auto small = m_times.find("BM_LoadAccountsBesideBareLoad/10000.ours_ms");
        const auto large = m_times.find("BM_LoadAccountsBesideBareLoad/100000.ours_ms");
        if (small != m_times.end() && large != m_times.end() && small->second > 0)
            std::printf("%-66s %6.2f   (linear: about 1)\n", "LoadAccounts per account, 100,000 / 10,000",
                        large->second / 10.0 / small->second);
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
    std::printf("\nRatios (time of the first over the second):\n");
    reporter.PrintRatio("LoadAccounts 10,000 / bare C-API load", "BM_LoadAccountsBesideBareLoad/10000.ours_ms",
                        "BM_LoadAccountsBesideBareLoad/10000.anchor_ms", "target <= 1.5");
    reporter.PrintRatio("LoadAccounts 100,000 / bare C-API load", "BM_LoadAccountsBesideBareLoad/100000.ours_ms",
                        "BM_LoadAccountsBesideBareLoad/100000.anchor_ms", "for reference");
    reporter.PrintRatio("LoadAccounts 10,000 / bare load without opening the passwords",
                        "BM_LoadAccountsBesideBareLoad/10000.ours_ms", "BM_BareLoadPasswordsSealed/10000",
                        "for reference");
    reporter.PrintGrowth();
    reporter.PrintRatio("SaveAccount of a known user / bare UPDATE in its own transaction", "BM_SaveAccountKnownUser",
                        "BM_BareUpdateInTransaction", "for reference");
    benchmark::Shutdown();

    const std::string cleanup = "rm -rf '" + g_strBenchDir + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
