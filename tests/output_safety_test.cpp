// Whole runs that cannot save, or must not: the transcript stays as it is, the
// reasons go to standard error, and no file is lost or left half written.
#include "support/paths.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A valid 640 x 480 256-colour PCX picture of the flat scene (every depth 0).
std::string flat_pcx()
{
    std::string pcx(128, '\0');
    auto put16 = [&](std::size_t at, unsigned value) {
        pcx[at] = static_cast<char>(value & 0xFF);
        pcx[at + 1] = static_cast<char>(value >> 8);
    };
    pcx[0] = 10;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = 8;
    put16(8, 639);
    put16(10, 479);
    put16(12, 640);
    put16(14, 480);
    pcx[65] = 1;
    put16(66, 640);
    put16(68, 1);
    std::string row;
    for (int run = 0; run < 10; ++run) {
        row += '\xFF';
        row += '\0';
    }
    row += '\xCA';
    row += '\0';
    for (int y = 0; y < 480; ++y) {
        pcx += row;
    }
    pcx += '\x0C';
    pcx += std::string(768, '\0');
    return pcx;
}

ProcessResult run_in(const std::string& folder, const std::string& argument, ProcessOptions options = {},
                     const std::string& program = TAVELIN_SEAMED)
{
    options.workdir = folder;
    options.env.emplace_back("TAVELIN_TEST_TIME", "1000");
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    ProcessResult result = run_process({program, argument}, options);
    result.err = without_display_notice(result.err);
    return result;
}

// The standard output of a clean run, which no failure may change.
const std::string& clean_transcript()
{
    static const std::string transcript = [] {
        TempDir dir;
        write_file(dir.file("pic.pcx"), flat_pcx());
        ProcessResult result = run_in(dir.path(), "pic");
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return result.out;
    }();
    return transcript;
}

std::set<std::string> files_in(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

bool printable_lines(const std::string& text)
{
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\n') || c == 0x7F) {
            return false;
        }
    }
    return true;
}

TEST(OutputSafety, AFailedSaveKeepsTheOlderFileAndLeavesNoPartialOne)
{
    struct Case {
        const char* what;
        bool read_only_folder;
        long file_size_limit;
        const char* reason;
    };
    const Case cases[] = {
        {"unwritable folder", true, -1, "Permission denied"},
        {"full disk", false, 1000, "File too large"},
    };
    for (const Case& c : cases) {
        TempDir top;
        const std::string folder = top.file("pictures");
        fs::create_directory(folder);
        const std::string picture = flat_pcx();
        write_file(folder + "/pic.pcx", picture);
        write_file(folder + "/pic.srd", "older srd");
        write_file(folder + "/pic.pc$", "older pc$");
        fs::permissions(top.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        // The older files are writable by the run, so only writing in place
        // could spoil them.
        for (const char* older : {"/pic.srd", "/pic.pc$"}) {
            fs::permissions(folder + older, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                fs::perms::group_write | fs::perms::others_read |
                                                fs::perms::others_write);
        }
        ProcessOptions options;
        options.file_size_limit = c.file_size_limit;
        std::string program = TAVELIN_SEAMED;
        if (c.read_only_folder) {
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
            if (geteuid() == 0) {
                // A read-only folder does not stop root; run as nobody.
                const passwd* nobody = getpwnam("nobody");
                ASSERT_NE(nobody, nullptr);
                options.user_id = static_cast<int>(nobody->pw_uid);
                options.group_id = static_cast<int>(nobody->pw_gid);
                // The build tree may sit in a folder nobody cannot enter.
                program = top.file("tavelin");
                fs::copy_file(TAVELIN_SEAMED, program);
                fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
            }
        }
        ProcessResult result = run_in(folder, "pic", options, program);
        EXPECT_EQ(result.exit_status, 1) << c.what << "\n" << result.err;
        EXPECT_EQ(result.out, clean_transcript()) << c.what;
        EXPECT_NE(result.err.find("tavelin: pic.srd: not written"), std::string::npos) << c.what << result.err;
        EXPECT_NE(result.err.find("tavelin: pic.pc$: not written"), std::string::npos) << c.what << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << c.what << result.err;
        EXPECT_EQ(read_file(folder + "/pic.srd"), "older srd") << c.what;
        EXPECT_EQ(read_file(folder + "/pic.pc$"), "older pc$") << c.what;
        EXPECT_EQ(read_file(folder + "/pic.pcx"), picture) << c.what;
        for (const std::string& name : files_in(folder)) {
            EXPECT_TRUE(name == "pic.pcx" || name == "pic.srd" || name == "pic.pc$") << c.what << ": " << name;
        }
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    }
}

TEST(OutputSafety, TheInputPictureIsNeverReplaced)
{
    struct Case {
        const char* argument;
        const char* input;
        const char* link;      // another name for the input, or ""
        bool hard_link;
        const char* refused;   // the output name that is not written
    };
    const Case cases[] = {
        {"a.srd.pcx", "a.srd.pcx", "", false, "a.srd.pcx"},
        {"x.pcx$", "x.pcx$", "", false, "x.pcx$"},
        {"b.pcx", "b.pcx", "b.srd", false, "b.srd"},
        {"c.pcx", "c.pcx", "c.pc$", true, "c.pc$"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string picture = flat_pcx();
        write_file(dir.file(c.input), picture);
        if (*c.link != '\0') {
            if (c.hard_link) {
                fs::create_hard_link(dir.file(c.input), dir.file(c.link));
            } else {
                fs::create_symlink(c.input, dir.file(c.link));
            }
        }
        ProcessResult result = run_in(dir.path(), c.argument);
        EXPECT_EQ(read_file(dir.file(c.input)), picture) << c.argument;
        EXPECT_EQ(result.exit_status, 1) << c.argument;
        EXPECT_EQ(result.out, clean_transcript()) << c.argument;
        EXPECT_NE(result.err.find(std::string("tavelin: ") + c.refused + ": not written"), std::string::npos)
            << c.argument << "\n" << result.err;
    }
}

TEST(OutputSafety, AnyNameGivesACompletedRunWithClearMessages)
{
    const std::vector<std::string> arguments = {
        std::string(5000, 'n'),
        "dir/" + std::string(300, 'n'),
        "missing\x1b[31m/pic\x07",
        "pic\r\x1b]0;title\x07",
        "sub.pcx",
        "sub/",
        "sub",
        ".",
        "..",
    };
    for (const std::string& argument : arguments) {
        TempDir dir;
        fs::create_directory(dir.file("sub.pcx"));
        fs::create_directory(dir.file("sub"));
        fs::create_directory(dir.file("dir"));
        ProcessResult result = run_in(dir.path(), argument);
        const std::string shown = argument.substr(0, 40);
        EXPECT_EQ(result.signal, 0) << shown;
        EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 1) << shown << ": " << result.exit_status;
        EXPECT_EQ(result.out, clean_transcript()) << shown;
        EXPECT_TRUE(printable_lines(result.err)) << shown << "\n" << result.err;
        std::size_t start = 0;
        while (start < result.err.size()) {
            EXPECT_EQ(result.err.compare(start, 9, "tavelin: "), 0) << shown << "\n" << result.err;
            start = result.err.find('\n', start) + 1;
            ASSERT_NE(start, 0u) << "unterminated line";
        }
        EXPECT_TRUE(fs::is_directory(dir.file("sub.pcx")));
        EXPECT_TRUE(fs::is_directory(dir.file("sub")));
    }
}

} // namespace
