/*
 * Checks the skin archive from both ends: the packed one must deliver its images and layouts, and
 * a missing or damaged one must leave a window empty rather than stop it being created. The first
 * test uses the skin that main() loaded. The second swaps the loaded skin row by row, and because
 * that skin is shared by the whole program, a guard puts the packed one back at the end.
 */
#include "ui/framework/skinarchive.h"

#include "tests/ui/testwindow.h"
#include "tests/ui/uitesthelpers.h"
#include "ui/messagebox.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

TEST(SkinArchive, PackedSkinHoldsEveryLayoutAndImage)
{
    ASSERT_TRUE(HasSkinArchive());
    const char* const images[] = {"bg_login.png",
                                  "btn_close.png",
                                  "btn_max.png",
                                  "btn_min.png",
                                  "btn_no.png",
                                  "btn_refresh.png",
                                  "btn_restor.png",
                                  "btn_yes.png",
                                  "icon_mb_error.png",
                                  "icon_mb_tip.png",
                                  "icon_mb_warning.png",
                                  "icon_sanjiao.png",
                                  "icon_update_progress.png",
                                  "login_btn.png",
                                  "login_check.png",
                                  "login_close.png",
                                  "login_password.png",
                                  "login_sid.png",
                                  "login_uname.png"};
    for (const char* image : images)
        EXPECT_FALSE(LoadSkinImage(QStringLiteral("img/") + QLatin1String(image)).isNull()) << image;
    for (const char* layout :
         {"font.xml", "login_wnd.xml", "messagebox_wnd.xml", "main.xml", "checkversion_wnd.xml", "update_wnd.xml"})
        EXPECT_TRUE(ReadSkinFile(QLatin1String(layout)).has_value()) << layout;
    EXPECT_FALSE(ReadSkinFile(QStringLiteral("nothere.xml")).has_value());

    // State strips have the sizes the layouts cut from them.
    EXPECT_EQ(LoadSkinImage(QStringLiteral("img/btn_yes.png")).size(), QSize(240, 28));
    EXPECT_EQ(LoadSkinImage(QStringLiteral("img/login_sid.png")).size(), QSize(360, 32));
    EXPECT_EQ(LoadSkinImage(QStringLiteral("img/btn_close.png")).size(), QSize(78, 28));
    EXPECT_EQ(LoadSkinImage(QStringLiteral("img/bg_login.png")).size(), QSize(700, 400));
}

TEST(SkinArchive, MissingOrDamagedArchiveLeavesWindowsEmpty)
{
    // The destructor reloads the packed skin on every way out, including the early return of a
    // failed ASSERT, so later tests don't inherit the last row's archive.
    PackedSkinGuard restore;
    QFile resource(QString::fromLatin1(kSkinResourcePath));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray packed = resource.readAll();

    QByteArray corruptEntry = packed;
    // Inside the message box layout's compressed data (after its local header's name): the archive
    // opens, the entry fails its checksum.
    const qsizetype name = packed.indexOf("messagebox_wnd.xml");
    // indexOf gives -1 for a name it can't find, and the loop would then change bytes 39 to 68
    // instead. A real hit is above 0 because a zip local header puts its fixed fields before the
    // name.
    ASSERT_GT(name, 0);
    // The name is 18 bytes long, so the 30 changed bytes begin 22 bytes after its end. XOR with a
    // non-zero value is sure to change each of them.
    for (qsizetype i = name + 40; i < name + 70; ++i)
        corruptEntry[i] = static_cast<char>(corruptEntry[i] ^ 0x5A);

    const struct
    {
        const char* row;
        std::function<bool()> load;
        // Expected from the load call and from HasSkinArchive after it. A zip keeps its directory
        // at the end, so the half archive has lost it and can't open.
        bool opens;
    } rows[] = {
        {"no such resource", [] { return LoadSkinFromResource(QStringLiteral(":/ZIPRES/none")); }, false},
        {"empty bytes", [] { return LoadSkinFromData(QByteArray()); }, false},
        {"not a zip file", [] { return LoadSkinFromData(QByteArray(4096, 'x')); }, false},
        {"cut in half", [&] { return LoadSkinFromData(packed.left(packed.size() / 2)); }, false},
        {"an entry damaged", [&] { return LoadSkinFromData(corruptEntry); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        EXPECT_EQ(row.load(), row.opens);
        // The packed skin is loaded when the first row starts, so false here also shows that a
        // failed load drops the previous archive.
        EXPECT_EQ(HasSkinArchive(), row.opens);
        CTestWnd window(L"messagebox_wnd.xml", L"TestDamaged");
        window.m_bDeleteSelf = false;
        ASSERT_TRUE(window.Create(platform::kNoWindow, L"damaged"));
        EXPECT_EQ(window.GetPaintManager().GetRoot(), nullptr);
        // Without a layout there is no button to press, so the box has to return 0 by itself; one
        // that waited would hang the test.
        EXPECT_EQ(ShowMessageBox(platform::kNoWindow, L"text", 0), 0);
    }
}
