/*
 * Checks how the name typed on the command line becomes the names of the picture and of its two
 * outputs, and which arguments bring the help screen instead. The first tests call the name and
 * help functions directly on tables of cases; a NameSystem argument selects the POSIX or the
 * Windows rules, so one build can test both. The later ones run the whole program in scratch
 * folders and compare its standard output, standard error, exit status and the files left. The
 * output names are formed from the completed name, so add_pcx_extension has to run before the
 * other two.
 */
#include "driver/names.h"
#include "support/paths.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The outputs srd and mono are formed from completed, the picture's name, and not from the
// argument as typed.
struct NameCase {
    std::string argument, completed, srd, mono;
};

TEST(FileNames, FormedFromTheFirstArgument)
{
    // Longer than the 255 characters that common file systems take for a name; no file is made
    // here, so only the string handling is tested.
    const std::string long_name(300, 'A');
    // An argument with ".pcx" anywhere in it, even in a folder part, stays as typed. ".srd" is
    // written over four characters from the first dot of the file-name part, or added where there
    // is no dot: "a.b.pcx" loses ".b.p" and becomes "a.srdcx". The mono name has "$" in place of
    // the last character, so "a.pcx.b" gives "a.pcx.$"; after a closing "/" the "$" is added
    // instead.
    const NameCase cases[] = {
        {"PIC", "PIC.pcx", "PIC.srd", "PIC.pc$"},
        {"pic.pcx", "pic.pcx", "pic.srd", "pic.pc$"},
#ifndef _WIN32
        // Windows ignores case: OnWindowsTheExtensionIsFoundInAnyCase.
        {"PIC.PCX", "PIC.PCX.pcx", "PIC.srd.pcx", "PIC.PCX.pc$"},
#endif
        {"a.b.pcx", "a.b.pcx", "a.srdcx", "a.b.pc$"},
        {"a.pcx.b", "a.pcx.b", "a.srd.b", "a.pcx.$"},
        {"x.pc", "x.pc.pcx", "x.srdpcx", "x.pc.pc$"},
        {"name.", "name..pcx", "name.srdx", "name..pc$"},
#ifndef _WIN32
        // A backslash ends a folder part on Windows only: windows/files_test.cpp.
        {"..\\PIC.pcx", "..\\PIC.pcx", ".srdIC.pcx", "..\\PIC.pc$"},
#endif
        {"/X", "/X.pcx", "/X.srd", "/X.pc$"},
        {"/", "/.pcx", "/.srd", "/.pc$"},
        {"ABCDEFGHIJ", "ABCDEFGHIJ.pcx", "ABCDEFGHIJ.srd", "ABCDEFGHIJ.pc$"},
        // The .srd name is formed inside the file-name part, after the last "/".
        {"../pic.pcx", "../pic.pcx", "../pic.srd", "../pic.pc$"},
        {"./pic.pcx", "./pic.pcx", "./pic.srd", "./pic.pc$"},
        {"dir.v2/sub.d/pic", "dir.v2/sub.d/pic.pcx", "dir.v2/sub.d/pic.srd", "dir.v2/sub.d/pic.pc$"},
        {"a.pcx/b", "a.pcx/b", "a.pcx/b.srd", "a.pcx/$"},
        {"a.pcx/name.", "a.pcx/name.", "a.pcx/name.srd", "a.pcx/name$"},
        {"a.pcx/n.p", "a.pcx/n.p", "a.pcx/n.srd", "a.pcx/n.$"},
        {"a.pcx/", "a.pcx/", "a.pcx/.srd", "a.pcx/$"},
        // No length limit.
        {long_name, long_name + ".pcx", long_name + ".srd", long_name + ".pc$"},
        {"x.pcx$", "x.pcx$", "x.srd$", "x.pcx$"},
        {"a.srd.pcx", "a.srd.pcx", "a.srd.pcx", "a.srd.pc$"},
    };
    for (const NameCase& c : cases) {
        // add_pcx_extension changes the string it is given, so it works on a copy and the row
        // keeps the argument for the messages.
        std::string name = c.argument;
        add_pcx_extension(name);
        EXPECT_EQ(name, c.completed) << c.argument;
        std::string mono;
        make_mono_pcx_name(name, mono);
        EXPECT_EQ(mono, c.mono) << c.argument;
        // This relies on make_mono_pcx_name leaving name as it was: its result goes into mono.
        EXPECT_EQ(make_srd_name(name), c.srd) << c.argument;
    }
}

// Windows ignores case in names: there a capital extension is the extension,
// and "SCENE.PCX" is read as typed rather than as "SCENE.PCX.pcx".
TEST(FileNames, OnWindowsTheExtensionIsFoundInAnyCase)
{
    // The posix and windows columns differ only in rows where the extension is there with a
    // capital in it.
    struct Case {
        const char* argument;
        const char* posix;
        const char* windows;
    };
    // The near misses spoil one character of the extension at a time, the dot included, so a
    // comparison that passes over one of them fails a row. The row with the top bit set fails if
    // case is ignored by masking bits.
    const Case cases[] = {
        {"SCENE.PCX", "SCENE.PCX.pcx", "SCENE.PCX"},
        {".PCX", ".PCX.pcx", ".PCX"},
        {"pic.Pcx", "pic.Pcx.pcx", "pic.Pcx"},
        {"pic.pcX", "pic.pcX.pcx", "pic.pcX"},
        {"D.PCX\\pic", "D.PCX\\pic.pcx", "D.PCX\\pic"},
        {"a.PCX.b", "a.PCX.b.pcx", "a.PCX.b"},
        {"pic.pcx", "pic.pcx", "pic.pcx"},
        {"PIC", "PIC.pcx", "PIC.pcx"},
        {"PCX", "PCX.pcx", "PCX.pcx"},
        {"x.PC", "x.PC.pcx", "x.PC.pcx"},
        {"x,PCX", "x,PCX.pcx", "x,PCX.pcx"},
        {"x.PCZ", "x.PCZ.pcx", "x.PCZ.pcx"},
        {"x.QCX", "x.QCX.pcx", "x.QCX.pcx"},
        {"x.PBX", "x.PBX.pcx", "x.PBX.pcx"},
        {"x.pcy", "x.pcy.pcx", "x.pcy.pcx"},
        {"x.\xd0\xc3\xd8", "x.\xd0\xc3\xd8.pcx", "x.\xd0\xc3\xd8.pcx"}, // "PCX" with the top bit set
    };
    for (const Case& c : cases) {
        std::string posix = c.argument;
        std::string windows = c.argument;
        // The third copy is completed without naming a system, which must give the same as naming
        // THIS_SYSTEM.
        std::string native = c.argument;
        EXPECT_EQ(add_pcx_extension(posix, NameSystem::posix), c.posix) << c.argument;
        EXPECT_EQ(add_pcx_extension(windows, NameSystem::windows), c.windows) << c.argument;
        EXPECT_EQ(add_pcx_extension(native), THIS_SYSTEM == NameSystem::windows ? c.windows : c.posix) << c.argument;
    }
    // The outputs of a capital extension on Windows.
    std::string name = "SCENE.PCX";
    // The .srd name covers the capital extension with small letters, while the mono name changes
    // only the final "X" and so keeps ".PC" in capitals.
    std::string mono;
    add_pcx_extension(name, NameSystem::windows);
    make_mono_pcx_name(name, mono);
    EXPECT_EQ(mono, "SCENE.PC$");
    EXPECT_EQ(make_srd_name(name), "SCENE.srd");
}

// Only the first argument counts: help is asked for when it is absent, empty, or begins with a
// space or "?". "/h" in either case asks too, whatever letters follow, unless another "/" comes
// later, which makes it a path such as "/h/pic".
TEST(HelpRequest, OnlyTheseArgumentsAskForHelp)
{
    struct Case {
        // The whole command line, the program's name included, so a row of one entry is a run
        // without arguments.
        std::vector<const char*> args;
        bool help;
    };
    const Case cases[] = {
        {{"tavelin"}, true},
        {{"tavelin", ""}, true},
        {{"tavelin", " pic"}, true},
        {{"tavelin", "?"}, true},
        {{"tavelin", "?PIC"}, true},
        {{"tavelin", "/H"}, true},
        {{"tavelin", "/h"}, true},
        {{"tavelin", "/help"}, true},
        {{"tavelin", "/HELP"}, true},
        {{"tavelin", "-h"}, false},
        {{"tavelin", "--help"}, false},
        {{"tavelin", "PIC", "?"}, false},
        {{"tavelin", "/X"}, false},
        {{"tavelin", "/"}, false},
        {{"tavelin", "/home/u/pic.pcx"}, false},
        {{"tavelin", "/h/pic"}, false},
        {{"tavelin", "/H/"}, false},
        {{"tavelin", "-H"}, false},
        {{"tavelin", "-help"}, false},
        {{"tavelin", "--help-me"}, false},
        {{"tavelin", "-"}, false},
        {{"tavelin", "pic?"}, false},
        {{"tavelin", "\t"}, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = c.args;
        // A real argv ends in a null pointer; argc is taken from c.args below, so the null is not
        // counted.
        argv.push_back(nullptr);
        std::string shown;
        for (std::size_t i = 1; i < c.args.size(); ++i) {
            shown += std::string("[") + c.args[i] + "]";
        }
        const int argc = static_cast<int>(c.args.size());
        EXPECT_EQ(is_help_request(argc, argv.data()), c.help) << shown;
        // These rows hold under both sets of rules; the arguments that depend on the system have
        // the next test to themselves.
        EXPECT_EQ(is_help_request(argc, argv.data(), NameSystem::posix), c.help) << shown;
        EXPECT_EQ(is_help_request(argc, argv.data(), NameSystem::windows), c.help) << shown;
    }
}

// "/?" is how Windows programs are asked for help, and no Windows name can
// hold a "?"; elsewhere it is a name in the root folder.
TEST(HelpRequest, SlashQuestionMarkAsksForHelpOnWindowsOnly)
{
    struct Case {
        const char* argument;
        bool windows_help;
    };
    // Unlike "/h", "/?" still asks for help with a further "/" after it; the "?" must come right
    // after a single leading "/".
    const Case cases[] = {
        {"/?", true}, {"/?x", true}, {"/?/pic", true}, {"/x?", false}, {"-?", false}, {"\\?", false}, {"//?", false},
    };
    for (const Case& c : cases) {
        const char* argv[] = {"tavelin", c.argument, nullptr};
        EXPECT_FALSE(is_help_request(2, argv, NameSystem::posix)) << c.argument;
        EXPECT_EQ(is_help_request(2, argv, NameSystem::windows), c.windows_help) << c.argument;
        EXPECT_EQ(is_help_request(2, argv), THIS_SYSTEM == NameSystem::windows && c.windows_help) << c.argument;
    }
}

TEST(HelpScreen, WritesTheEightTextsAndNothingElse)
{
    // Compared byte for byte with what the program writes, so a change to its wording, spelling or
    // spacing has to be made here as well.
    const std::string help =
        "This utility encodes a file with the SIRDS algorythm and outputs it to a file\n"
        "with the \".SRD\" extension. It will overwrite any file without regard to it's\n"
        "existence. Usage:\n\tTavelin myfile.pcx\n"
        "This would encode the file \"myfile.pcx\" with the sirds that you saw onscreen.\n"
        "It's saved format is a 640x480 monochrome packed bit format.\n"
        "It now also saves out a file named \"myfile.pc$\"this file is a 640x480 monochrome PCX file.\n"
        "You will need to rename this file and then use your favorite paint or viewer program to view.\n"
        "\nOptions: ? or /H - This help screen.\n";
    // No argument, "?" and "/h" with a letter after it: three ways to ask that hold on both
    // systems.
    std::vector<std::vector<std::string>> asks = {{TAVELIN}, {TAVELIN, "?"}, {TAVELIN, "/hx"}};
    // Elsewhere "/?" would be taken as a picture's name and the run would go on to save.
    if (THIS_SYSTEM == NameSystem::windows) {
        asks.push_back({TAVELIN, "/?"});
    }
    for (const std::vector<std::string>& argv : asks) {
        // The run starts in an empty folder, so a file it made under a relative name would show up
        // in the check below.
        TempDir dir;
        ProcessOptions options;
        options.workdir = dir.path();
        ProcessResult result = run_process(argv, options);
        EXPECT_EQ(result.out, help) << argv.size();
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the help screen opens no file";
    }
}

// A name typed for a file that is there, completed into one that is not:
// right after the line that the completed name cannot be opened, as the
// picture is read and before the key waits, the next line names the file
// that is there and says what the program reads. A name of a folder ("sub/",
// "." or "..") writes no outputs, with one line saying so. Nothing more where
// the completed name is there, or where what was typed is no file.
TEST(FileNames, AFileTypedWithoutItsPcxIsNamedAndAFolderGetsNoOutputs)
{
    const std::string hint = ": not read: the picture must be a PNG file, or a 256-colour PCX file named as typed "
                             "plus \".pcx\"; \"Bring your own depth map\" in the README tells how to make one";
    const std::string folder = ": names a folder, not a picture: no output is written";
    // One run of the program: what is in its folder beforehand, what is typed, and what it must
    // say and leave.
    struct Case {
        const char* typed;
        std::vector<std::string> files;   // written into the folder first
        std::vector<std::string> folders; // made there first
        // Compared as a prefix only, so a row may give just the start of the line, as "sub/: names
        // a folder" does.
        const char* first_line;           // standard error's first line after "tavelin: "
        std::string second_line;          // after "tavelin: " and the name typed; empty: none of ours
        int status;
        // False for a typed name that leads to a folder; such a run must add no file.
        bool outputs = true;
    };
    constexpr bool WINDOWS = THIS_SYSTEM == NameSystem::windows;
    const Case cases[] = {
        {"depth.png", {"depth.png"}, {}, "depth.png.pcx: cannot open: No such file or directory", hint, 1},
        // Windows reads a capital extension as typed.
        {"PHOTO.PCX", {"PHOTO.PCX"}, {},
         WINDOWS ? "PHOTO.PCX: not a version 5 PCX file" : "PHOTO.PCX.pcx: cannot open: No such file or directory",
         WINDOWS ? "" : hint, 1},
        {"sub/depth.png", {"sub/depth.png"}, {"sub"}, "sub/depth.png.pcx: cannot open: No such file or directory",
         hint, 1},
        {"missing", {}, {}, "missing.pcx: cannot open: No such file or directory", "", 1},
        {"folder", {}, {"folder"}, "folder.pcx: cannot open: No such file or directory", "", 1},
        {"depth.png", {"depth.png", "depth.png.pcx"}, {}, "depth.png.pcx: not a version 5 PCX file", "", 1},
        {"depth", {"depth", "depth.pcx"}, {}, "the picture could not be shown", "", 0},
        {"sub/", {}, {"sub"}, "sub/.pcx: cannot open: No such file or directory", folder, 1, false},
        // A picture hidden under the name ".pcx" is still read.
        {"sub/", {"sub/.pcx"}, {"sub"}, "sub/: names a folder", "", 1, false},
        {".", {}, {}, "..pcx: cannot open: No such file or directory", folder, 1, false},
        {"..", {}, {}, "...pcx: cannot open: No such file or directory", folder, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TempDir dir;
        for (const std::string& made : c.folders) {
            // Folders come before files, as "sub/depth.png" needs "sub" to exist.
            ASSERT_TRUE(std::filesystem::create_directory(dir.file(made)));
        }
        for (const std::string& file : c.files) {
            // These two names get a real picture, so that reading succeeds. The others get the
            // start of a PNG file, which is refused as PCX where the program does open it.
            bool picture = file == "depth.pcx" || file == "sub/.pcx";
            write_file(dir.file(file), picture ? read_file(EXAMPLE_PICTURE) : std::string("\x89PNG\r\n"));
        }
        ProcessOptions options;
        options.workdir = dir.path();
        ProcessResult result = run_process({TAVELIN, c.typed}, options);
        EXPECT_EQ(result.exit_status, c.status);
        // Looked for even in runs that fail or write no outputs: the transcript goes on to its end
        // whatever became of the picture.
        EXPECT_NE(result.out.find("Saving...\nDone.\n"), std::string::npos) << "the run did not go on";
        // With a start position of 0, rfind can match only at the very beginning, which makes this
        // a prefix test.
        EXPECT_EQ(result.err.rfind(std::string("tavelin: ") + c.first_line, 0), 0u) << result.err;
        // With a single line of output, second is the length of the text and second_line comes out
        // empty; substr also stops at the end of the text when the second line has no newline.
        const std::size_t second = result.err.find('\n') + 1;
        const std::string second_line = result.err.substr(second, result.err.find('\n', second) - second);
        if (!c.second_line.empty()) {
            EXPECT_EQ(second_line, std::string("tavelin: ") + c.typed + c.second_line) << result.err;
        }
        // Tested both ways: the hint must appear where a row expects it and be absent from the
        // others, wherever in standard error it might stand.
        EXPECT_EQ(result.err.find("not read:") != std::string::npos, c.second_line == hint) << result.err;
        EXPECT_EQ(result.err.find("names a folder") != std::string::npos, !c.outputs) << result.err;
        std::size_t entries = 0;
        // Searched recursively because outputs go beside the picture, inside "sub" for
        // "sub/depth.png". Folders are not counted.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            entries += entry.is_regular_file() ? 1 : 0;
        }
        // Two new files, the .srd and the mono picture, on top of those put there: "sub/depth.png"
        // starts with 1 and must end with 3. An output that replaced an existing file would leave
        // the count short.
        EXPECT_EQ(entries, c.files.size() + (c.outputs ? 2 : 0)) << "outputs written or missing";
    }
}

} // namespace
