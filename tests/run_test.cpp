// Whole runs of the program as a child process, standard input at its end.
#include "support/paths.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

namespace {

const std::string banner = "\nTavelin SIRDS converter, version 1.0, by the Tavelin authors\n"
                           "Free to copy and share; pass it on unchanged and with this notice.\n"
                           "No warranty of any kind is given or implied.\n\n";
const std::string welcome = "Welcome to the SIRDS PCX converter.\n" + banner;

std::string full_transcript()
{
    return welcome +
           "Allocated Buffer OK.\n"
           "About to read in pic...\n"
           "Pic read and converted to intermediate format OK...\n"
           "Calculating" + std::string(480, '.') +
           "\nAbout to initialize graphics and blast to screen.\n"
           "Hit any key when done viewing.\n"
           "Hit any key to continue...\n"
           "Saving...\n"
           "Done.\n" + banner;
}

bool is_empty_dir(const std::string& path)
{
    return std::filesystem::is_empty(path);
}

TEST(Run, WritesEveryMessageInOrderWithoutAPicture)
{
    // Input at its end, closed, or one key per wait: each runs to the end.
    struct Case {
        const char* what;
        std::string keys;
        bool closed;
    };
    const Case cases[] = {
        {"end of input", "", false},
        {"input closed", "", true},
        {"two keys", "ab", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ProcessOptions options;
        options.stdin_text = c.keys;
        options.close_stdin = c.closed;
        options.workdir = dir.path();
        // Two key waits that do not take the end of input as a key would wait
        // for good: this is the test that says so, and quickly.
        options.time_limit_ms = 5000;
        ProcessResult result = run_process({TAVELIN, "nothing-here"}, options);
        ASSERT_FALSE(result.timed_out) << "still waiting for a key at the end of input";
        EXPECT_EQ(result.out, full_transcript());
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err.substr(0, result.err.find(':')), "tavelin");
        EXPECT_NE(result.err.find("nothing-here.pcx"), std::string::npos);
    }
}

// Each wait takes one byte of a file or pipe and no more: what follows is
// left for whoever reads the input next, as in a script.
TEST(Run, TakesOnlyItsTwoKeysFromAPipe)
{
    TempDir dir;
    ProcessOptions options;
    options.stdin_text = "abc";
    options.workdir = dir.path();
#ifdef _WIN32
    // cmd runs the program and then more, which copies out what is left.
    const std::string program = std::filesystem::path(TAVELIN).make_preferred().string();
    ProcessResult result = run_process({"cmd.exe", "/c", program + " nothing-here >NUL 2>NUL & more"}, options);
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "c");
#else
    // $TAVELIN_EMULATOR: a cross-built program starts through the emulator.
    ProcessResult result =
        run_process({"/bin/sh", "-c", "$TAVELIN_EMULATOR \"$0\" nothing-here >/dev/null 2>&1; cat", TAVELIN}, options);
    EXPECT_EQ(result.out, "c");
#endif
}

TEST(Run, MemoryFailureStopsWithStatus10AndTouchesNoFile)
{
    for (const char* column : {"0", "639"}) {
        SCOPED_TRACE(column);
        TempDir dir;
        ProcessOptions options;
        options.workdir = dir.path();
        options.env = {{"TAVELIN_TEST_FAIL_COLUMN", column}};
        ProcessResult result = run_process({TAVELIN_SEAMED, "PIC"}, options);
        EXPECT_EQ(result.exit_status, 10);
        EXPECT_EQ(result.out, welcome + "Memory Error!!!\n");
        EXPECT_TRUE(is_empty_dir(dir.path()));
    }
}

} // namespace

namespace {

// The .srd of the example picture at a test clock, or, with no time given, at
// the real clock of the program as shipped.
std::string srd_for_time(const std::string& seconds)
{
    TempDir dir;
    write_file(dir.file("PIC.pcx"), read_file(EXAMPLE_PICTURE));
    ProcessOptions options;
    options.workdir = dir.path();
    if (!seconds.empty()) {
        options.env = {{"TAVELIN_TEST_TIME", seconds}};
    }
    ProcessResult result = run_process({seconds.empty() ? TAVELIN : TAVELIN_SEAMED, "PIC"}, options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return read_file(dir.file("PIC.srd"));
}

TEST(Run, TheSeedIsTheLow16BitsOfTheTime)
{
    std::string first = srd_for_time("1000");
    ASSERT_EQ(first.size(), 38400u);
    EXPECT_EQ(srd_for_time("1000"), first);
    EXPECT_EQ(srd_for_time("66536"), first); // 1000 + 65536
    EXPECT_NE(srd_for_time("1001"), first);
    EXPECT_NE(srd_for_time("33768"), first); // 1000 + 32768: bit 15 counts
}

TEST(Run, TheRealClockIsTheTimeOfDay)
{
    // The shipped program at the real clock gives the test build's picture
    // for one of the seconds its run took, however long that was.
    std::time_t before = std::time(nullptr);
    std::string real = srd_for_time("");
    std::time_t after = std::time(nullptr);
    ASSERT_FALSE(real.empty());
    for (std::time_t second = before; second <= after; ++second) {
        if (real == srd_for_time(std::to_string(second))) {
            return;
        }
    }
    ADD_FAILURE() << "the picture is not that of any second from " << before << " to " << after;
}

} // namespace
