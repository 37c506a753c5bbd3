/*
 * A move is tried as a plain rename first, and the copying path runs only when the system reports
 * that the two paths lie on different file systems. That path fills a partial file beside the
 * target and renames it into place. The source stays until the rename has worked.
 */
#include "platform/filemove.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool CopyContent(int in, int out)
{
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        // A write may take fewer bytes than it was given, so the loop goes on from what was taken
        // until the whole block is out.
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = write(out, buffer.data() + written, static_cast<size_t>(got - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            written += n;
        }
    }
}

bool CopyAcross(const std::string& from, const std::string& to)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info;
    if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(in);
        return false;
    }
    // The partial copy carries the installer's clean-up mark, so a failed copy is removed with the aside files.
    const std::string partial = to + ".[tmpfile].partial";
    const int out = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0 && CopyContent(in, out);
    close(in);
    if (out >= 0) {
        // The mode is widened from 0600 only after the content is in. With "&& ok" last, fchmod
        // and close run even after a failed copy.
        ok = fchmod(out, info.st_mode & 0777) == 0 && ok;
        ok = close(out) == 0 && ok;
    }
    ok = ok && rename(partial.c_str(), to.c_str()) == 0;
    if (!ok) {
        unlink(partial.c_str());
        return false;
    }
    unlink(from.c_str());
    return true;
}

} // namespace

bool MoveFileTo(const std::string& from, const std::string& to)
{
    if (rename(from.c_str(), to.c_str()) == 0)
        return true;
    // The errno tested here is still that of the failed rename, so nothing may be called in
    // between.
    return errno == EXDEV && CopyAcross(from, to);
}
