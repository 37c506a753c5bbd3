// Cookie-file lines and the cookie domain of a back-office host: the domain never carries a port, and any
// cookie text gives the browser its pairs without a memory fault.
// Input: host 0x1E cookie-file text.
#include "net/backofficesignin.h"
#include "net/cookiedomain.h"
#include "tests/fuzz/fuzzsupport.h"

#include <string>

namespace {

std::size_t Colons(const std::string& text)
{
    std::size_t count = 0;
    for (char c : text)
        count += c == ':';
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> input = SplitInput(data, size, 2);
    const std::string& host = input[0];
    const std::string domain = CookieDomainOfHost(host);
    Require(host.compare(0, domain.size(), domain) == 0, "the cookie domain is the start of the host");
    const bool bracketed = !host.empty() && host.front() == '[';
    if (!bracketed && Colons(host) <= 1)
        Require(domain.find(':') == std::string::npos, "the cookie domain of a host with a port has no port");

    BuildCookiePairs(input[1], host);
    return 0;
}
