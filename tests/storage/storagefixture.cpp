/*
 * Gives storage tests a database path, a key folder and a message box hook of their own, and
 * helpers that use SQLite directly instead of the program's wrappers. The constructor sets global
 * state that the destructor puts back or clears. Each SQL helper opens and closes its own
 * connection, so it sees what has been committed to the file.
 */
#include "tests/storage/storagefixture.h"

#include "base/processstate.h"
#include "platform/environment.h"
#include "platform/systemmessagebox.h"

#include <cstdlib>
#include <fstream>
#include <sqlite3.h>
#include <sstream>

StorageTest::StorageTest()
{
    // Only the path is set; the file appears when a test or the code under test creates it.
    m_strDbFile = m_dir.File("main.db");
    g_strDbPath = m_strDbFile;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    m_bHadXdg = xdg != nullptr;
    m_strSavedXdg = xdg ? xdg : "";
    m_strKeyHome = m_dir.File("xdg-data");
    platform::SetEnvironmentValue("XDG_DATA_HOME", m_strKeyHome);
    platform::SetSystemMessageBoxHook([this](const std::wstring& text) {
        // Messages may arrive from another thread, so the list is guarded here and in Messages().
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(text);
    });
}

StorageTest::~StorageTest()
{
    // The hook holds a pointer to this object and must be gone before the object is.
    platform::SetSystemMessageBoxHook(nullptr);
    if (m_bHadXdg)
        platform::SetEnvironmentValue("XDG_DATA_HOME", m_strSavedXdg);
    else
        platform::SetEnvironmentValue("XDG_DATA_HOME", "");
}

namespace {

// A missing file gives an empty string, just as an empty file does; UseFixture therefore treats
// empty as a failure.
std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

} // namespace

void StorageTest::UseFixture(const std::string& name)
{
    const std::string bytes = ReadBytes(std::string(VL_TEST_DATA_DIR) + "/storage/" + name);
    // ASSERT leaves this function only; the calling test carries on with the failure recorded.
    ASSERT_FALSE(bytes.empty()) << name;
    WriteDatabaseBytes(bytes);
}

void StorageTest::WriteDatabaseBytes(const std::string& bytes)
{
    std::ofstream file(m_strDbFile, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << m_strDbFile;
}

std::string StorageTest::ReadDatabaseBytes()
{
    return ReadBytes(m_strDbFile);
}

bool StorageTest::RunSql(const std::string& sql)
{
    sqlite3* db = nullptr;
    // sqlite3_exec runs the statements in turn and stops at the first error, while those already
    // committed stay.
    bool ok = sqlite3_open(m_strDbFile.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Binds text to the first parameter with its length, so quotes and zero bytes arrive intact. A
// statement that returns a row counts as failed, because SQLITE_DONE is expected.
bool StorageTest::RunSqlWithText(const std::string& sql, const std::string& text)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    const bool ok =
        sqlite3_open(m_strDbFile.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_DONE;
    // The statement must go before its connection. Both calls accept null, so this also serves
    // when opening or preparing failed.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ok;
}

std::string StorageTest::QueryText(const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    std::string result = "<error>";
    if (sqlite3_open(m_strDbFile.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            result = "<none>";
        else if (rc == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_NULL)
            result = "<null>";
        else if (rc == SQLITE_ROW)
            result.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), sqlite3_column_bytes(stmt, 0));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

std::vector<std::wstring> StorageTest::Messages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, so the caller can go through it while messages still
    // arrive.
    return m_messages;
}
