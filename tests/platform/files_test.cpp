// The file calls that both systems' layers give alike: folders, deletion by pattern, owner-only files.
#include "base/fileutil.h"
#include "base/textconv.h"
#include "platform/filesystem.h"
#include "platform/logfiles.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Lists one level of a folder, marking subfolders with a slash, so that folder b appears as "b/".
// Sorting makes the comparison independent of the order in which the entries are listed.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const platform::SFolderEntry& entry : platform::FolderEntries(folder))
        names.push_back(entry.name + (entry.isFolder ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Files, FoldersAreMadeListedAndTrimmedByPattern)
{
    TempDir dir;
    EXPECT_TRUE(platform::MakeFolderPath(dir.File("a/b/c"), 0700));
    EXPECT_TRUE(platform::IsFolder(dir.File("a/b/c")));
    EXPECT_TRUE(platform::MakeFolder(dir.File("a/b/c"), 0700)) << "an existing folder is fine";
    ASSERT_TRUE(WriteWholeFile(dir.File("a/x.dll[tmpfile]"), "1"));
    ASSERT_TRUE(WriteWholeFile(dir.File("a/b/y[tmpfile].0"), "2"));
    ASSERT_TRUE(WriteWholeFile(dir.File("a/keep.txt"), "3"));
    // An existing folder counts as success, but an existing file of that name does not.
    EXPECT_FALSE(platform::MakeFolder(dir.File("a/keep.txt"), 0700)) << "a file is no folder";
    EXPECT_FALSE(platform::IsFolder(dir.File("a/keep.txt")));
    EXPECT_EQ(Names(dir.File("a")), (std::vector<std::string>{"b/", "keep.txt", "x.dll[tmpfile]"}));

    // The pattern is plain text found anywhere in a name, at the end as in x.dll[tmpfile] or in
    // the middle as in y[tmpfile].0. Read as a wildcard set, the brackets would also match the t
    // in keep.txt, which must stay.
    EXPECT_TRUE(DeleteFilesInTree(WideFromUtf8(dir.File("a")), L"[tmpfile]"));
    EXPECT_EQ(Names(dir.File("a")), (std::vector<std::string>{"b/", "keep.txt"}));
    EXPECT_EQ(Names(dir.File("a/b")), (std::vector<std::string>{"c/"}));
    EXPECT_TRUE(platform::RemoveFile(dir.File("a/keep.txt")));
    EXPECT_FALSE(platform::RemoveFile(dir.File("a/keep.txt")));
    // An empty pattern takes everything, including the folder named; by now just b and the c
    // inside it are left.
    EXPECT_TRUE(DeleteFilesInTree(WideFromUtf8(dir.File("a")), L""));
    EXPECT_FALSE(PathExists(dir.File("a")));
    EXPECT_TRUE(platform::FolderWritable(dir.Path()));
    EXPECT_FALSE(platform::FolderWritable(dir.File("missing")));
}

// Files for the agent's eyes only are owner-only (mode 0600, on Windows an access list of the user alone);
// a new file gets the mode it is finished with.
TEST(Files, PrivateFilesAreTheOwnersAlone)
{
    TempDir dir;
    unsigned mode = 0;
    ASSERT_TRUE(WriteWholeFile(dir.File("open"), "x"));
    ASSERT_TRUE(platform::SetFilePermissions(dir.File("open"), 0644));
    ASSERT_TRUE(platform::FilePermissions(dir.File("open"), mode));
    // The mask keeps the bits of group and others: 0644 & 077 is 044, which means both may read.
    EXPECT_EQ(mode & 077, 044u);

    ASSERT_TRUE(WritePrivateFile(dir.File("open"), "secret"));
    ASSERT_TRUE(platform::FilePermissions(dir.File("open"), mode));
    EXPECT_EQ(mode & 0777, 0600u) << "an existing file is narrowed";
    EXPECT_EQ(FileText(dir.File("open")), "secret");

    ASSERT_TRUE(platform::AppendPrivateFile(dir.File("log"), "one\n"));
    ASSERT_TRUE(platform::AppendPrivateFile(dir.File("log"), "two\n"));
    EXPECT_EQ(FileText(dir.File("log")), "one\ntwo\n");
    ASSERT_TRUE(platform::FilePermissions(dir.File("log"), mode));
    EXPECT_EQ(mode & 0777, 0600u);

    {
        // The inner block ends the life of the CNewFile before its content and mode are read back.
        platform::CNewFile file(dir.File("new"));
        ASSERT_TRUE(file.IsOpen());
        EXPECT_TRUE(file.Write("abc", 3));
        EXPECT_TRUE(file.Finish(0644));
    }
    EXPECT_EQ(FileText(dir.File("new")), "abc");
    ASSERT_TRUE(platform::FilePermissions(dir.File("new"), mode));
    EXPECT_EQ(mode & 077, 044u);
    // The path exists, so the refusal comes from its being a folder.
    EXPECT_FALSE(platform::FilePermissions(dir.Path(), mode)) << "a folder has no file mode";
}

} // namespace
