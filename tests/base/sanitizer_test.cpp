// The address and undefined-behaviour sanitizer build stops at undefined behaviour instead of reporting it
// and going on, so that a test that meets it fails.

#include <climits>
#include <gtest/gtest.h>

namespace {

// Kept out of line and fed through volatile, so that the compiler cannot fold the overflow away.
[[gnu::noinline]] int Sum(int a, int b)
{
    return a + b;
}

TEST(UndefinedBehaviourSanitizer, ASignedOverflowEndsTheProcessWithItsReport)
{
    volatile int largest = INT_MAX;
    EXPECT_DEATH(
        {
            volatile int sum = Sum(largest, 1);
            static_cast<void>(sum);
        },
        "signed integer overflow");
}

} // namespace
