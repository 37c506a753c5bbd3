/*
 * Ignores SIGXFSZ before lowering the soft limit and restores the limit first, so the low limit
 * holds only while the signal is ignored.
 */
#include "tests/support/filesizelimit.h"

#include <csignal>

CFileSizeLimit::CFileSizeLimit(rlim_t bytes)
{
    getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, m_old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
}

CFileSizeLimit::~CFileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
}
