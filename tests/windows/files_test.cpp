// The Windows file layer, run under Wine: separators, the same-file test,
// untranslated reading, and a replace that never costs the older file.
#include "imagefiles/file_names.h"
#include "imagefiles/problems.h"
#include "imagefiles/safe_output.h"
#include "platform/files.h"
#include "platform/win32/device_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <windows.h>

namespace {

// Binary mode brings carriage returns and 0x1a back as stored. A file that cannot be opened yields
// an empty string, not an exception, so a lost file shows up as a failed comparison.
std::string contents(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// the bytes are on disk and no handle is left open when the caller goes on.
void put(const std::string& name, const std::string& bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep runs going on side by side out of each other's
        // folders.
        folder_ = std::filesystem::temp_directory_path() /
                  ("tavelin-files-" + std::to_string(GetCurrentProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_ / "sub");
        // The protected name and the reported problems belong to the process, not to the fixture,
        // so each test sets them afresh; otherwise one test's protected input or failed save would
        // carry into the next.
        set_protected_input("");
        forget_reported_problems();
    }
    // This overload of remove_all throws when something cannot be deleted, so a test has to close
    // its handles first.
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string at(const std::string& leaf) const { return (folder_ / leaf).string(); }

    std::filesystem::path folder_;
};

TEST(WindowsNames, BackslashSlashAndDriveEndTheFolderPart)
{
    // Only a dot after the last separator starts an extension: "a.b/c.d\pic" has none, so it gains
    // ".srd", while the mono name turns its last letter into "$", giving "pi$". With nothing after
    // the drive or folder, as in "C:", the "$" is simply added.
    struct Case {
        std::string input, srd, mono;
    } cases[] = {
        {"pic.pcx", "pic.srd", "pic.pc$"},
        {"a.b\\pic.pcx", "a.b\\pic.srd", "a.b\\pic.pc$"},
        {"a.b/c.d\\pic", "a.b/c.d\\pic.srd", "a.b/c.d\\pi$"},
        {"x.y\\z.w/pic.pcx", "x.y\\z.w/pic.srd", "x.y\\z.w/pic.pc$"},
        {"C:pic.pcx", "C:pic.srd", "C:pic.pc$"},
        {"C:", "C:.srd", "C:$"},
        {"dir.x\\", "dir.x\\.srd", "dir.x\\$"},
    };
    for (const Case& c : cases) {
        std::string srd = c.input;
        std::string mono;
        make_mono_pcx_name(c.input, mono);
        EXPECT_EQ(make_srd_name(srd), c.srd) << c.input;
        EXPECT_EQ(mono, c.mono) << c.input;
    }
}

TEST(WindowsNames, DevicesAreToldFromFiles)
{
    // The last component decides, whatever its extension or case: "folder\nul.srd" is a device,
    // "a\con\pic.srd" is not. One digit follows "com", so "com10.pcx" is a file. "\\.\C:" is the
    // volume itself, but a path below it is a file.
    struct Case {
        const wchar_t* name;
        bool device;
    } cases[] = {
        {L"com7.pcx", true},      {L"COM7", true},          {L"folder\\nul.srd", true}, {L"con", true},
        {L"aux.pc$", true},       {L"lpt9.a.b", true},      {L"prn", true},               {L"nul:", true},
        {L"\\\\.\\COM7", true},   {L"\\\\.\\pipe\\x", true}, {L"\\\\.\\C:", true},
        {L"\\\\?\\GLOBALROOT\\Device\\Null", true},
        {L"pic.pcx", false},      {L"com10.pcx", false},    {L"comx.srd", false},         {L"console.pcx", false},
        {L"a\\con\\pic.srd", false}, {L"\\\\.\\C:\\pic.srd", false}, {L"\\\\?\\C:\\pic.srd", false},
        {L"\\\\?\\UNC\\server\\share\\pic.srd", false},
        {L"\\\\?\\Volume{26a21bda-a627-11d7-9931-806e6f6e6963}\\pic.srd", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names_a_device(c.name), c.device) << std::filesystem::path(c.name).string();
    }
}

TEST_F(WindowsFiles, TheSameFileByAnyNameIsTheSameFile)
{
    // Both files hold the same byte, so comparing contents could not tell them apart.
    put(at("pic.pcx"), "x");
    put(at("other.pcx"), "x");
    EXPECT_TRUE(same_file(at("pic.pcx"), folder_.string() + "\\sub\\..\\pic.pcx"));
    EXPECT_TRUE(same_file(at("pic.pcx"), folder_.string() + "/PIC.PCX"));
    EXPECT_FALSE(same_file(at("pic.pcx"), at("other.pcx")));
    EXPECT_FALSE(same_file(at("pic.pcx"), at("missing.pcx")));

    // Another name of the input is never written over.
    set_protected_input(at("pic.pcx"));
    EXPECT_FALSE(save_output_file(folder_.string() + "\\sub\\..\\PIC.pcx",
                                  [](std::FILE* stream) { std::fputs("new", stream); }));
    EXPECT_EQ(contents(at("pic.pcx")), "x");
}

TEST_F(WindowsFiles, PicturesAreReadUntranslated)
{
    // Text mode would shorten "\r\n" and stop at 0x1a. The literal is split because "\x1a" would
    // otherwise take the "c" as a further hex digit.
    const std::string bytes("a\r\nb\x1a" "c\n\r", 8);
    put(at("pic.pcx"), bytes);
    std::string why;
    std::FILE* stream = open_picture_file(at("pic.pcx"), why);
    ASSERT_NE(stream, nullptr) << why;
    // Twice the eight bytes expected, so that surplus bytes would show too; the count from fread
    // then trims it.
    std::string read(16, '\0');
    read.resize(std::fread(read.data(), 1, read.size(), stream));
    EXPECT_TRUE(stream_is_regular_file(stream));
    std::fclose(stream);
    EXPECT_EQ(read, bytes);

    EXPECT_EQ(open_picture_file(at("missing.pcx"), why), nullptr);
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_EQ(open_picture_file(at("sub"), why), nullptr);
    EXPECT_EQ(why, "Is a directory");

    // A device is handed back with nothing in it, and is not a file.
    for (const char* device : {"nul", "NUL.pcx", "\\\\.\\nul"}) {
        std::FILE* empty = open_picture_file(device, why);
        ASSERT_NE(empty, nullptr) << device << ": " << why;
        EXPECT_EQ(std::fgetc(empty), EOF) << device;
        EXPECT_FALSE(stream_is_regular_file(empty)) << device;
        std::fclose(empty);
    }
}

TEST_F(WindowsFiles, AnOlderFileIsReplacedUntranslatedAndNothingIsLeftBeside)
{
    // At 16 bytes against the new 4, a tail left by writing over it in place would be seen.
    put(at("pic.srd"), "older and longer");
    const std::string bytes("\n\r\n\x1a", 4);
    EXPECT_TRUE(save_output_file(at("pic.srd"), [&](std::FILE* stream) { std::fwrite(bytes.data(), 1, 4, stream); }));
    EXPECT_EQ(contents(at("pic.srd")), bytes);
    EXPECT_FALSE(any_problem_reported());
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        // Adds one for each entry except the fixture's own folder; a temporary file left behind
        // would make the total 2.
        entries += entry.path().filename() != "sub";
    }
    EXPECT_EQ(entries, 1);
}

// A reader that did not share deletion keeps the older file where it is:
// the save gives up after its retries, says so, and the older file stays.
TEST_F(WindowsFiles, AnOlderFileHeldOpenIsKept)
{
    put(at("pic.srd"), "older");
    HANDLE held = CreateFileA(at("pic.srd").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(save_output_file(at("pic.srd"), [](std::FILE* stream) { std::fputs("newer", stream); }));
    // Closed before the checks, so that the folder can be removed afterwards; the save above uses
    // EXPECT, which lets a failure still reach this line.
    CloseHandle(held);
    EXPECT_TRUE(any_problem_reported());
    EXPECT_EQ(contents(at("pic.srd")), "older");
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        entries += entry.path().filename() != "sub";
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(WindowsFiles, AReadOnlyOlderFileIsKept)
{
    put(at("pic.srd"), "older");
    SetFileAttributesA(at("pic.srd").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(save_output_file(at("pic.srd"), [](std::FILE* stream) { std::fputs("newer", stream); }));
    // Made writable again so that the attribute cannot hinder the removal of the folder.
    SetFileAttributesA(at("pic.srd").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(contents(at("pic.srd")), "older");
}

} // namespace
