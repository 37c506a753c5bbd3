// The zone offset of log lines in zones of both signs and across daylight saving time (POSIX TZ rules).

#include "base/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets TZ for the test's life, so that local times do not depend on the machine's zone.
class CZone
{
public:
    explicit CZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~CZone()
    {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    CZone(const CZone&) = delete;
    CZone& operator=(const CZone&) = delete;

private:
    bool m_hadOld = false;
    std::string m_old;
};

TEST(ZoneOffset, IsTheLocalZonesOffsetAtThatTime)
{
    // 2024-05-05 12:00:00 and 2024-01-15 12:00:00 UTC.
    const std::time_t may = 1714910400;
    const std::time_t january = 1705320000;
    const struct
    {
        const char* zone;
        std::time_t when;
        const char* offset;
    } rows[] = {
        {"UTC0", may, "+0000"},
        {"CST-8", may, "+0800"},
        {"IST-5:30", may, "+0530"},
        {"EST5EDT,M3.2.0,M11.1.0", may, "-0400"},
        {"EST5EDT,M3.2.0,M11.1.0", january, "-0500"},
        {"NST3:30", january, "-0330"},
    };
    for (const auto& row : rows) {
        CZone zone(row.zone);
        EXPECT_EQ(ZoneOffset(row.when), row.offset) << row.zone;
    }
}

} // namespace
