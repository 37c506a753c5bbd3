// The administrator's [LOCKED] section: its keys win over the user's app.ini, are never written into it and
// are named in the operations log at start; [CFG] beside it stays a default.

#include "base/fileutil.h"
#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "storage/appconfig.h"
#include "storage/logsetup.h"
#include "storage/settinglayers.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Gives each test its own user, administrator and log folders and points the settings code at them
// through g_strDataDir and two environment variables. A test lays out both app.ini files with
// Files and then reads the settings or starts the log.
class LockedSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_strDataDir = WideFromUtf8(m_data.Path() + "/");
        setenv("VLBROWSER_SYSTEM_CONFIG", SystemIni().c_str(), 1);
        setenv("XDG_STATE_HOME", m_state.Path().c_str(), 1);
    }
    void TearDown() override
    {
        // The log writer belongs to the whole process, so it is detached before this test's
        // folders go away.
        SetOpLogWriter(nullptr);
        unsetenv("VLBROWSER_SYSTEM_CONFIG");
        unsetenv("XDG_STATE_HOME");
    }

    // Both files are removed first, so a null argument means that no file exists and nothing is
    // left from the previous row of a table. A failed ASSERT in here returns only from this
    // helper.
    void Files(const char* user, const char* system)
    {
        std::remove(UserIni().c_str());
        std::remove(SystemIni().c_str());
        if (user) {
            ASSERT_TRUE(WriteWholeFile(UserIni(), user));
        }
        if (system) {
            ASSERT_TRUE(WriteWholeFile(SystemIni(), system));
        }
    }

    std::string SystemIni() const { return m_system.File("app.ini"); }
    std::string UserIni() const { return m_data.File("app.ini"); }

    // Both settings files are called app.ini, so they need separate folders.
    TempDir m_data;
    TempDir m_system;
    TempDir m_state;
};

TEST_F(LockedSettings, ALockedKeyWinsOverEverythingAndTheAdministratorsCfgStaysADefault)
{
    const struct
    {
        const char* what;
        const char* user;   // null: no file
        const char* system; // null: no file
        const wchar_t* key;
        const wchar_t* value;
        ESettingSource source;
    } rows[] = {
        {"locked over the user's key", "[CFG]\nupdate=auto\n", "[LOCKED]\nupdate=off\n[CFG]\nupdate=notify\n",
         L"update", L"off", ESettingSource::Locked},
        {"an empty locked value is a value", "[CFG]\nproxy=none\n", "[LOCKED]\nproxy=\n", L"proxy", L"",
         ESettingSource::Locked},
        {"section and key names without case", "[CFG]\ncloud_host=mine\n", "[locked]\n Cloud_Host = fleet \n",
         L"cloud_host", L"fleet", ESettingSource::Locked},
        {"locked without a user's file", nullptr, "[LOCKED]\ndebug=1\n", L"debug", L"1", ESettingSource::Locked},
        {"the administrator's [CFG] yields to the user", "[CFG]\nupdate=notify\n", "[CFG]\nupdate=off\n", L"update",
         L"notify", ESettingSource::User},
        {"the administrator's [CFG] fills a missing key", "[CFG]\ndebug=0\n", "[CFG]\nupdate=off\n", L"update", L"off",
         ESettingSource::Defaults},
        {"a locked other key leaves this one alone", "[CFG]\n", "[LOCKED]\nproxy=none\n", L"update", L"auto",
         ESettingSource::BuiltIn},
        {"[LOCKED] of the user's file locks nothing", "[LOCKED]\nupdate=off\n", nullptr, L"update", L"auto",
         ESettingSource::BuiltIn},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Files(row.user, row.system);
        const SSettingValue setting = EffectiveSetting(row.key);
        EXPECT_EQ(setting.value, row.value);
        EXPECT_EQ(setting.source, row.source);
        EXPECT_EQ(AppSetting(row.key), row.value);
        // SettingLocked must agree with the reported source in both directions, so a key found in
        // a lower layer must not count as locked.
        EXPECT_EQ(SettingLocked(row.key), row.source == ESettingSource::Locked);
    }
}

TEST_F(LockedSettings, ALockedDebugIsNeverWrittenIntoTheUsersFile)
{
    Files(nullptr, "[LOCKED]\ndebug=1\n");
    ReadAppConfig();
    EXPECT_TRUE(g_bDebug);
    EXPECT_FALSE(PathExists(UserIni())) << FileText(UserIni());

    Files("[CFG]\ndebug=0\n", "[LOCKED]\ndebug=1\n");
    ReadAppConfig();
    EXPECT_TRUE(g_bDebug);
    // The user's 0 stays in the file although 1 is in effect. The bare \n endings also show that
    // the file was not rewritten, since a newly created one has \r\n.
    EXPECT_EQ(FileText(UserIni()), "[CFG]\ndebug=0\n");

    // Unlocked, the user's file is created as always.
    Files(nullptr, "[CFG]\nupdate=off\n");
    ReadAppConfig();
    EXPECT_FALSE(g_bDebug);
    EXPECT_EQ(FileText(UserIni()), "[CFG]\r\ndebug=0\r\n");
}

TEST_F(LockedSettings, TheStartOfTheOperationsLogNamesTheLockedKeys)
{
    const struct
    {
        const char* system;
        const char* line; // null: no such line
    } rows[] = {
        {"[LOCKED]\nupdate=off\nunknown=1\ndebug=0\nproxy=none\n", "): debug, update, proxy\n"},
        {"[CFG]\nupdate=off\n", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.system ? row.system : "(no file)");
        // The log file is named after the day, so rows sharing a folder would append to one file,
        // and the first row's line would make the later rows fail.
        const TempDir state;
        setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
        Files("[CFG]\ndebug=0\n", row.system);
        ReadAppConfig();
        OpenOperationsLog();
        LogStartUp();
        const std::string log = FileText(state.Path() + "/vlBrowser/" + OpLogFileName(std::time(nullptr)));
        const std::string prefix = "settings locked by the administrator ([LOCKED] of " + SystemIni();
        // Where nothing is locked, the word may not occur anywhere in the log, which is stricter
        // than looking for the prefix.
        if (row.line)
            EXPECT_NE(log.find(prefix + row.line), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("locked"), std::string::npos) << log;
    }
}

} // namespace
