/*
 * Checks on a real POSIX file system how private files are written and how folder trees are
 * deleted. The PrivateFiles tests run most of their cases over one table of writers, so each way
 * of writing must keep the same rules on mode, links and folders in the way. The deletion tests
 * build trees with links, long paths and names that are not UTF-8, then delete first by pattern
 * and then whole. Each test works in a TempDir of its own, while the umask is shared by the
 * process and is put back right after the call under test.
 */
#include "base/fileutil.h"
#include "platform/filesystem.h"
#include "platform/profile.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/peerprocess.h"
#include "tests/support/widetext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(FileHelpers, FileExistsCountsDirectories)
{
    TempDir dir;
    EXPECT_TRUE(FileExists(W(dir.Path())));
    EXPECT_FALSE(FileExists(W(dir.File("missing"))));
    EXPECT_FALSE(FileExists(L""));
    // The cast gives the null a pointer type, so the call resolves to a wide-string parameter;
    // null counts as a missing file.
    EXPECT_FALSE(FileExists(static_cast<const wchar_t*>(nullptr)));
}

TEST(FileHelpers, PrivateFileIsOwnerOnlyEvenWhenItExisted)
{
    TempDir dir;
    const std::string path = dir.File("agent.cookie");
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    // Widened on purpose: a writer that kept the mode of the existing file would leave 0644 here.
    chmod(path.c_str(), 0644);
    ASSERT_TRUE(WritePrivateFile(path, "secret"));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(FileText(path), "secret");
}

// Uses lstat, so a link is reported by its own mode and not by its target's. A failed lookup gives
// 01000, which differs from the 0600 expected by the callers, so a missing file fails the
// comparison.
unsigned ModeOf(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 01000;
}

// Each way the program writes a file of its data directory.
struct SPrivateWriter
{
    const char* name;
    std::function<bool(const std::string& path)> write;
};

// Each entry returns true only when its write succeeded. A new way of writing added here is put
// through the umask, link and folder tests without further code.
const SPrivateWriter kPrivateWriters[] = {
    {"private file", [](const std::string& path) { return WritePrivateFile(path, "session=1"); }},
    {"profile key",
     [](const std::string& path) { return platform::WriteProfileString(W(path), L"MAIN", L"ccip", L"10.0.0.1"); }},
    {"opened for writing",
     [](const std::string& path) {
         std::FILE* file = platform::OpenPrivateFileForWriting(path);
         const bool ok = file && std::fputs("package", file) >= 0;
         // fclose stands before ok so that the stream is closed even when fputs failed. It also
         // reports errors that show up only when the buffer is flushed; a null file stops the
         // chain first.
         return file && std::fclose(file) == 0 && ok;
     }},
};

// Under a umask that lets everybody read and write, a new file is still owner-only.
TEST(PrivateFiles, NewFilesAreOwnerOnlyWhateverTheUmask)
{
    for (const SPrivateWriter& writer : kPrivateWriters) {
        SCOPED_TRACE(writer.name);
        TempDir dir;
        const std::string path = dir.File("agent01.ini");
        // With no umask the mode asked for at creation is the mode the file gets, so a file
        // created with 0666 would show as 0666. The old mask returns before the assertion, because
        // a failing ASSERT leaves the test at once.
        const mode_t old = umask(0);
        const bool written = writer.write(path);
        umask(old);
        ASSERT_TRUE(written);
        EXPECT_EQ(ModeOf(path), 0600u);
        EXPECT_EQ(platform::FolderEntries(dir.Path()).size(), 1u) << "a temporary file stayed behind";
    }
}

// Two outcomes are accepted: the writer replaces the link with a regular 0600 file, or it refuses
// and the link remains. In both the target must be untouched, and a dangling link must not bring
// its target into being.
TEST(PrivateFiles, ALinkPlantedAtThePathIsNeverWrittenThrough)
{
    struct SPlanted
    {
        const char* name;
        bool toExistingFile; // else a dangling link, which would create the file it names
    };
    for (const SPrivateWriter& writer : kPrivateWriters) {
        for (const SPlanted planted : {SPlanted{"link to a file", true}, SPlanted{"dangling link", false}}) {
            SCOPED_TRACE(std::string(writer.name) + ", " + planted.name);
            TempDir dir;
            const std::string outside = dir.File("outside");
            if (planted.toExistingFile) {
                ASSERT_TRUE(WriteWholeFile(outside, "theirs"));
                // Everybody may write the target, so its permissions cannot be what keeps it
                // unchanged.
                chmod(outside.c_str(), 0666);
            }
            const std::string path = dir.File("agent01.cookie");
            ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);

            const bool written = writer.write(path);
            EXPECT_EQ(FileText(outside), planted.toExistingFile ? "theirs" : "");
            EXPECT_EQ(PathExists(outside), planted.toExistingFile);
            struct stat info;
            // stat would follow the link and describe the target; lstat shows what really stands
            // at the path.
            ASSERT_EQ(lstat(path.c_str(), &info), 0);
            if (written) // the link was replaced by a file of ours
                EXPECT_TRUE(S_ISREG(info.st_mode) && (info.st_mode & 0777) == 0600);
            else // or refused, and left as it was
                EXPECT_TRUE(S_ISLNK(info.st_mode));
        }
    }
}

TEST(PrivateFiles, AFolderAtThePathIsRefusedAndKept)
{
    for (const SPrivateWriter& writer : kPrivateWriters) {
        SCOPED_TRACE(writer.name);
        TempDir dir;
        const std::string path = dir.File("temp_cookie_ff.cookie");
        ASSERT_TRUE(platform::MakeFolder(path, 0700));
        // The file inside makes the folder non-empty, so it can't be removed with a plain rmdir,
        // and it shows afterwards that the folder was not emptied and made anew.
        ASSERT_TRUE(WriteWholeFile(path + "/inside", "kept"));
        EXPECT_FALSE(writer.write(path));
        EXPECT_TRUE(platform::IsFolder(path));
        EXPECT_EQ(FileText(path + "/inside"), "kept");
        EXPECT_EQ(platform::FolderEntries(dir.Path()).size(), 1u) << "a temporary file stayed behind";
    }
}

TEST(PrivateFiles, AWriteThatFailsKeepsTheOldFileAndLeavesNothingBeside)
{
    TempDir dir;
    const std::string path = dir.File("agent01.cookie");
    ASSERT_TRUE(WritePrivateFile(path, "old"));
    {
        // The 64 characters do not fit under a limit of 16, so the write fails. The limit ends
        // with the block, before the old content is read back.
        CFileSizeLimit fullDisk(16);
        EXPECT_FALSE(WritePrivateFile(path, std::string(64, 'x')));
    }
    EXPECT_EQ(FileText(path), "old");
    EXPECT_EQ(platform::FolderEntries(dir.Path()).size(), 1u);
}

TEST(PrivateFiles, AnEmptyDatabaseFileIsMadeOwnerOnlyAndAnExistingOneKept)
{
    TempDir dir;
    const std::string path = dir.File("main.db");
    const mode_t old = umask(0);
    EXPECT_TRUE(platform::CreatePrivateFileIfMissing(path));
    umask(old);
    EXPECT_EQ(ModeOf(path), 0600u);
    // The content put in here would be lost if the second call truncated or replaced the file.
    ASSERT_TRUE(WriteWholeFile(path, "rows"));
    EXPECT_TRUE(platform::CreatePrivateFileIfMissing(path));
    EXPECT_EQ(FileText(path), "rows");
    // A missing parent folder is a failure; it is not created on the way.
    EXPECT_FALSE(platform::CreatePrivateFileIfMissing(dir.File("missing/main.db")));
}

TEST(DeleteFilesInTree, PatternDeletesMatchingFilesAndKeepsDirectories)
{
    TempDir dir;
    mkdir(dir.File("sub").c_str(), 0755);
    WriteWholeFile(dir.File("sub/a.dll[tmpfile]"), "x");
    WriteWholeFile(dir.File("sub/a.dll"), "x");
    WriteWholeFile(dir.File("b.exe.[tmpfile].0123"), "x");
    EXPECT_TRUE(DeleteFilesInTree(W(dir.Path()), L"[tmpfile]"));
    EXPECT_FALSE(PathExists(dir.File("sub/a.dll[tmpfile]")));
    EXPECT_FALSE(PathExists(dir.File("b.exe.[tmpfile].0123")));
    EXPECT_TRUE(PathExists(dir.File("sub/a.dll")));
    EXPECT_TRUE(PathExists(dir.File("sub")));
}

TEST(DeleteFilesInTree, EmptyPatternRemovesTreeAndReportsTopDirectory)
{
    TempDir dir;
    const std::string top = dir.File("tree");
    mkdir(top.c_str(), 0755);
    mkdir((top + "/x").c_str(), 0755);
    WriteWholeFile(top + "/x/y", "1");
    // A hidden file must go as well, since a folder that still holds one cannot be removed.
    WriteWholeFile(top + "/.hidden", "1");
    EXPECT_TRUE(DeleteFilesInTree(W(top), L""));
    EXPECT_FALSE(PathExists(top));
    EXPECT_FALSE(DeleteFilesInTree(W(top), L"")); // nothing left to remove
    // A null path counts as success with nothing to do, whereas the missing folder in the line
    // before is a failure.
    EXPECT_TRUE(DeleteFilesInTree(nullptr, L""));
}

TEST(DeleteFilesInTree, NeverFollowsSymbolicLinksOutOfTheTree)
{
    TempDir dir;
    const std::string outside = dir.File("outside");
    const std::string tree = dir.File("tree");
    mkdir(outside.c_str(), 0755);
    mkdir(tree.c_str(), 0755);
    WriteWholeFile(outside + "/keep[tmpfile]", "precious");
    // This link's own name does not match the pattern, so it stays. Walking through it would reach
    // keep[tmpfile] outside the tree, which does match and would be lost.
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep[tmpfile]").c_str(), (tree + "/file[tmpfile]").c_str()), 0);

    EXPECT_TRUE(DeleteFilesInTree(W(tree), L"[tmpfile]"));
    EXPECT_EQ(FileText(outside + "/keep[tmpfile]"), "precious");
    EXPECT_FALSE(PathExists(tree + "/file[tmpfile]")); // the link itself matched and went

    // With the empty pattern the folder link has to be removed as a link, or the tree could not be
    // deleted.
    EXPECT_TRUE(DeleteFilesInTree(W(tree), L""));
    EXPECT_FALSE(PathExists(tree));
    EXPECT_EQ(FileText(outside + "/keep[tmpfile]"), "precious");
}

TEST(DeleteFilesInTree, PathsLongerThanTheWindowsLimitAreHandledWhole)
{
    TempDir dir;
    std::string deep = dir.File("top");
    const std::string top = deep;
    mkdir(deep.c_str(), 0755);
    // Each round adds 41 characters until the path has at least 400, well beyond the 260 of the
    // classic Windows limit. The single names stay at 40, so only the length of the whole path is
    // put to the test.
    while (deep.size() < 400) {
        deep += "/" + std::string(40, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    WriteWholeFile(deep + "/old.so[tmpfile]", "x");
    WriteWholeFile(deep + "/new.so", "keep");
    EXPECT_TRUE(DeleteFilesInTree(W(top), L"[tmpfile]"));
    EXPECT_FALSE(PathExists(deep + "/old.so[tmpfile]"));
    EXPECT_EQ(FileText(deep + "/new.so"), "keep");
    EXPECT_TRUE(DeleteFilesInTree(W(top), L""));
    EXPECT_FALSE(PathExists(top));
}

} // namespace

// Names are bytes to the file system: folders and files whose names are not valid UTF-8 are reached too.
TEST(DeleteFilesInTree, NamesThatAreNotUtf8AreHandledByteForByte)
{
    // The last row puts a valid UTF-8 name below an invalid one, so an invalid parent must not
    // spoil the way to its children.
    const struct
    {
        const char* row;
        std::string folder; // below the top directory
    } rows[] = {
        {"Latin-1 folder name", "caf\xE9"},
        {"GBK folder name", "\xD6\xD0\xCE\xC4"},
        {"lone continuation byte", "x\x80y"},
        {"nested, valid inside invalid", "\xFF\xFE/\xE4\xBD\xA0\xE5\xA5\xBD"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        TempDir dir;
        const std::string top = dir.File("program");
        const std::string folder = top + "/" + row.folder;
        // The search starts at the slash right after top, so the first round makes top itself and
        // later rounds make the folders between. The last folder has no slash after it and is made
        // below, where failure is checked.
        for (size_t slash = folder.find('/', top.size()); slash != std::string::npos;
             slash = folder.find('/', slash + 1))
            mkdir(folder.substr(0, slash).c_str(), 0755);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        // Written byte for byte: the UTF-8 file helpers refuse such paths.
        std::ofstream(folder + "/old.so.[tmpfile].0123") << "left behind";
        // A hex escape takes in all hex digits that follow it; t and the bracket are none, so each
        // escape here stays one byte.
        std::ofstream(folder + "/\xE9t\xE9[tmpfile]") << "left behind";
        std::ofstream(folder + "/new.so") << "keep";

        EXPECT_TRUE(DeleteFilesInTree(W(top), L"[tmpfile]"));
        EXPECT_FALSE(PathExists(folder + "/old.so.[tmpfile].0123"));
        EXPECT_FALSE(PathExists(folder + "/\xE9t\xE9[tmpfile]"));
        EXPECT_TRUE(PathExists(folder + "/new.so"));

        EXPECT_TRUE(DeleteFilesInTree(W(top), L""));
        EXPECT_FALSE(PathExists(top));
    }
}
