#include "ui/framework/skinarchive.h"

#include <QFile>
#include <QHash>

#include <zip.h>

#include <memory>

namespace {

// The archive's bytes must outlive the libzip handle that reads them in place.
struct SkinArchive
{
    QByteArray data;
    zip_t* archive = nullptr;
    QHash<QString, QPixmap> images;

    ~SkinArchive()
    {
        if (archive)
            zip_discard(archive);
    }
};

// GUI thread only, like every window of the framework.
std::unique_ptr<SkinArchive> g_skin;

} // namespace

// The skin's resources live in a static library: naming them here keeps the linker from dropping them.
static void InitSkinResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(vl_skin_archive);
        Q_INIT_RESOURCE(vl_skin_icon);
        return true;
    }();
    (void)done;
}

void LoadSkin()
{
    InitSkinResources();
    LoadSkinFromResource(QString::fromLatin1(kSkinResourcePath));
}

bool LoadSkinFromResource(const QString& resourcePath)
{
    QFile resource(resourcePath);
    if (!resource.open(QIODevice::ReadOnly)) {
        UnloadSkin();
        return false;
    }
    return LoadSkinFromData(resource.readAll());
}

bool LoadSkinFromData(const QByteArray& zip)
{
    UnloadSkin();
    if (zip.isEmpty())
        return false;
    auto skin = std::make_unique<SkinArchive>();
    skin->data = zip;
    zip_error_t error;
    zip_error_init(&error);
    // The source is ours until an archive has been opened on it, then the archive's.
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> source(
        zip_source_buffer_create(skin->data.constData(), static_cast<zip_uint64_t>(skin->data.size()), 0, &error),
        &zip_source_free);
    if (source)
        skin->archive = zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (!skin->archive)
        return false;
    (void)source.release();
    g_skin = std::move(skin);
    return true;
}

void UnloadSkin()
{
    g_skin.reset();
}

bool HasSkinArchive()
{
    return g_skin != nullptr;
}

std::optional<QByteArray> ReadSkinFile(const QString& name)
{
    if (!g_skin)
        return std::nullopt;
    const QByteArray entryName = name.toUtf8();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(g_skin->archive, entryName.constData(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    zip_file_t* file = zip_fopen(g_skin->archive, entryName.constData(), 0);
    if (!file)
        return std::nullopt;
    QByteArray content(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, content.data(), stat.size);
    zip_fclose(file);
    // A damaged entry fails its checksum or comes up short: treat it as missing.
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
        return std::nullopt;
    return content;
}

QPixmap LoadSkinImage(const QString& name)
{
    if (!g_skin || name.isEmpty())
        return QPixmap();
    const auto cached = g_skin->images.constFind(name);
    if (cached != g_skin->images.constEnd())
        return *cached;
    QPixmap pixmap;
    if (const auto bytes = ReadSkinFile(name))
        pixmap.loadFromData(*bytes);
    g_skin->images.insert(name, pixmap);
    return pixmap;
}
