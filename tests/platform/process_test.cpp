/*
 * Starts shell programs and a thread through the platform layer and judges them by what they leave
 * behind: text in files of a temporary folder, or an atomic flag. The tests hold no handle to what
 * they started, so they poll for that trace up to a bound and then compare the exact result.
 */
#include "base/fileutil.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace {

// Polls for about 20 seconds, 1000 tries 20 ms apart. The size must be above zero because the
// shell's redirection creates the file before echo writes to it.
bool WaitForFile(const std::string& path)
{
    for (int i = 0; i < 1000; ++i) {
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && info.st_size > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(StartProgram, RunsTheProgramDetachedWithoutArguments)
{
    TempDir dir;
    const std::string script = dir.File("program.sh");
    const std::string marker = dir.File("ran");
    const std::string go = dir.File("go");
    // The program waits for a file that the test writes only once StartProgram has returned.
    WriteWholeFile(script, "#!/bin/sh\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done\necho \"args=$#\" > '" +
                               marker + "'\n");
    chmod(script.c_str(), 0755);

    ASSERT_TRUE(platform::StartProgram(script));
    // Had StartProgram waited for the program to end, this line would never be reached, as the
    // script loops until the file exists.
    WriteWholeFile(go, "1");
    ASSERT_TRUE(WaitForFile(marker));
    std::string text;
    ReadWholeFile(marker, text);
    EXPECT_EQ(text, "args=0\n");
}

TEST(StartProgram, ReportsAProgramThatCannotStart)
{
    TempDir dir;
    EXPECT_FALSE(platform::StartProgram(dir.File("missing")));
    EXPECT_FALSE(platform::StartProgram(""));
    const std::string notExecutable = dir.File("data.txt");
    WriteWholeFile(notExecutable, "x");
    EXPECT_FALSE(platform::StartProgram(notExecutable));
}

// The way the test peers run beside a Windows test program: arguments passed as they are, output and errors
// appended to one file, no input.
TEST(StartProgramWithOutput, AppendsOutputAndErrorsOfTheProgramToTheFile)
{
    TempDir dir;
    const std::string output = dir.File("out.txt");
    WriteWholeFile(output, "before\n");
    // The word "sh" becomes $0, so "a b" arrives as $1 with its blank intact and "c" as $2. With
    // no input, read fails and no-input is printed.
    ASSERT_TRUE(platform::StartProgramWithOutput(
        {"/bin/sh", "-c", "echo \"$1 $2\"; echo err >&2; read line || echo no-input; echo done", "sh", "a b", "c"},
        output));
    // Returns at once, since the file already holds "before"; the loop that follows does the
    // waiting, for the program's last word.
    ASSERT_TRUE(WaitForFile(output));
    for (int i = 0; i < 1000 && FileText(output).find("done") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(FileText(output), "before\na b c\nerr\nno-input\ndone\n");
    EXPECT_FALSE(platform::StartProgramWithOutput({dir.File("missing")}, output));
    EXPECT_FALSE(platform::StartProgramWithOutput({}, output));
}

TEST(DetachedThread, RunsItsWork)
{
    std::atomic<bool> ran{false};
    ASSERT_TRUE(platform::StartDetachedThread([&] { ran = true; }));
    for (int i = 0; i < 1000 && !ran; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ran);
}

} // namespace
