#pragma once

#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

// Each test gets its own main.db path and its own per-user key folder in a fresh directory, and records the
// standard message boxes instead of showing them.
class StorageTest : public ::testing::Test
{
protected:
    StorageTest();
    ~StorageTest() override;

    // Replaces main.db with a copy of tests/data/storage/<name>.
    void UseFixture(const std::string& name);
    void WriteDatabaseBytes(const std::string& bytes);
    std::string ReadDatabaseBytes();
    // Runs SQL on main.db directly, outside the layer under test; false when SQLite reports an error.
    bool RunSql(const std::string& sql);
    // RunSql with one bound text parameter (?1).
    bool RunSqlWithText(const std::string& sql, const std::string& text);
    // The first column of the first row as text; "<none>" when there is no row, "<null>" for NULL.
    std::string QueryText(const std::string& sql);
    std::vector<std::wstring> Messages();

    TempDir m_dir;
    std::string m_strDbFile;
    std::string m_strKeyHome;

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_messages;
    std::string m_strSavedXdg;
    bool m_bHadXdg = false;
};
