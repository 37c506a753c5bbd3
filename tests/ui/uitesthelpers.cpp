/*
 * Supports the UI tests in two ways: it waits on the Qt event loop for windows and conditions, and
 * it reads, builds and restores skin archives with libzip. Waiting is done by timers or by
 * processing events, never by blocking, because the windows live on the same thread.
 */
#include "tests/ui/uitesthelpers.h"

#include "ui/framework/skinarchive.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>
#include <zip.h>

#include <memory>

namespace {

void Poll(const QString& className, std::function<void(QWidget*)> action, QDeadlineTimer deadline)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == className && widget->isVisible()) {
            // The action may close or even delete the window, so nothing touches it afterwards.
            action(widget);
            return;
        }
    }
    if (deadline.hasExpired()) {
        ADD_FAILURE() << "window " << className.toStdString() << " did not appear";
        return;
    }
    // Looks again in 10 ms. The lambda copies its values because this call will have returned by
    // then, and the copied deadline keeps the original end time.
    QTimer::singleShot(10, [=] { Poll(className, action, deadline); });
}

} // namespace

void WhenWindowAppears(const QString& className, std::function<void(QWidget*)> action)
{
    const QDeadlineTimer deadline(10000);
    // The first look waits for the event loop, so the caller can go on to ShowModal, whose loop
    // then runs the polling.
    QTimer::singleShot(0, [=] { Poll(className, action, deadline); });
}

std::map<QString, QByteArray> PackedSkinEntries()
{
    std::map<QString, QByteArray> entries;
    QFile resource(QString::fromLatin1(kSkinResourcePath));
    if (!resource.open(QIODevice::ReadOnly))
        return entries;
    const QByteArray bytes = resource.readAll();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        // A failed open leaves the source with the caller; a successful one hands it to the
        // archive.
        zip_source_free(source);
        return entries;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
        if (name.endsWith(QLatin1Char('/')))
            continue;
        // The archive opened here supplies just the names. The content comes through ReadSkinFile,
        // so the packed skin must be loaded, and an entry that can't be read is left out.
        if (const auto content = ReadSkinFile(name))
            entries[name] = *content;
    }
    zip_discard(archive);
    return entries;
}

QByteArray MakeZip(const std::map<QString, QByteArray>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close drops the archive's own reference to the target. This extra one keeps the buffer
    // alive so the finished bytes can be read back below.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    for (const auto& [name, content] : entries) {
        zip_source_t* file =
            zip_source_buffer(archive, content.constData(), static_cast<zip_uint64_t>(content.size()), 0);
        zip_file_add(archive, name.toUtf8().constData(), file, ZIP_FL_OVERWRITE);
    }
    // The entries are compressed and written here, not when they are added, so their content must
    // stay unchanged until this call.
    zip_close(archive);
    QByteArray result;
    zip_stat_t stat;
    zip_source_stat(target, &stat);
    if (zip_source_open(target) == 0) {
        result.resize(static_cast<qsizetype>(stat.size));
        zip_source_read(target, result.data(), stat.size);
        zip_source_close(target);
    }
    zip_source_free(target);
    return result;
}

bool WaitFor(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

PackedSkinGuard::~PackedSkinGuard()
{
    LoadSkin();
}
