// The settings the program reads are the ones its documentation names: the example app.ini (where each is
// described), the manual page made from it and the README's list.

#include "base/textconv.h"
#include "platform/profile.h"
#include "storage/settinglayers.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ProgramKeys()
{
    std::vector<std::string> keys;
    for (const SBuiltInSetting& setting : BuiltInSettings())
        keys.push_back(Utf8FromWide(setting.key));
    return keys;
}

// Every match of the first group of pattern in text, in order.
std::vector<std::string> Matches(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> found;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

const std::string kExample = std::string(VL_SOURCE_DIR) + "/packaging/app.ini";

TEST(SettingsDocumentation, TheExampleTheManualAndTheReadmeNameExactlyTheKeysTheProgramReads)
{
    const std::string example = FileText(kExample);
    ASSERT_FALSE(example.empty()) << kExample;
    // Each key described ("; key: ...") and shown with its default (";key=..."), in the program's order.
    EXPECT_EQ(Matches(example, "\\n; ([a-z_]+): "), ProgramKeys());
    EXPECT_EQ(Matches(example, "\\n;([a-z_]+)="), ProgramKeys());

    const std::string manual = FileText(std::string(VL_BUILD_DIR) + "/packaging/vlbrowser.1");
    ASSERT_FALSE(manual.empty());
    std::vector<std::string> manualKeys;
    for (const std::string& key : Matches(manual, "\\n\\.BR ([a-z_\\\\-]+) \" = \""))
        manualKeys.push_back(std::regex_replace(key, std::regex("\\\\-"), "-"));
    EXPECT_EQ(manualKeys, ProgramKeys());
    for (const char* section : {".SH SETTINGS", ".SH FILES", ".SH ENVIRONMENT", ".SH EXIT STATUS"})
        EXPECT_NE(manual.find(section), std::string::npos) << section;
    EXPECT_NE(manual.find("/usr/share/doc/vlbrowser/examples/app.ini"), std::string::npos);

    const std::string readme = FileText(std::string(VL_SOURCE_DIR) + "/README.md");
    const size_t settings = readme.find("\n## Settings\n");
    ASSERT_NE(settings, std::string::npos);
    const size_t list = readme.find("\nKeys: ", settings);
    ASSERT_NE(list, std::string::npos);
    const std::string keysLine = readme.substr(list, readme.find(".\n", list) - list);
    EXPECT_EQ(Matches(keysLine, "`([a-z_]+)`"), ProgramKeys());
}

// Copied as it is, the example changes nothing: every key in it is commented out, and the program's defaults
// are the ones it shows.
TEST(SettingsDocumentation, TheExampleSetsNothingAndShowsTheBuiltInDefaults)
{
    const std::string example = FileText(kExample);
    std::istringstream lines(example);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.empty() || line[0] == ';' || line == "[CFG]") << line;
    for (const SBuiltInSetting& setting : BuiltInSettings()) {
        SCOPED_TRACE(Utf8FromWide(setting.key));
        EXPECT_FALSE(platform::ProfileHasKey(WideFromUtf8(kExample), L"CFG", setting.key));
        const std::string shown = Matches(example, "\\n;" + Utf8FromWide(setting.key) + "=(.*)")[0];
        // The test marker's default lies in the home folder, which the example writes as $HOME.
        const std::string builtIn =
            std::regex_replace(Utf8FromWide(setting.value), std::regex("^.*/qlt\\.txt$"), "$$HOME/qlt.txt");
        EXPECT_EQ(shown, builtIn);
    }
}

} // namespace
