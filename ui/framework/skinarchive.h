#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QString>

#include <optional>

// The Qt resource that holds the packed skin (resource IDR_ZIPRES_QLT of type ZIPRES).
inline const char* const kSkinResourcePath = ":/ZIPRES/IDR_ZIPRES_QLT";

// Points the framework at the skin archive compiled into the program. When the resource is missing,
// empty or not a readable zip archive, the framework has no archive (nothing is reported): windows then
// have no layout and stay empty. Runs on the GUI thread, once at start-up.
void LoadSkin();
// LoadSkin with another resource path or with bytes of an archive; false when no archive results.
bool LoadSkinFromResource(const QString& resourcePath);
bool LoadSkinFromData(const QByteArray& zip);
// Forgets the archive (windows built afterwards stay empty).
void UnloadSkin();
bool HasSkinArchive();

// One entry of the archive ("login_wnd.xml", "img/btn_close.png"); nothing without an archive or entry.
std::optional<QByteArray> ReadSkinFile(const QString& name);
// A decoded image of the archive, cached; a null pixmap when it is missing or not an image.
QPixmap LoadSkinImage(const QString& name);
