// Where the display module is looked for, on scratch folders laid out as an
// installation and as a build tree.
#include "platform/posix/module_location.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
// The Windows window is part of the program, which looks for no module; the
// tests skip before they would ask this.
ModuleSearch find_display_module(const std::string&, const std::string&)
{
    return {};
}
constexpr const char* WHY_NOT_HERE = "the Windows window is part of the program: no display module is looked for";
#else
constexpr const char* WHY_NOT_HERE = "";
#endif

namespace {

class ModuleLocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (*WHY_NOT_HERE != '\0') {
            GTEST_SKIP() << WHY_NOT_HERE;
        }
    }
};

namespace fs = std::filesystem;

constexpr const char* MODULE = "display.so";

struct Layout {
    const char* name;
    std::vector<std::string> files;       // relative to the scratch root
    std::vector<std::string> folders;
    const char* found;                    // relative, or "" for none
};

TEST_F(ModuleLocation, InstalledLayoutFirstThenBesideTheProgramThenNothing)
{
    const Layout layouts[] = {
        {"installed", {"usr/lib/tavelin/display.so"}, {}, "usr/lib/tavelin/display.so"},
        {"build tree", {"usr/bin/display.so"}, {}, "usr/bin/display.so"},
        {"both: the installed one wins", {"usr/lib/tavelin/display.so", "usr/bin/display.so"}, {},
         "usr/lib/tavelin/display.so"},
        {"a folder of that name is no module", {"usr/bin/display.so"}, {"usr/lib/tavelin/display.so"},
         "usr/bin/display.so"},
        {"other places do not count", {"usr/lib/display.so", "usr/display.so", "lib/tavelin/display.so",
                                       "usr/bin/lib/tavelin/display.so"}, {}, ""},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        TempDir root;
        fs::create_directories(root.file("usr/bin"));
        write_file(root.file("usr/bin/tavelin"), "");
        for (const std::string& file : layout.files) {
            fs::create_directories(fs::path(root.file(file)).parent_path());
            write_file(root.file(file), "");
        }
        for (const std::string& folder : layout.folders) {
            fs::create_directories(root.file(folder));
        }
        std::string expected = *layout.found ? root.file(layout.found) : "";
        const ModuleSearch search = find_display_module(root.file("usr/bin/tavelin"), MODULE);
        EXPECT_EQ(search.found, expected);
        // Where it belongs is always among the places named to the user.
        ASSERT_FALSE(search.looked_in.empty());
        EXPECT_EQ(search.looked_in.front(), root.file("usr/lib/tavelin/display.so"));
        if (expected.empty()) {
            EXPECT_EQ(search.looked_in, (std::vector<std::string>{root.file("usr/lib/tavelin/display.so"),
                                                                   root.file("usr/bin/display.so")}));
        }
    }
}

TEST_F(ModuleLocation, NeverTheCurrentFolder)
{
    TempDir root;
    fs::create_directories(root.file("bin"));
    write_file(root.file("bin/tavelin"), "");
    write_file(root.file(MODULE), "");
    fs::path before = fs::current_path();
    fs::current_path(root.path());
    std::string from_installed = find_display_module(root.file("bin/tavelin"), MODULE).found;
    // A program named without a folder, as a shell's PATH lookup never gives.
    std::string from_bare_name = find_display_module("tavelin", MODULE).found;
    std::string from_relative = find_display_module("bin/tavelin", MODULE).found;
    fs::current_path(before);
    EXPECT_EQ(from_installed, "");
    EXPECT_EQ(from_bare_name, "");
    EXPECT_EQ(from_relative, "");
}

} // namespace
