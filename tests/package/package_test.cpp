// The Debian package of this build: what it holds, its launcher and icons, the three validators, and the
// two other ways to the same files (cmake --install and the per-user install script).

#include "tests/e2e/programrun.h"
#include "tests/package/packagefiles.h"
#include "tests/support/peerprocess.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kId = VL_DESKTOP_ID;
// Used both for the expected file list and for the image checks, so a new size in the package must
// be added here.
const std::vector<int> kIconSizes = {16, 22, 24, 32, 48, 64, 128, 256, 512};

std::string Icon(int size)
{
    // Icon(48) gives "usr/share/icons/hicolor/48x48/apps/<id>.png", the folder layout that icon
    // theme lookup expects.
    return "usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/" + kId + ".png";
}

// Every file and link the package (or a tree) holds, as paths without the leading "./" or "/".
std::set<std::string> ExpectedFiles()
{
    // Eleven fixed paths and nine icons make twenty entries. The tests compare this set for
    // equality, so a file too many fails just like a missing one.
    std::set<std::string> files = {"opt/vlbrowser/vlBrowser",
                                   "opt/vlbrowser/upgrade",
                                   "opt/vlbrowser/package-managed",
                                   "usr/bin/vlbrowser",
                                   "usr/share/applications/" + kId + ".desktop",
                                   "usr/share/metainfo/" + kId + ".metainfo.xml",
                                   "usr/share/man/man1/vlbrowser.1.gz",
                                   "usr/share/doc/vlbrowser/copyright",
                                   "usr/share/doc/vlbrowser/changelog.gz",
                                   "usr/share/doc/vlbrowser/examples/app.ini",
                                   "usr/share/lintian/overrides/vlbrowser"};
    for (const int size : kIconSizes)
        files.insert(Icon(size));
    return files;
}

std::set<std::string> FilesOfTree(const std::string& root)
{
    // The && keeps find from listing the current folder when root cannot be entered. Everything
    // but folders is listed, so links count as entries and empty folders do not.
    const SCommandResult found = RunCommand("cd " + ShellQuoted(root) + " && find . ! -type d");
    std::set<std::string> files;
    std::istringstream lines(found.output);
    // "./usr/bin/vlbrowser" becomes "usr/bin/vlbrowser"; lines without the "./", such as an error
    // text, are dropped.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("./", 0) == 0)
            files.insert(line.substr(2));
    return files;
}

std::string LinkTarget(const std::string& path)
{
    char target[4096];
    // readlink adds no closing zero, so the text is cut to the length it returns. On failure, also
    // for a path that is not a link, that is -1 and the result is empty. The target is not
    // followed, so an absolute "/opt/..." can be checked although the tree lies under a temporary
    // root.
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// The package is unpacked once for the whole suite and its tree shared, so tests may read it but
// must not change it; the two install tests work in folders of their own.
class PackageTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_package = new std::string(BuiltPackage());
        s_root = new TempDir();
        // Without a package there is nothing to unpack. SetUp then reports it for each test, and
        // its fatal failure keeps the test body from running.
        if (!s_package->empty())
            RunCommand("dpkg-deb -x " + ShellQuoted(*s_package) + " " + ShellQuoted(s_root->Path()));
    }
    static void TearDownTestSuite()
    {
        delete s_root;
        delete s_package;
    }
    void SetUp() override { ASSERT_FALSE(s_package->empty()) << "no package in " VL_PACKAGE_DIR; }

    static std::string Unpacked(const std::string& path) { return s_root->File(path); }

    static std::string* s_package;
    static TempDir* s_root;
};

std::string* PackageTest::s_package = nullptr;
TempDir* PackageTest::s_root = nullptr;

TEST_F(PackageTest, HoldsBothProgramsSideBySideTheCommandAndTheDesktopFiles)
{
    EXPECT_EQ(ExpectedFiles(), FilesOfTree(s_root->Path()));
    EXPECT_EQ("/opt/vlbrowser/vlBrowser", LinkTarget(Unpacked("usr/bin/vlbrowser")));
    for (const char* program : {"opt/vlbrowser/vlBrowser", "opt/vlbrowser/upgrade"}) {
        SCOPED_TRACE(program);
        struct stat info;
        ASSERT_EQ(0, stat(Unpacked(program).c_str(), &info));
        // The mask 07777 takes in the setuid, setgid and sticky bits, so a program carrying one of
        // them fails as well.
        EXPECT_EQ(0755u, info.st_mode & 07777);
        // The file command says "not stripped" of a program that still has its symbol table.
        EXPECT_EQ(RunCommand("file -b " + ShellQuoted(Unpacked(program))).output.find("not stripped"),
                  std::string::npos);
    }
    // Every entry root's, folders 0755: nothing an agent may change in a system install.
    const SCommandResult listing = RunCommand("dpkg-deb -c " + ShellQuoted(*s_package));
    // Each line is laid out like tar's verbose listing, with the mode first and then the owner, as
    // in "drwxr-xr-x root/root"; a leading "d" marks a folder.
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
        if (line[0] == 'd') {
            EXPECT_EQ(0u, line.rfind("drwxr-xr-x", 0)) << line;
        }
    }
}

TEST_F(PackageTest, ControlFieldsNameTheVersionAndTheComputedDependencies)
{
    const auto field = [](const std::string& name) {
        // Only line ends at the very end are removed. Those inside stay, and the check for an
        // extended description relies on that: a Description of one line has none left.
        std::string value = RunCommand("dpkg-deb -f " + ShellQuoted(*s_package) + " " + name).output;
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    };
    EXPECT_EQ("vlbrowser", field("Package"));
    EXPECT_EQ(VL_PACKAGE_VERSION, field("Version"));
    // The dependencies are searched as plain text, so the blank after "libqt6webenginecore6 "
    // matters: without it "libqt6webenginecore6-bin" alone would satisfy both entries.
    const std::string depends = field("Depends");
    // From the programs' own libraries, and the engine's helper that no binary links.
    for (const char* package : {"libc6", "libqt6webenginecore6 ", "libqt6widgets6", "libcurl4", "libsqlite3-0",
                                "libzip4", "libqt6webenginecore6-bin"})
        EXPECT_NE(depends.find(package), std::string::npos) << package << " missing from: " << depends;
    EXPECT_NE(field("Description").find('\n'), std::string::npos) << "no extended description";
}

// One version, the project's: the program says it, the package, its changelog, its manual page and its
// AppStream release carry it, and no source of the programs writes it down a second time.
TEST_F(PackageTest, ProgramPackageAndMetadataCarryTheProjectsOneVersion)
{
    const std::string version = VL_PACKAGE_VERSION;
    // Runs the unpacked program itself. The whole output is compared, so any further line fails
    // the test.
    EXPECT_EQ("vlBrowser " + version + "\n",
              RunCommand(ShellQuoted(Unpacked("opt/vlbrowser/vlBrowser")) + " --version").output);
    EXPECT_EQ(version + "\n", RunCommand("dpkg-deb -f " + ShellQuoted(*s_package) + " Version").output);
    // Position 0 means that the changelog starts with this version, so an entry further down is
    // not enough.
    EXPECT_EQ(0u, RunCommand("zcat " + ShellQuoted(Unpacked("usr/share/doc/vlbrowser/changelog.gz")))
                      .output.rfind("vlbrowser (" + version + ") ", 0));
    EXPECT_NE(RunCommand("zcat " + ShellQuoted(Unpacked("usr/share/man/man1/vlbrowser.1.gz")))
                  .output.find("\"vlBrowser " + version + "\""),
              std::string::npos);
    EXPECT_NE(
        FileText(Unpacked("usr/share/metainfo/" + kId + ".metainfo.xml")).find("<release version=\"" + version + "\""),
        std::string::npos);
    // -F takes the dots of the version literally; as a pattern, each would match any character.
    const SCommandResult copies = RunCommand("cd " VL_SOURCE_DIR " && grep -rnF " + ShellQuoted(version) +
                                             " base platform storage net callcenter browser ui app upgrade "
                                             "packaging skin");
    // grep ends with 1 when it finds nothing, 0 when it finds a copy and 2 on an error, so a
    // folder missing from the list fails here too instead of passing as no match.
    EXPECT_EQ(1, copies.status) << "the version written down again:\n" << copies.output;
}

TEST_F(PackageTest, LauncherNamesTheCommandTheIconAndTheProgramsWindowClass)
{
    const std::string desktop = FileText(Unpacked("usr/share/applications/" + kId + ".desktop"));
    EXPECT_EQ("Application", DesktopEntryValue(desktop, "Type"));
    EXPECT_EQ("vlBrowser", DesktopEntryValue(desktop, "Name"));
    EXPECT_EQ("VelorQuillet浏览器", DesktopEntryValue(desktop, "Name[zh_CN]"));
    EXPECT_FALSE(DesktopEntryValue(desktop, "Comment").empty());
    EXPECT_EQ("Network;Telephony;", DesktopEntryValue(desktop, "Categories"));
    // The launcher names the command without a folder, so it is found through PATH by the link in
    // usr/bin.
    EXPECT_EQ("vlbrowser %u", DesktopEntryValue(desktop, "Exec"));
    // It opens the links other programs dial with.
    EXPECT_EQ("x-scheme-handler/tel;x-scheme-handler/callto;x-scheme-handler/sip;",
              DesktopEntryValue(desktop, "MimeType"));
    // A bare name without folder or extension, which the desktop looks up among the theme icons
    // that Icon() lists.
    EXPECT_EQ(kId, DesktopEntryValue(desktop, "Icon"));
    // The window class is plain ASCII; the package road sees the running program's windows carry it.
    const std::string windowClass = DesktopEntryValue(desktop, "StartupWMClass");
    EXPECT_EQ(VL_WINDOW_CLASS, windowClass);
    // The range leaves out blanks, control characters and DEL. Bytes of a UTF-8 character fail it
    // whether char is signed, when they are negative, or unsigned, when they are above 0x7F.
    for (const char c : windowClass)
        EXPECT_TRUE(c > 0x20 && c < 0x7F) << windowClass;
}

TEST_F(PackageTest, IconsAreTheProgramsOwnIconAtEveryThemeSize)
{
    const QImage own(QStringLiteral(VL_SOURCE_DIR "/skin/icon/vlbrowser.png"));
    ASSERT_FALSE(own.isNull());
    for (const int size : kIconSizes) {
        SCOPED_TRACE(size);
        const QImage icon(QString::fromStdString(Unpacked(Icon(size))));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(QSize(size, size), icon.size());
        EXPECT_TRUE(icon.hasAlphaChannel());
        // Transparent corners around an opaque middle: the rounded tile of the program's icon.
        EXPECT_EQ(0, qAlpha(icon.pixel(0, 0)));
        // The point lies in the middle of the width and an eighth down, (8, 2) at 16 pixels and
        // (256, 64) at 512, so it also shows that the tile reaches close to the top edge.
        EXPECT_EQ(255, qAlpha(icon.pixel(size / 2, size / 8)));
    }
    const QImage icon128(QString::fromStdString(Unpacked(Icon(128))));
    // Both images are brought to one pixel format first, so that the comparison is about the
    // pixels and not about how each file stores them.
    EXPECT_EQ(own.convertToFormat(QImage::Format_ARGB32), icon128.convertToFormat(QImage::Format_ARGB32))
        << "the 128-pixel theme icon differs from the program's own icon";
}

// The validators' whole outputs go into the test's output, so that CI's log shows them.
void ExpectNoErrors(const std::string& what, const SCommandResult& result, const std::string& errorPrefix)
{
    // Both the exit status and the error lines count, since the prefix alone would miss a
    // validator that could not run. Warnings are printed but do not fail the test unless they
    // change the exit status.
    std::cout << "---- " << what << " (exit " << result.status << ")\n" << result.output << std::endl;
    EXPECT_EQ(0, result.status) << what << "\n" << result.output;
    EXPECT_TRUE(LinesStartingWith(result.output, errorPrefix).empty()) << what << "\n" << result.output;
}

TEST_F(PackageTest, DesktopFileAppStreamMetadataAndPackagePassTheirValidators)
{
    ExpectNoErrors(
        "desktop-file-validate",
        RunCommand("desktop-file-validate " + ShellQuoted(Unpacked("usr/share/applications/" + kId + ".desktop"))),
        "error");
    ExpectNoErrors("appstreamcli validate --no-net",
                   RunCommand("appstreamcli validate --no-net --explain " +
                              ShellQuoted(Unpacked("usr/share/metainfo/" + kId + ".metainfo.xml"))),
                   "E:");
    // --allow-root lets lintian run where the tests are run as root, as is common in containers.
    ExpectNoErrors("lintian", RunCommand("lintian --allow-root --info " + ShellQuoted(*s_package)), "E:");
}

TEST_F(PackageTest, CmakeInstallPutsTheSameFilesInTheSameLayout)
{
    TempDir destination;
    // DESTDIR is put in front of absolute destinations too, so the files for /opt land under the
    // temporary folder and not in the system, although the prefix is /usr.
    const SCommandResult install = RunCommand("DESTDIR=" + ShellQuoted(destination.Path()) +
                                              " " CMAKE_COMMAND " --install " VL_BUILD_DIR " --prefix /usr --strip");
    ASSERT_EQ(0, install.status) << install.output;
    EXPECT_EQ(ExpectedFiles(), FilesOfTree(destination.Path()));
    EXPECT_EQ("/opt/vlbrowser/vlBrowser", LinkTarget(destination.File("usr/bin/vlbrowser")));
    for (const std::string& file : ExpectedFiles())
        if (file.rfind("usr/share/", 0) == 0) {
            // Contents are compared for usr/share alone; the programs under opt are checked by
            // name, and the command by its link target.
            EXPECT_EQ(FileText(Unpacked(file)), FileText(destination.File(file))) << file;
        }
}

TEST_F(PackageTest, PerUserInstallUnpacksThePackageUnderTheHomeWithALauncherForThatCopy)
{
    // A home whose path the launcher's command line must quote and escape.
    TempDir base;
    const std::string home = base.File("agent $home 100%");
    ASSERT_EQ(0, mkdir(home.c_str(), 0700));
    // These assignments stand before the command and hold for it alone. Both are needed: a data
    // folder set in the test's own environment could otherwise take the files out of this home.
    const std::string environment = "HOME=" + ShellQuoted(home) + " XDG_DATA_HOME= ";
    const std::string install = environment + VL_SOURCE_DIR "/tools/install-user.sh " + ShellQuoted(*s_package);
    const SCommandResult installed = RunCommand(install);
    ASSERT_EQ(0, installed.status) << installed.output;

    const std::string opt = home + "/.local/opt/vlbrowser";
    // The packaged paths are moved under .local: "opt/vlbrowser/upgrade" becomes
    // ".local/opt/vlbrowser/upgrade", and "usr/share/metainfo/x" becomes
    // ".local/share/metainfo/x", where 10 is the length of "usr/share/". The manual page, the
    // documents and the lintian overrides match no branch and must not be installed.
    std::set<std::string> expected = {".local/bin/vlbrowser"};
    for (const std::string& file : ExpectedFiles()) {
        // The system package's mark stays behind: this folder is the agent's, and takes the upgrades.
        if (file == "opt/vlbrowser/package-managed")
            continue;
        if (file.rfind("opt/vlbrowser/", 0) == 0)
            expected.insert(".local/" + file);
        else if (file.rfind("usr/share/icons/", 0) == 0 || file.rfind("usr/share/applications/", 0) == 0 ||
                 file.rfind("usr/share/metainfo/", 0) == 0)
            expected.insert(".local/share/" + file.substr(10));
    }
    EXPECT_EQ(expected, FilesOfTree(home));
    EXPECT_EQ(FileText(Unpacked("opt/vlbrowser/vlBrowser")), FileText(opt + "/vlBrowser"));
    EXPECT_EQ(opt + "/vlBrowser", LinkTarget(home + "/.local/bin/vlbrowser"));
    EXPECT_EQ(0, access(opt.c_str(), W_OK)) << "the agent's own folder takes the upgrades";

    const std::string launcher = home + "/.local/share/applications/" + kId + ".desktop";
    // The entry is compared in its raw form, which is undone in two steps. The file holds two
    // backslashes before the dollar sign: the entry's text rule makes them one, and the quoting
    // rule then reads that one and the dollar as a plain dollar. "%%" stands for one percent sign,
    // and %u stays outside the quotes so that it is still replaced by the link.
    EXPECT_EQ("\"" + base.Path() + "/agent \\\\$home 100%%/.local/opt/vlbrowser/vlBrowser\" %u",
              DesktopEntryValue(FileText(launcher), "Exec"));
    ExpectNoErrors("desktop-file-validate (per-user)", RunCommand("desktop-file-validate " + ShellQuoted(launcher)),
                   "error");

    // Installing again over the first install, then removing it, leaves nothing behind but the folders.
    ASSERT_EQ(0, RunCommand(install).status);
    // The second install must give the same set, with no backup or second copy beside the first.
    EXPECT_EQ(expected, FilesOfTree(home));
    ASSERT_EQ(0, RunCommand(environment + VL_SOURCE_DIR "/tools/install-user.sh --remove").status);
    EXPECT_EQ(std::set<std::string>(), FilesOfTree(home));
}

} // namespace

int main(int argc, char** argv)
{
    // Created before GoogleTest reads the arguments, so Qt takes its own options, such as
    // -platform, out of argc and argv first.
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
