// Stored passwords: any stored text is opened without a memory fault, a text without the prefix comes back
// as it is, and every text sealed here opens to itself.
// Input: a stored value; also used as a plain password.
#include "platform/secretprotect.h"
#include "tests/fuzz/fuzzsupport.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FuzzScratch scratch;
    static const bool keyHome = setenv("XDG_DATA_HOME", scratch.Path().c_str(), 1) == 0;
    Require(keyHome, "the password key lives in the scratch folder");
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::string plain = platform::UnprotectSecret(text);
    if (text.rfind("vlsec1:", 0) != 0)
        Require(plain == text, "a value without the prefix is returned as it is");

    const std::string sealed = platform::ProtectSecret(text);
    Require(!sealed.empty(), "a password can be sealed");
    Require(platform::UnprotectSecret(sealed) == text, "a sealed password opens to itself");
    return 0;
}
