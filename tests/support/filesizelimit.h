#pragma once

#include <sys/resource.h>

// While it lives, a write that would make a file of this process larger than the limit fails as on a full
// disk (EFBIG; the signal that would end the process is ignored). Files already larger can still be read.
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t bytes);
    ~CFileSizeLimit();
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};
