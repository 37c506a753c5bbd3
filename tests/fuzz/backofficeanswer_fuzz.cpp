// The back office's answers to the sign-in form and the user-phone query: no answer ends the program, and
// an answer without the phone leaves the agent's numbers as they were.
// Input: the answer's body (given to both readers).
#include "net/backofficesignin.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    GotoUrlOfAnswer(body);
    const SUserPhone before{"13800000000", "8001", "17", "5"};
    SUserPhone numbers = before;
    if (!ReadUserPhoneAnswer(body, numbers))
        Require(numbers.phone == before.phone && numbers.fenji == before.fenji && numbers.userId == before.userId &&
                    numbers.seatId == before.seatId,
                "an answer without the phone leaves the numbers as they were");
    return 0;
}
