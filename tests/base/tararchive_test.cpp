// The support archive's format: what BuildTarGz makes is read back by GNU tar, member for member.

#include "base/fileutil.h"
#include "base/tararchive.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(TarArchive, TarReadsBackEveryMemberAtTheBlockBoundaries)
{
    // Sizes around the 512-byte block, a name of the full 100 bytes, a member in a folder.
    const std::vector<STarMember> members = {
        {"empty.txt", "", 1700000000},
        {"block-less-one", std::string(511, 'a'), 1700000000},
        {"block", std::string(512, 'b'), 1700000000},
        {"block-and-one", std::string(513, 'c') + "\n\x01\xff", 1700000000},
        {"logs/" + std::string(95, 'n'), "in a folder", 1700000000},
    };
    std::string archive;
    ASSERT_TRUE(BuildTarGz(members, archive));
    ASSERT_EQ(archive.compare(0, 2, "\x1f\x8b"), 0) << "not gzip";
    const TempDir folder;
    ASSERT_TRUE(WriteWholeFile(folder.File("a.tar.gz"), archive));
    ASSERT_EQ(std::system(("tar -xzf '" + folder.File("a.tar.gz") + "' -C '" + folder.Path() + "'").c_str()), 0);
    for (const STarMember& member : members)
        EXPECT_EQ(FileText(folder.File(member.name)), member.content) << member.name;
    // Modification times and the listing, as tar reads the headers.
    const std::string listing = folder.File("listing");
    ASSERT_EQ(std::system(("TZ=UTC tar -tvzf '" + folder.File("a.tar.gz") + "' > '" + listing + "'").c_str()), 0);
    EXPECT_NE(FileText(listing).find("-rw------- 0/0             516 2023-11-14 22:13 block-and-one\n"),
              std::string::npos)
        << FileText(listing);
}

TEST(TarArchive, ANameThatDoesNotFitGivesNoArchive)
{
    std::string archive = "old";
    EXPECT_FALSE(BuildTarGz({{"ok", "x", 0}, {std::string(101, 'n'), "x", 0}}, archive));
    EXPECT_EQ(archive, "");
    EXPECT_FALSE(BuildTarGz({{"", "x", 0}}, archive));
}

} // namespace
