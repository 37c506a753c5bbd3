/*
 * Runs InstallPackage on real files in temporary folders and checks the program folder, the
 * message and the browser that is started afterwards. A test fills the staging folder and packs
 * it, or writes an archive directly; then the package's path goes into update.txt and the
 * installation runs. The started browser is a script that is seen only through the ran.txt it
 * writes, so a test has to wait for that file before it looks at the result. Packages that must be
 * refused share one parameterized test, which compares the folder with its state before.
 */
#include "upgrade/packageinstaller.h"

#include "base/fileutil.h"
#include "base/oplog.h"
#include "base/textconv.h"
#include "base/timing.h"
#include "platform/filesystem.h"
#include "tests/support/peerprocess.h"
#include "tests/support/widetext.h"
#include "tests/upgrade/packagefiles.h"
#include "upgrade/zipextract.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A fatal assertion returns only from this helper: after a failed command the calling test is
// marked as failed but goes on with its next line.
void Shell(const std::string& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// ASSERT_TRUE needs a function that returns void, and this wrapper provides one around WriteZip's
// result. As with Shell, the caller continues after a failure.
void WriteZipOrFail(const std::string& path, const std::vector<SZipEntry>& entries)
{
    ASSERT_TRUE(WriteZip(path, entries)) << path;
}

// A program folder holding the previous version and a data folder with its download folder.
class InstallTest : public ::testing::Test
{
public:
    // Public, like the two methods that hand a package off, because the failure cases prepare
    // their packages in lambdas outside the class.
    const std::string& Staging() const { return m_staging; }

    // Packs the staging folder with the zip tool (symbolic links stored as links) and hands it off.
    void PackStaging()
    {
        // Changing into the folder first makes the entry names relative to it, such as
        // lib/old.txt. zip updates an archive that already exists, so entries of an earlier
        // package would stay if one were still there.
        Shell("cd '" + m_staging + "' && zip -q -r -y '" + m_package + "' .");
        HandOff(m_package);
    }
    // Writes only the path and does not look whether a package is there; the case of a missing
    // package depends on this.
    void HandOff(const std::string& package) { PutFile(m_handOff, package); }

protected:
    void SetUp() override
    {
        // Neither the zip tool nor libzip makes the folder an archive goes into, so the download
        // folder has to exist before a package is written.
        MakeFolders(m_download);
        MakeFolders(m_staging);
        PutFile(m_program + "/vlBrowser", BrowserScript("old"), 0755);
    }

    bool Install(std::wstring& message) { return InstallPackage(W(m_program + "/"), W(m_data + "/"), message); }

    // The restarted browser writes ran.txt beside itself; waits for it with a generous bound.
    std::string WaitForBrowserRun()
    {
        const std::string marker = m_program + "/ran.txt";
        // The shell creates ran.txt before echo fills it, so the loop looks for the closing
        // newline, not just for the file. After 1000 rounds of 10 ms, about ten seconds, whatever
        // is there is returned and the caller's comparison fails. The file is left in place, so a
        // test that installs several times must delete it in between.
        for (int i = 0; i < 1000 && Content(marker).find('\n') == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Content(marker);
    }

    // Neither aside files nor the installation's work folder are left.
    void ExpectNoAsideFiles()
    {
        for (const std::string& file : FilesBelow(m_program))
            EXPECT_EQ(file.find("[tmpfile]"), std::string::npos) << file;
        // Checked separately, because the list above holds files only and an empty work folder
        // would not show up in it.
        EXPECT_FALSE(Exists(m_temp));
    }

    // The order of these members matters: each path is built from ones declared above it, and
    // m_root, being first, is also destroyed last.
    TempDir m_root;
    std::string m_program = m_root.File("opt/vl");
    std::string m_data = m_root.File("home/Documents/vlBrowser");
    std::string m_download = m_data + "/download";
    std::string m_handOff = m_download + "/update.txt";
    std::string m_temp = m_program + "/.install"; // the installation's work folder
    std::string m_package = m_download + "/vlBrowser-1.0.5.zip";
    std::string m_staging = m_root.File("staging");
};

TEST_F(InstallTest, FullPackageReplacesFilesKeepsDatabasesAndStartsTheNewBrowser)
{
    PutFile(m_program + "/upgrade", "old updater", 0755);
    // Both the program folder and the package hold a main.db, with different contents, so the
    // check below can tell which of the two is there afterwards.
    PutFile(m_program + "/main.db", "installed database");
    // The package has no such file. It must survive, since an installation replaces and adds files
    // but does not clear out the rest.
    PutFile(m_program + "/lib/old.txt", "kept");
    // A leftover in the form of an aside name: the file's own name, the marker and 32 hexadecimal
    // digits. ExpectNoAsideFiles only passes if this installation removes it too.
    PutFile(m_program + "/lib/plugin.so.[tmpfile].0123456789ABCDEF0123456789ABCDEF", "left by an earlier upgrade");

    PutFile(m_staging + "/vlBrowser", BrowserScript("new"), 0755);
    PutFile(m_staging + "/upgrade", "new updater", 0755);
    PutFile(m_staging + "/main.db", "database of the package");
    // Nothing of this name is installed, so its absence afterwards shows that a database is
    // skipped even when it would overwrite nothing.
    PutFile(m_staging + "/cache/new.db", "never installed");
    PutFile(m_staging + "/Thumbs.db", "thumbnails");
    PutFile(m_staging + "/lib/Thumbs.db", "thumbnails");
    // The folder lib exists already but deep and er do not, so they have to be made on the way.
    PutFile(m_staging + "/lib/deep/er/nested.txt", "nested");
    PutFile(m_staging + "/empty.txt", "");
    PackStaging();

    std::wstring message;
    ASSERT_TRUE(Install(message)) << Utf8FromWide(message);

    EXPECT_EQ(WaitForBrowserRun(), "new\n");
    EXPECT_EQ(Content(m_program + "/upgrade"), "new updater");
    EXPECT_EQ(Mode(m_program + "/vlBrowser"), 0755u);
    EXPECT_EQ(Content(m_program + "/main.db"), "installed database");
    EXPECT_EQ(Content(m_program + "/lib/deep/er/nested.txt"), "nested");
    // Content gives an empty text for a missing file as well, so only this check shows that the
    // empty file was really created.
    EXPECT_TRUE(Exists(m_program + "/empty.txt"));
    EXPECT_EQ(Content(m_program + "/empty.txt"), "");
    EXPECT_EQ(Content(m_program + "/lib/old.txt"), "kept");
    EXPECT_FALSE(Exists(m_program + "/cache/new.db"));
    EXPECT_FALSE(Exists(m_program + "/Thumbs.db"));
    EXPECT_FALSE(Exists(m_program + "/lib/Thumbs.db"));
    ExpectNoAsideFiles();
    EXPECT_FALSE(Exists(m_handOff));
    EXPECT_FALSE(Exists(m_package));
    EXPECT_FALSE(Exists(m_temp));
}

// The running browser is a copy of a real binary because Linux normally refuses to open a running
// executable for writing. Writing new content into the installed file would therefore fail, while
// giving its name to another file works. A running script would not show this, as the executable
// in use would then be the shell.
TEST_F(InstallTest, RunningBrowserIsReplacedAndTheNewOneStarts)
{
    // The installed browser is a running program while its file is replaced.
    Shell("cp /bin/sleep '" + m_program + "/vlBrowser'");
    const std::string old = m_program + "/vlBrowser";
    // Sleeps for 60 seconds, so that the program is still running when the installation has
    // finished.
    char* const argv[] = {const_cast<char*>(old.c_str()), const_cast<char*>("60"), nullptr};
    pid_t running = -1;
    ASSERT_EQ(posix_spawn(&running, old.c_str(), nullptr, nullptr, argv, environ), 0);
    PutFile(m_staging + "/vlBrowser", BrowserScript("new"), 0755);
    PackStaging();

    std::wstring message;
    const bool installed = Install(message);
    // Signal 0 only asks whether the process exists, and that also holds for one that has ended
    // but was not waited for. waitpid returning 0 under WNOHANG is what shows that it is still
    // running.
    const bool stillRunning = kill(running, 0) == 0 && waitpid(running, nullptr, WNOHANG) == 0;
    // Ended and waited for before the assertion on the result, so that a failed installation does
    // not leave the process behind.
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);

    ASSERT_TRUE(installed) << Utf8FromWide(message);
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(WaitForBrowserRun(), "new\n");
    ExpectNoAsideFiles();
}

// The lines the installation writes into the operations log while it lives.
class OpLogLines
{
public:
    // The writer keeps a pointer to this object, which must therefore stay where it is until the
    // destructor takes the writer out again. That is why copying is ruled out.
    OpLogLines()
    {
        SetOpLogWriter([this](const std::string&, const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines += line;
        });
    }
    ~OpLogLines() { SetOpLogWriter(nullptr); }
    OpLogLines(const OpLogLines&) = delete;
    OpLogLines& operator=(const OpLogLines&) = delete;

    bool Has(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines.find(text) != std::string::npos;
    }

private:
    // A test may run the installation on another thread and poll Has meanwhile, so both sides take
    // this lock. It is mutable because Has is const.
    mutable std::mutex m_mutex;
    std::string m_lines;
};

// Waits for done() with a generous bound; the bound only stops a fault from hanging the test.
bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asked once more after the loop, so done() runs again right after it has returned true. It
    // should be a plain check that stays true, without side effects.
    return done();
}

// The browser that handed off is of a version from before the ending answer and still ends when the
// installation is done: it holds the one-copy lock and answers a later start by closing the connection,
// which sends that start away. The real browser cannot play such an older version, so a peer holds the
// lock as it did; the installed browser is a stand-in that notes whether the lock was free when it ran.
class EndingOldCopyTest : public InstallTest
{
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        // flock -n gives up at once instead of waiting, so the script records the state of the
        // lock at the moment it runs: free when it could take the lock, held when it could not.
        const std::string script = "#!/bin/sh\nif flock -n '" + m_data + "/vlBrowser.lock' true; then echo free; " +
                                   "else echo held; fi > \"$(dirname \"$0\")/ran.txt\"\n";
        PutFile(m_staging + "/vlBrowser", script, 0755);
        PackStaging();
    }

    std::string Ran() const { return m_program + "/ran.txt"; }
};

TEST_F(EndingOldCopyTest, NewBrowserStartsOnlyOnceTheOldOneHasLetGoOfTheLock)
{
    PeerProcess oldCopy(PeerScript("old_copy_peer.py"), {m_data + "/"});
    ASSERT_TRUE(oldCopy.Ready());
    OpLogLines log;
    std::wstring message;
    // The installation waits for the old copy, so it needs a thread of its own while this one
    // watches. The message may be read only after get() has returned. If an assertion leaves the
    // test early, the future's destructor waits for the installation, and the message, the log and
    // the peer, declared before it, are still alive then.
    std::future<bool> installed = std::async(std::launch::async, [&]() { return Install(message); });

    // Installed, and either waiting for the old copy or (the fault) already starting the new one beside it.
    ASSERT_TRUE(WaitFor([&]() { return log.Has("still holds its one-copy lock") || Exists(Ran()); }));
    // The files must be in place while the lock is still held: the old copy delays only the start
    // of the new browser, not the installation itself.
    EXPECT_TRUE(log.Has("installed "));
    EXPECT_FALSE(Exists(Ran())) << "the new browser was started while the old one held the lock";
    // From here on ran.txt may appear, so the check that nothing was started has to come before
    // this line.
    oldCopy.Stop();

    ASSERT_TRUE(installed.get()) << Utf8FromWide(message);
    EXPECT_EQ(WaitForBrowserRun(), "free\n");
    // These words belong to the log line written when the wait runs out, as the next test shows.
    // Without them, the start came from the released lock and not from the time limit.
    EXPECT_FALSE(log.Has("all the same"));
}

TEST_F(EndingOldCopyTest, NewBrowserStartsAtTheBoundWhenTheOldOneKeepsTheLock)
{
    timing::SPeriods periods;
    // The peer keeps the lock until Install has returned, so the wait can only end at this bound.
    // 50 ms keeps the test short, and the expected log line below repeats the number.
    periods.endingCopyBound = std::chrono::milliseconds(50);
    timing::CTestTimings timings(periods);
    PeerProcess oldCopy(PeerScript("old_copy_peer.py"), {m_data + "/"});
    ASSERT_TRUE(oldCopy.Ready());
    OpLogLines log;

    std::wstring message;
    ASSERT_TRUE(Install(message)) << Utf8FromWide(message);
    // The script found the lock taken, which proves that the browser was started beside the old
    // copy and not after its end.
    EXPECT_EQ(WaitForBrowserRun(), "held\n");
    EXPECT_TRUE(log.Has("still held its one-copy lock after 50 ms: the new one starts all the same"));
}

TEST_F(InstallTest, PackageThatOnlyAddsFilesMovesNothingAside)
{
    // The inode tells whether the name still refers to the same file. Comparing content would not
    // notice if the browser had been replaced by an identical copy.
    const ino_t browser = Inode(m_program + "/vlBrowser");
    // The entry for the folder plugins follows a file inside it, so the folder may already exist
    // when its own entry is reached. That must not count as an error.
    WriteZipOrFail(m_package, {{"plugins/extra.txt", "extra"},
                               {"plugins/", "", 040755},
                               {"tools/helper", "#!/bin/sh\n", 0104755}, // set-user-id is never installed
                               {"readme.txt", "read me"}});
    HandOff(m_package);

    std::wstring message;
    ASSERT_TRUE(Install(message)) << Utf8FromWide(message);

    // The package carries no browser, yet a successful installation still starts the installed
    // one, which here is the old script.
    EXPECT_EQ(WaitForBrowserRun(), "old\n");
    EXPECT_EQ(Inode(m_program + "/vlBrowser"), browser);
    EXPECT_EQ(Content(m_program + "/plugins/extra.txt"), "extra");
    EXPECT_EQ(Content(m_program + "/readme.txt"), "read me");
    // Mode keeps the set-id bits: an entry installed with all the permission bits of 0104755 would
    // read 04755, so 0755 shows that only the set-user-id bit was dropped.
    EXPECT_EQ(Mode(m_program + "/tools/helper"), 0755u);
    // ran.txt belongs in this list because the wait above has made sure it was written. The folder
    // plugins appears only through its file.
    EXPECT_EQ(FilesBelow(m_program),
              (std::vector<std::string>{"plugins/extra.txt", "ran.txt", "readme.txt", "tools/helper", "vlBrowser"}));
    EXPECT_FALSE(Exists(m_temp));
}

// Entries without a mode of their own take the mode of the file they replace; the two programs are
// always installed 0755, so the restart after the upgrade works; no installed file lets group or others
// write, nor carries a set-id bit, whatever the package or the replaced file says.
TEST_F(InstallTest, InstalledModesComeFromThePackageOrTheReplacedFile)
{
    // This bit lies above the file type and permission bits of a mode, so it cannot be mistaken
    // for a real mode in the table.
    constexpr unsigned kLink = 01000000;
    const struct
    {
        const char* row;
        int package; // which of the two installations carries the entry
        std::string name;
        unsigned installedMode; // 0: nothing installed under that name before; kLink: a symbolic link
        bool madeOnWindows;
        unsigned entryMode; // Unix entries only
        // The full permission bits, compared exactly. For example 0666 without the write bits of
        // group and others is 0644, and 02775 without the set-group-id bit and the group's write
        // bit is 0755.
        unsigned expected;
    } cases[] = {
        {"Windows entry of the browser over one of 0750: 0755", 1, "vlBrowser", 0750, true, 0, 0755},
        {"Windows entry of the updater, new: executable", 1, "upgrade", 0, true, 0, 0755},
        {"Windows entry of a helper keeps the replaced helper's mode", 1, "tools/helper.sh", 0750, true, 0, 0750},
        {"Windows entry of a plain file keeps the replaced file's mode", 1, "data/config.txt", 0640, true, 0, 0640},
        {"Windows entry of a new plain file: 0644", 1, "data/new.txt", 0, true, 0, 0644},
        {"Unix entry keeps its own mode over the replaced file's", 1, "data/own.txt", 0755, false, 0100600, 0600},
        {"Windows entry over a file others may write: their write bits go", 1, "data/shared.txt", 0666, true, 0, 0644},
        {"Windows entry over a set-group-id helper: the bit goes", 1, "tools/setgid", 02775, true, 0, 0755},
        {"Unix entry writable by everyone: 0755", 1, "tools/open", 0, false, 0100777, 0755},
        {"Unix entry of a plain file writable by its group: 0644", 1, "data/group.txt", 0, false, 0100664, 0644},
        {"Unix entry of the browser without execute bits is made executable", 2, "vlBrowser", 0750, false, 0100644,
         0755},
        {"Unix entry of the browser writable by everyone: 0755", 3, "vlBrowser", 0755, false, 0100777, 0755},
        {"Unix entry of the updater, set-user-id and writable by everyone: 0755", 3, "upgrade", 0755, false, 0106777,
         0755},
        {"Windows entry of the updater over one that lost its execute bits", 2, "upgrade", 0600, true, 0, 0755},
        {"Windows entry over a symbolic link: 0644, not the link's own 0777", 2, "lib/plugin.so", kLink, true, 0, 0644},
    };
    // The packages go into the same program folder one after another, since vlBrowser and upgrade
    // appear in several rows with different modes. Before each installation the rows of that
    // package lay out their replaced files anew.
    for (const int package : {1, 2, 3}) {
        SCOPED_TRACE(package);
        std::vector<SZipEntry> entries;
        for (const auto& c : cases) {
            if (c.package != package)
                continue;
            // Gives the link a target beside it: lib/plugin.so becomes a link to plugin.so.1 in
            // the same folder. For a name without a slash, rfind gives npos, and adding 1 wraps to
            // 0, so the whole name would be used.
            if (c.installedMode == kLink) {
                PutFile(m_program + "/" + c.name + ".1", "installed " + c.name, 0644);
                ASSERT_EQ(
                    symlink((c.name.substr(c.name.rfind('/') + 1) + ".1").c_str(), (m_program + "/" + c.name).c_str()),
                    0);
            } else if (c.installedMode != 0) {
                // PutFile sets the mode with chmod after writing, so that values such as 0666 and
                // 02775 arrive in full, whatever the umask is.
                PutFile(m_program + "/" + c.name, "installed " + c.name, c.installedMode);
            }
            // Each package's browser writes its own number, new1 to new3, so the run seen later
            // can be matched to the installation that started it.
            SZipEntry entry{c.name, c.name == "vlBrowser" ? BrowserScript("new" + std::to_string(package)) : "new"};
            entry.madeOnWindows = c.madeOnWindows;
            // A Windows entry leaves unixMode at its default, which WriteZip does not record for
            // such entries.
            if (!c.madeOnWindows)
                entry.unixMode = c.entryMode;
            entries.push_back(entry);
        }
        ::unlink((m_program + "/ran.txt").c_str());
        // By now the ran.txt of the previous round has been deleted. Otherwise the wait below
        // would return at once with the previous package's number.
        WriteZipOrFail(m_package, entries);
        HandOff(m_package);

        std::wstring message;
        ASSERT_TRUE(Install(message)) << Utf8FromWide(message);
        for (const auto& c : cases) {
            if (c.package == package) {
                // Mode does not follow links. A symbolic link still in place would read 0777, so
                // 0644 in the last row also shows that a plain file has taken its place.
                EXPECT_EQ(Mode(m_program + "/" + c.name), c.expected) << c.row;
            }
        }
        // Waiting in each round also lets the script finish before the next round deletes ran.txt
        // and writes over vlBrowser.
        EXPECT_EQ(WaitForBrowserRun(), "new" + std::to_string(package) + "\n");
        ExpectNoAsideFiles();
    }
}

// Each row leaves the installed program untouched and is reported with its message.
struct SFailureCase
{
    // Doubles as the name of the test, so it may hold only letters, digits and underscores, and no
    // two cases may share it.
    const char* what;
    // Runs after SetUp and leaves the package and the hand-off as the case needs them. The second
    // argument is the path in the download folder where the package belongs.
    std::function<void(InstallTest&, const std::string& package)> prepare;
    // Compared as a whole with the message of the installation, not just searched for in it.
    std::string message;
    bool partlyUnpacked = false; // damaged data is only found while its entry is written
};

class InstallFailureTest : public InstallTest, public ::testing::WithParamInterface<SFailureCase>
{
};

TEST_P(InstallFailureTest, LeavesTheProgramFolderAsItWas)
{
    // Several of the packages carry an upgrade entry, so an installed updater gives them a second
    // file they could wrongly replace.
    PutFile(m_program + "/upgrade", "old updater", 0755);
    // An assertion that fails inside prepare returns only from there, so the installation below
    // still runs, on whatever was prepared so far.
    GetParam().prepare(*this, m_package);

    std::wstring message;
    EXPECT_FALSE(Install(message));
    EXPECT_EQ(Utf8FromWide(message), GetParam().message);
    // A failed attempt uses up the hand-off and the package just as a successful one does, so
    // neither may be left for the next start.
    EXPECT_FALSE(Exists(m_handOff));
    EXPECT_FALSE(Exists(m_package));
    // The exact list also catches files that were added, not only ones that went missing.
    EXPECT_EQ(FilesBelow(m_program), (std::vector<std::string>{"upgrade", "vlBrowser"}));
    EXPECT_EQ(Content(m_program + "/vlBrowser"), BrowserScript("old"));
    // A refused archive wrote nothing, not even into the temporary folder.
    if (Exists(m_temp) && !GetParam().partlyUnpacked) {
        EXPECT_TRUE(FilesBelow(m_temp).empty());
    }
    // The names that climb out of the folder and the absolute name must not have created their
    // files outside the program folder either.
    EXPECT_FALSE(Exists(m_root.File("evil.txt")));
    EXPECT_FALSE(Exists("/tmp/vl-upgrade-test-evil.txt"));
}

// Nothing in these two entries is refused. A case that adds one more entry to them therefore fails
// because of that entry alone.
const std::vector<SZipEntry> kGoodEntries = {{"vlBrowser", BrowserScript("new"), 0100755}, {"upgrade", "new updater"}};

std::vector<SZipEntry> With(SZipEntry hostile)
{
    std::vector<SZipEntry> entries = kGoodEntries;
    // Placed last on purpose: the good entries come first, so an installer that checked each entry
    // only while unpacking it would already have written them, and the test looks for such files.
    entries.push_back(hostile);
    return entries;
}

void HandOffZip(InstallTest& test, const std::string& package, const std::vector<SZipEntry>& entries)
{
    WriteZipOrFail(package, entries);
    test.HandOff(package);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, InstallFailureTest,
    ::testing::Values(SFailureCase{"NoHandOffFile", [](InstallTest&, const std::string&) {}, "update.txt文件不存在"},
                      SFailureCase{"HandOffNamesMissingPackage",
                                   [](InstallTest& t, const std::string& package) { t.HandOff(package); },
                                   "解压文件失败"},
                      SFailureCase{"NotAnArchive",
                                   [](InstallTest& t, const std::string& package) {
                                       // An error page saved under the package's name, with
                                       // nothing of a zip archive in it.
                                       PutFile(package, "<html>404 Not Found</html>");
                                       t.HandOff(package);
                                   },
                                   "解压文件失败"},
                      SFailureCase{"TruncatedArchive",
                                   [](InstallTest& t, const std::string& package) {
                                       HandOffZip(t, package, kGoodEntries);
                                       const std::string bytes = Content(package);
                                       // A zip archive keeps its table of contents at the end, so
                                       // the first half lacks it and cannot be opened, even where
                                       // the data of an entry is complete.
                                       PutFile(package, bytes.substr(0, bytes.size() / 2));
                                   },
                                   "解压文件失败"},
                      SFailureCase{"DamagedFileData",
                                   [](InstallTest& t, const std::string& package) {
                                       // Stored, not compressed: flipping a byte of the content fails only its
                                       // checksum.
                                       HandOffZip(t, package, {{"upgrade", std::string(4096, 'u'), 0100644, true}});
                                       std::string bytes = Content(package);
                                       // The entry's name, upgrade, has a single u, so four in a
                                       // row can only be found in the content. The byte changed
                                       // 100 places further on is still well inside its 4096.
                                       const size_t at = bytes.find("uuuu");
                                       ASSERT_NE(at, std::string::npos);
                                       bytes[at + 100] = 'x';
                                       PutFile(package, bytes);
                                   },
                                   "解压文件失败", true},
                      SFailureCase{"AbsoluteEntryName",
                                   [](InstallTest& t, const std::string& package) {
                                       HandOffZip(t, package, With({"/tmp/vl-upgrade-test-evil.txt", "evil"}));
                                   },
                                   "解压文件失败"},
                      SFailureCase{"ParentFolderEntryName",
                                   [](InstallTest& t, const std::string& package) {
                                       // The first step up only cancels lib; the other four lead
                                       // out of the folder the archive is unpacked into.
                                       HandOffZip(t, package, With({"lib/../../../../../evil.txt", "evil"}));
                                   },
                                   "解压文件失败"},
                      SFailureCase{"ParentFolderWithBackslashes",
                                   [](InstallTest& t, const std::string& package) {
                                       // On Linux a backslash is an ordinary character in a file
                                       // name. The package is refused only if backslashes are
                                       // taken as separators before the name is checked.
                                       HandOffZip(t, package, With({"..\\..\\..\\..\\..\\evil.txt", "evil"}));
                                   },
                                   "解压文件失败"},
                      SFailureCase{"SymbolicLinkEntry",
                                   [](InstallTest& t, const std::string& package) {
                                       // 0120777 marks the entry as a symbolic link whose content
                                       // is its target. If it were created, a file written below
                                       // lib afterwards would land wherever the link points.
                                       HandOffZip(t, package, With({"lib", "../../..", 0120777}));
                                   },
                                   "解压文件失败"},
                      SFailureCase{"SymbolicLinkFromZipTool",
                                   [](InstallTest& t, const std::string&) {
                                       PutFile(t.Staging() + "/vlBrowser", BrowserScript("new"), 0755);
                                       ASSERT_EQ(symlink("/etc", (t.Staging() + "/etc").c_str()), 0);
                                       // The same kind of entry as in the case above, but recorded
                                       // by the zip tool itself, which stores the link and not the
                                       // files below /etc.
                                       t.PackStaging();
                                   },
                                   "解压文件失败"},
                      SFailureCase{"ArchiveWithFoldersOnly",
                                   [](InstallTest& t, const std::string& package) {
                                       // This archive is readable and has nothing forbidden in it,
                                       // but it gives no file to install. That has a message of
                                       // its own, different from the one for a failed unpacking.
                                       HandOffZip(t, package, {{"lib/", "", 040755}, {"lib/deep/", "", 040755}});
                                   },
                                   "没有读取到需要替换的文件"}),
    [](const ::testing::TestParamInfo<SFailureCase>& info) { return std::string(info.param.what); });

// An installed folder that a package file would replace, or an installed file that a package folder would
// replace: the package is refused before anything is moved, and the program folder stays as it was.
TEST_F(InstallTest, EntryThatWouldTurnAFolderIntoAFileOrBackRefusesThePackage)
{
    struct Row
    {
        const char* name;
        std::vector<std::string> installedFolders; // empty folders in the program folder
        std::vector<std::string> installedFiles;
        std::vector<SZipEntry> package;
        std::string target; // the path the message names, below the program folder
    };
    const Row rows[] = {
        {"file over a folder", {"plugins"}, {"plugins/a.so"}, With({"plugins", "a file now"}), "plugins"},
        {"file over an empty folder", {"plugins"}, {}, With({"plugins", "a file now"}), "plugins"},
        {"file over a nested folder", {"lib/sub"}, {"lib/x.so"}, With({"lib/sub", "a file now"}), "lib/sub"},
        {"folder of files over a file", {}, {"data"}, With({"data/x.txt", "in a folder now"}), "data"},
        {"empty folder over a file", {}, {"data"}, With({"data/", "", 040755}), "data"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // SetUp runs once for the test and not for each row, so the program folder is built anew
        // here. Otherwise the folders and files of one row would stand in the way of the next.
        Shell("rm -rf '" + m_program + "' '" + m_temp + "'");
        PutFile(m_program + "/vlBrowser", BrowserScript("old"), 0755);
        // Made separately from the files, because the row with an empty folder has no file whose
        // creation would bring the folder along.
        for (const std::string& folder : row.installedFolders)
            MakeFolders(m_program + "/" + folder);
        for (const std::string& file : row.installedFiles)
            PutFile(m_program + "/" + file, "installed " + file);
        const std::vector<std::string> before = FilesBelow(m_program);
        HandOffZip(*this, m_package, row.package);

        std::wstring message;
        EXPECT_FALSE(Install(message));
        EXPECT_EQ(Utf8FromWide(message), "重命名文件失败，直接返回[" + m_program + "/" + row.target + "]");
        EXPECT_EQ(FilesBelow(m_program), before) << "something was moved";
        EXPECT_EQ(Content(m_program + "/vlBrowser"), BrowserScript("old"));
        for (const std::string& folder : row.installedFolders) {
            struct stat info
            {
            };
            // FilesBelow lists no folders, so the comparison above would miss an empty folder that
            // was removed or turned into something else.
            EXPECT_TRUE(lstat((m_program + "/" + folder).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) << folder;
        }
        for (const std::string& file : row.installedFiles)
            EXPECT_EQ(Content(m_program + "/" + file), "installed " + file);
        EXPECT_FALSE(Exists(m_handOff));
    }
}

// An aside name of the form seen in the first test adds 11 characters for the marker with its dots
// and 32 digits. With the 240 of the name that makes 283, above the usual limit of 255 bytes,
// while the plain name fits.
TEST_F(InstallTest, FailedAsidePassPutsEveryMovedFileBack)
{
    // A name that is valid but too long for its aside name makes moving it aside fail.
    const std::string longName(240, 'n');
    // These names sort before the long one, and vlBrowser sorts after it. Whichever files have
    // been moved when the long name fails must have their old content back.
    for (int i = 0; i < 8; ++i) {
        PutFile(m_program + "/file" + std::to_string(i), "old " + std::to_string(i));
        PutFile(m_staging + "/file" + std::to_string(i), "new " + std::to_string(i));
    }
    PutFile(m_program + "/" + longName, "old long");
    PutFile(m_staging + "/" + longName, "new long");
    PutFile(m_staging + "/vlBrowser", BrowserScript("new"), 0755);
    PackStaging();

    std::wstring message;
    EXPECT_FALSE(Install(message));
    // The message names the one file that could not be moved, not the first or last file of the
    // package.
    EXPECT_EQ(Utf8FromWide(message), "重命名文件失败，直接返回[" + m_program + "/" + longName + "]");

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Content(m_program + "/file" + std::to_string(i)), "old " + std::to_string(i));
    EXPECT_EQ(Content(m_program + "/" + longName), "old long");
    EXPECT_EQ(Content(m_program + "/vlBrowser"), BrowserScript("old"));
    ExpectNoAsideFiles();
}

TEST(InstallAcrossFileSystems, DataFolderOnAnotherFileSystemStillInstalls)
{
    // A rename cannot cross file systems, which is the situation wanted here. With equal device
    // numbers the test would prove nothing, so it is skipped.
    struct stat tmp, shm;
    if (stat("/tmp", &tmp) != 0 || stat("/dev/shm", &shm) != 0 || tmp.st_dev == shm.st_dev)
        GTEST_SKIP() << "needs /tmp and /dev/shm on different file systems";
    // An array and not a pointer to a literal, because mkdtemp writes the generated name over the
    // X characters.
    char pattern[] = "/dev/shm/vl-upgrade-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string data = std::string(pattern) + "/vlBrowser";
    TempDir program;
    PutFile(program.File("vlBrowser"), BrowserScript("old"), 0755);
    // Written beside the data folder, which does not exist yet, and moved into the download folder
    // once that is made. Both places are on /dev/shm, so this rename stays within one file system.
    WriteZipOrFail(data + ".zip", {{"vlBrowser", BrowserScript("new"), 0100755}, {"share/a.txt", "a"}});
    MakeFolders(data + "/download");
    rename((data + ".zip").c_str(), (data + "/download/p.zip").c_str());
    PutFile(data + "/download/update.txt", data + "/download/p.zip");

    std::wstring message;
    const bool installed = InstallPackage(W(program.Path() + "/"), W(data + "/"), message);
    // Done before the assertions, so that a failed installation cannot skip the clean-up of
    // /dev/shm.
    DeleteFilesInTree(W(pattern), L"");

    ASSERT_TRUE(installed) << Utf8FromWide(message);
    // The fixture's wait is not available to a plain TEST, so it is repeated here with the same
    // bound of about ten seconds.
    for (int i = 0; i < 1000 && Content(program.File("ran.txt")).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Content(program.File("ran.txt")), "new\n");
    EXPECT_EQ(Content(program.File("vlBrowser")), BrowserScript("new"));
    EXPECT_EQ(Mode(program.File("vlBrowser")), 0755u);
    EXPECT_EQ(Content(program.File("share/a.txt")), "a");
    for (const std::string& file : FilesBelow(program.Path()))
        EXPECT_EQ(file.find("[tmpfile]"), std::string::npos) << file;
}

TEST(NewGuidText, GivesDistinctUpperCaseHexTexts)
{
    const std::wstring first = NewGuidText();
    const std::wstring second = NewGuidText();
    // 32 hexadecimal digits are the 128 bits of a GUID written without hyphens or braces.
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos);
    // Two calls in direct succession must differ, so a text taken from a coarse clock alone would
    // fail here.
    EXPECT_NE(first, second);
}

} // namespace
