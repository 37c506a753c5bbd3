// Loaded into a real updater with LD_PRELOAD: the process stops itself (SIGSTOP) right before its N-th hard
// link (VL_STOP_AT_LINK=N) or its N-th rename (VL_STOP_AT_RENAME=N) into the folder VL_STOP_BELOW, so that a
// test can end it at exactly that point of the installation instead of after some time.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

void StopAt(const char* variable, const char* target, long& count)
{
    const char* at = std::getenv(variable);
    const char* below = std::getenv("VL_STOP_BELOW");
    if (!at || !below || std::strncmp(target, below, std::strlen(below)) != 0)
        return;
    if (++count == std::atol(at))
        std::raise(SIGSTOP);
}

template <typename Function> Function* Real(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    static long count = 0;
    StopAt("VL_STOP_AT_LINK", to, count);
    return Real<int(int, const char*, int, const char*, int)>("linkat")(fromFolder, from, toFolder, to, flags);
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    static long count = 0;
    StopAt("VL_STOP_AT_RENAME", to, count);
    return Real<int(const char*, const char*)>("rename")(from, to);
}
