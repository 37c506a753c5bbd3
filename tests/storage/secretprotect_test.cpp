/*
 * Checks how secrets are sealed with a key file below XDG_DATA_HOME or, without that variable,
 * below HOME, and how they are opened again. The fixture points XDG_DATA_HOME at a folder that
 * does not exist yet, and tests change the variable midway to lose the key or make it impossible
 * to create. An empty result from ProtectSecret means failure; UnprotectSecret gives an empty
 * password for a sealed value it cannot open and returns unprefixed values unchanged.
 */
#include "platform/secretprotect.h"
#include "tests/storage/storagefixture.h"

#include "storage/accountstore.h"
#include "storage/schemamanager.h"

#include <sys/stat.h>

using platform::ProtectSecret;
using platform::UnprotectSecret;

class SecretProtectTest : public StorageTest
{
protected:
    // Returns the permission bits, or 0 when the path cannot be examined, so comparing with 0
    // serves as a check that nothing is there.
    mode_t Mode(const std::string& path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
};

TEST_F(SecretProtectTest, SecretsComeBackAsTheyWentIn)
{
    // The explicit length 10 keeps the zero byte: 3 + 1 + 6 characters. Without it the string
    // would end at "nul".
    const std::string secrets[] = {
        "", "p", "pass word", "密码😀", std::string("nul\0inside", 10), std::string(5000, 'x')};
    for (const std::string& secret : secrets) {
        const std::string stored = ProtectSecret(secret);
        ASSERT_FALSE(stored.empty());
        // The empty string is found in any text and a single letter may turn up by chance, so
        // secrets shorter than two characters are exempt.
        EXPECT_TRUE(stored.find(secret) == std::string::npos || secret.size() < 2);
        EXPECT_TRUE(UnprotectSecret(stored) == secret) << secret.size();
    }
    EXPECT_NE(ProtectSecret("same"), ProtectSecret("same")) << "every sealing takes a fresh nonce";
}

TEST_F(SecretProtectTest, KeyIsCreatedOnFirstUseForItsOwnerOnly)
{
    const std::string folder = m_strKeyHome + "/vlBrowser";
    ASSERT_EQ(Mode(folder), 0u);
    const std::string stored = ProtectSecret("p");
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(folder + "/secret.key"), 0600u);

    // Without XDG_DATA_HOME the key lives below the home directory.
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    setenv("HOME", m_dir.Path().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    const std::string other = ProtectSecret("p");
    // The same running process now uses another key, so the key's place follows the environment at
    // the time of the call.
    EXPECT_EQ(Mode(m_dir.File(".local/share/vlBrowser/secret.key")), 0600u);
    EXPECT_EQ(UnprotectSecret(other), "p");
    EXPECT_EQ(UnprotectSecret(stored), "") << "a different user's key";
    // The fixture's destructor puts back XDG_DATA_HOME but not HOME, so HOME is restored here.
    setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(SecretProtectTest, ValuesWithoutThePrefixAreEarlierPlainPasswords)
{
    // Near misses of the prefix: no colon, no digit, capitals, or a blank in front. Each must come
    // back unchanged, since only the exact start marks a sealed value.
    for (const std::string plain : {"", "hunter2", "vlsec", "vlsec1", "VLSEC1:abc", " vlsec1:abc", "密码"})
        EXPECT_EQ(UnprotectSecret(plain), plain);
}

TEST_F(SecretProtectTest, PrefixedValuesThatCannotBeOpenedGiveTheEmptyPassword)
{
    const std::string stored = ProtectSecret("secret");
    const std::string prefix = stored.substr(0, stored.find(':') + 1);
    std::string flipped = stored;
    // Swapping to 'A' or 'B' always changes the character yet keeps it valid Base64, so the value
    // still decodes and has to be refused for its content.
    flipped[prefix.size() + 20] = flipped[prefix.size() + 20] == 'A' ? 'B' : 'A';
    // Four Base64 characters stand for three bytes, so these include a value cut by three bytes,
    // one made longer and one far too short.
    const std::string damaged[] = {
        prefix,          flipped,         stored.substr(0, stored.size() - 4), prefix + "not base64 at all!",
        prefix + "AAAA", stored + "AAAA",
    };
    for (const std::string& value : damaged)
        EXPECT_EQ(UnprotectSecret(value), "") << value;

    // A lost key: a fresh one is made, and the old value no longer opens.
    setenv("XDG_DATA_HOME", m_dir.File("another-home").c_str(), 1);
    EXPECT_EQ(UnprotectSecret(stored), "");
}

TEST_F(SecretProtectTest, ProtectionFailsWhenTheKeyCannotBeKept)
{
    // A regular file in place of the data folder stops the key folder from being created whatever
    // rights the test runs with, which removing permissions would not do for root.
    WriteDatabaseBytes("a regular file");
    setenv("XDG_DATA_HOME", m_strDbFile.c_str(), 1);
    EXPECT_EQ(ProtectSecret("secret"), "");
}

TEST_F(SecretProtectTest, OneOpenerOpensAMixedListAsUnprotectDoesValueByValue)
{
    const std::string first = ProtectSecret("first");
    std::string flipped = ProtectSecret("flipped");
    // The sixth character from the end lies before the last group of four, so it is not padding
    // and each of its bits counts.
    flipped[flipped.size() - 6] = flipped[flipped.size() - 6] == 'A' ? 'B' : 'A';
    struct Row
    {
        const char* name;
        std::string stored;
        std::string plain;
    };
    // A value that fails its tag check sits between good ones: the shared context must not carry it over.
    const Row rows[] = {
        {"sealed", first, "first"},
        {"damaged tag", flipped, ""},
        {"sealed after a damaged one", ProtectSecret("after"), "after"},
        {"plain from an earlier version", "hunter2", "hunter2"},
        {"empty sealed", ProtectSecret(""), ""},
        {"long sealed", ProtectSecret(std::string(3000, 'z')), std::string(3000, 'z')},
        {"not Base64", "vlsec1:***", ""},
        {"the first again", first, "first"},
    };
    // One opener serves the whole list, and the first value comes round again at the end, after
    // every kind of failure.
    platform::SecretOpener opener;
    for (const Row& row : rows) {
        EXPECT_EQ(opener.Open(row.stored), row.plain) << row.name;
        EXPECT_EQ(UnprotectSecret(row.stored), row.plain) << row.name;
    }
}

TEST_F(SecretProtectTest, OpenerWithoutAKeyOpensNothingSealedButKeepsPlainValues)
{
    const std::string stored = ProtectSecret("secret");
    setenv("XDG_DATA_HOME", m_dir.File("no-key-here").c_str(), 1);
    // The opener is made after the switch, so it finds no key whether it looks at construction or
    // at first use.
    platform::SecretOpener opener;
    EXPECT_EQ(opener.Open(stored), "");
    EXPECT_EQ(opener.Open("plain"), "plain");
    EXPECT_EQ(Mode(m_dir.File("no-key-here/vlBrowser/secret.key")), 0u) << "opening never makes a key";
}

// The account store never keeps a password in the clear when the key cannot be had.
TEST_F(SecretProtectTest, PasswordThatCannotBeProtectedIsNeverStored)
{
    // The key folder cannot be created below a regular file.
    WriteDatabaseBytes("");
    setenv("XDG_DATA_HOME", m_strDbFile.c_str(), 1);
    // SQLite takes an empty file for a new database, so the same file can hold the accounts table
    // and still block the key folder.
    ASSERT_TRUE(ApplySchema(g_strAccountsScript));
    EXPECT_EQ(SaveAccount("1001", "agent", "s3cret", 1, 0), L"密码加密失败");
    // The refused save must not leave a row with an empty password either.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM accounts"), "0");
}
