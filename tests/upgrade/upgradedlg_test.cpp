/*
 * Runs the upgrade dialog offline against a temporary home and checks that the user cannot dismiss
 * it and that a failed installation is reported once. Each case prepares the download folder,
 * shows the dialog, tries to close it, then lets the event loop run until the dialog finishes by
 * itself. Message boxes reach the fixture through a hook, which collects their texts for
 * comparison. The home folder is set up in main before the application object exists, and all
 * cases share it.
 */
#include "upgrade/upgradedlg.h"

#include "base/textconv.h"
#include "platform/systemmessagebox.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

// HOME points at a fresh folder for the whole run: the dialog's data folder is $HOME/Documents/vlBrowser/.
TempDir* g_home = nullptr;

std::string DownloadDir()
{
    return g_home->Path() + "/Documents/vlBrowser/download";
}

struct SDialogCase
{
    const char* what;
    const char* package; // content of the package named by the hand-off file; none when null
    std::wstring message;
};

class UpgradeDlgTest : public ::testing::TestWithParam<SDialogCase>
{
protected:
    void SetUp() override
    {
        platform::SetSystemMessageBoxHook([this](const std::wstring& text) { m_boxes.push_back(text); });
        // Parents come first because mkdir creates one level only. For the second case the folders
        // already exist, and the failing calls are ignored.
        for (const std::string& dir :
             {g_home->Path() + "/Documents", g_home->Path() + "/Documents/vlBrowser", DownloadDir()})
            mkdir(dir.c_str(), 0755);
        if (GetParam().package) {
            // Each temporary stream is closed at the end of its statement, so both files are
            // complete before the dialog is created.
            std::ofstream(DownloadDir() + "/p.zip") << GetParam().package;
            std::ofstream(DownloadDir() + "/update.txt") << DownloadDir() + "/p.zip";
        }
    }
    // The hook captures this fixture, so it must be gone before the fixture is destroyed.
    void TearDown() override { platform::SetSystemMessageBoxHook(nullptr); }

    std::vector<std::wstring> m_boxes;
};

TEST_P(UpgradeDlgTest, CannotBeClosedAndReportsTheFailure)
{
    CUpgradeDlg dialog;
    // Connected before the dialog is shown, so that an early finish would be counted too.
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();

    EXPECT_EQ(dialog.windowTitle().toStdWString(), L"VelorQuillet浏览器升级程序");
    auto* text = dialog.findChild<QLabel*>(QStringLiteral("static_text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().toStdWString(), L"VelorQuillet浏览器升级程序正在升级，请稍候......");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowSystemMenuHint);

    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Return);
    QTest::keyClick(&dialog, Qt::Key_Enter);
    QTest::keyClick(&dialog, Qt::Key_F4, Qt::AltModifier);
    EXPECT_FALSE(dialog.close()); // what Alt+F4 and the window menu's Close ask for
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(m_boxes.empty()) << "the installation runs only after half a second";

    // Waiting runs the event loop, which lets the delayed installation start; it gives up after 10
    // seconds.
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(dialog.isVisible());
    // Comparing the whole list also rejects a second box.
    EXPECT_EQ(m_boxes, std::vector<std::wstring>{GetParam().message});
    struct stat info;
    // In the case without a package the file never existed; with a damaged one, the dialog must
    // have removed it despite the failure.
    EXPECT_NE(stat((DownloadDir() + "/update.txt").c_str(), &info), 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, UpgradeDlgTest,
                         ::testing::Values(SDialogCase{"StartedByHand", nullptr, L"update.txt文件不存在"},
                                           SDialogCase{"DamagedPackage", "not a zip archive", L"解压文件失败"}),
                         [](const ::testing::TestParamInfo<SDialogCase>& info) {
                             // The text becomes part of the test's name, so it must be unique and
                             // consist of letters, digits or underscores.
                             return std::string(info.param.what);
                         });

} // namespace

int main(int argc, char** argv)
{
    TempDir home;
    g_home = &home;
    setenv("HOME", home.Path().c_str(), 1);
    // Without this variable the configuration folder falls back to .config below the new HOME, so
    // the caller's own settings stay out of the run.
    unsetenv("XDG_CONFIG_HOME");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
