// The "new version" of the browser that the upgrade road installs: it records where it was started from
// in ran.txt beside itself and ends.
#include <fstream>
#include <string>
#include <unistd.h>

int main()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return 1;
    const std::string self(path, static_cast<size_t>(length));
    std::ofstream(self.substr(0, self.rfind('/')) + "/ran.txt") << self << "\n";
    return 0;
}
