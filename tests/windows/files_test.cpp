// The Windows file layer, run under Wine: separators, the same-file test,
// untranslated reading, and a replace that never costs the older file.
#include "imagefiles/file_names.h"
#include "imagefiles/problems.h"
#include "imagefiles/safe_output.h"
#include "platform/files.h"
#include "platform/win32/device_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

namespace {

std::string contents(const std::string& name)
{
    // Binary mode matters: text mode would drop the \r of a \r\n and stop at \x1a, which are the
    // very bytes the tests check. A file that cannot be opened reads as an empty string.
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const std::string& name, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is complete, and no longer held, when the caller goes on.
    std::ofstream(name, std::ios::binary) << bytes;
}

std::string utf8(const wchar_t* text)
{
    // Zeroed, and the last byte is kept out of the conversion, so the result ends in a null even
    // when the text does not fit.
    char out[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out - 1, nullptr, nullptr);
    return out;
}

// Gives each test a folder of its own holding one empty folder, "sub", which the counts of entries
// below leave out.
class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two runs at the same time apart, the test name two tests of one
        // run.
        folder_ = std::filesystem::temp_directory_path() /
                  ("tavelin-files-" + std::to_string(GetCurrentProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_ / "sub");
        // This state outlives a test: one test below leaves its own picture protected, and those
        // with a refused save leave a problem reported, which would upset the checks of the next.
        set_protected_input("");
        forget_reported_problems();
    }
    // Windows does not delete a file that is held without sharing its deletion, so the tests close
    // their handles before they end.
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string at(const std::string& leaf) const { return (folder_ / leaf).string(); }

    std::filesystem::path folder_;
};

TEST(WindowsNames, BackslashSlashAndDriveEndTheFolderPart)
{
    // A dot counts as the start of an extension only after the last separator: "a.b/c.d\pic" has
    // none, so .srd is appended. The mono name has its last character turned into "$", giving
    // "pi$", but never a separator or the drive's colon: "C:" becomes "C:$".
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
        // Windows takes superscript 1 to 3 after COM and LPT for ports too.
        {L"com\u00B9", true},    {L"COM\u00B2.pcx", true}, {L"sub\\Lpt\u00B3.a.b", true}, {L"lpt\u00B9:", true},
        {L"com\u00B3 .pcx", true}, {L"com\u2074.pcx", false}, {L"com\u00B4.pcx", false}, {L"cam\u00B9.pcx", false},
        {L"com\u00B9x.pcx", false}, {L"xcom\u00B9.pcx", false}, {L"co\u00B9.pcx", false},
        {L"com\u00B9\\pic.pcx", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names_a_device(c.name), c.device) << utf8(c.name);
    }
}

// On NTFS "pic.pcx:x" is a stream inside pic.pcx: only a drive letter may
// be followed by a ":".
TEST(WindowsNames, AColonPastTheDriveLetterNamesAStream)
{
    struct Case {
        const wchar_t* name;
        bool stream;
    } cases[] = {
        {L"pic.pcx:stream", true},         {L"pic.pcx:strea$", true},        {L"sub\\a:b\\pic.pcx", true},
        {L"C:pic:x", true},                {L"1:pic", true},                 {L"CC:pic", true},
        {L":", true},                      {L"\\\\?\\C:\\pic.srd:x", true},  {L"\\\\server\\share\\p:x", true},
        {L"pic.pcx", false},               {L"C:pic.pcx", false},            {L"z:\\a\\pic.pcx", false},
        {L"C:", false},                    {L"\\\\?\\C:\\pic.srd", false},   {L"\\\\.\\c:\\pic.srd", false},
        {L"\\\\server\\share\\p", false},
        {L"A:pic", false},                 {L"Z:pic", false},                {L"a:pic", false},
        {L"@:pic", true},                  {L"[:pic", true},                 {L"`:pic", true},
        {L"{:pic", true},                  {L"C::x", true},                  {L"\\\\?\\1:\\p", true},
        {L"\\\\.\\C:x", false},             {L"\\\\x\\C:\\p", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names_a_stream(c.name), c.stream) << utf8(c.name);
    }
}

TEST_F(WindowsFiles, TheSameFileByAnyNameIsTheSameFile)
{
    // Both files have the same bytes, so a comparison by contents would wrongly take them for one.
    put(at("pic.pcx"), "x");
    put(at("other.pcx"), "x");
    EXPECT_TRUE(same_file(at("pic.pcx"), folder_.string() + "\\sub\\..\\pic.pcx"));
    EXPECT_TRUE(same_file(at("pic.pcx"), folder_.string() + "/PIC.PCX"));
    EXPECT_FALSE(same_file(at("pic.pcx"), at("other.pcx")));
    EXPECT_FALSE(same_file(at("pic.pcx"), at("missing.pcx")));

    // Another name of the input is never written over.
    set_protected_input(at("pic.pcx"));
    // The protected name and this one differ in spelling, case and route, so comparing the strings
    // would let the write through.
    EXPECT_FALSE(save_output_file(folder_.string() + "\\sub\\..\\PIC.pcx",
                                  [](std::FILE* stream) { std::fputs("new", stream); }));
    EXPECT_EQ(contents(at("pic.pcx")), "x");
}

TEST_F(WindowsFiles, PicturesAreReadUntranslated)
{
    // The literal is split because \x1ac would be read as one escape. Read as text, the eight
    // bytes would come back as three, "a\nb": \r\n shrinks to \n and \x1a ends the file.
    const std::string bytes("a\r\nb\x1a" "c\n\r", 8);
    put(at("pic.pcx"), bytes);
    std::string why;
    std::FILE* stream = open_picture_file(at("pic.pcx"), why);
    ASSERT_NE(stream, nullptr) << why;
    // Twice the length of the file, so that surplus bytes would show as well as missing ones.
    std::string read(16, '\0');
    read.resize(std::fread(read.data(), 1, read.size(), stream));
    EXPECT_TRUE(stream_is_regular_file(stream));
    std::fclose(stream);
    EXPECT_EQ(read, bytes);

    // A device is handed back with nothing in it, and is not a file.
    for (const char* device : {"nul", "NUL.pcx", "\\\\.\\nul"}) {
        std::FILE* empty = open_picture_file(device, why);
        ASSERT_NE(empty, nullptr) << device << ": " << why;
        EXPECT_EQ(std::fgetc(empty), EOF) << device;
        EXPECT_FALSE(stream_is_regular_file(empty)) << device;
        std::fclose(empty);
    }
}

// The reasons read as on other systems: a picture another program holds
// without sharing its reading (an editor saving it) is a sharing violation,
// "Permission denied" as for a file this user may not read.
TEST_F(WindowsFiles, WhyAPictureCannotBeOpened)
{
    put(at("pic.pcx"), "x");
    // A share mode of 0 makes every other open fail for as long as this handle lives, so it is
    // closed after the loop.
    HANDLE exclusive = CreateFileA(at("held.pcx").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    const struct {
        std::string name, why;
    } cases[] = {
        {at("missing.pcx"), "No such file or directory"},
        {at("sub"), "Is a directory"},
        {at("held.pcx"), "Permission denied"},
        {at("pic.pcx") + ":stream", "the name is a stream inside a file (a \":\" past the drive letter), not a file"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(open_picture_file(c.name, why), nullptr) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
    CloseHandle(exclusive);
}

// On NTFS "pic.pcx:$" would be written into the picture itself.
TEST_F(WindowsFiles, NoOutputGoesIntoAStreamOfAFile)
{
    put(at("pic.pcx"), "x");
    EXPECT_FALSE(save_output_file(at("pic.pcx") + ":$", [](std::FILE* stream) { std::fputs("new", stream); }));
    EXPECT_TRUE(any_problem_reported());
    EXPECT_EQ(contents(at("pic.pcx")), "x");
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        entries.push_back(entry.path().filename().string());
    }
    // A directory is listed in no promised order, so the names are sorted before they are
    // compared.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"pic.pcx", "sub"}));
}

TEST_F(WindowsFiles, AnOlderFileIsReplacedUntranslatedAndNothingIsLeftBeside)
{
    // Longer than the new contents, so a tail of the older file would show if it were merely
    // written over.
    put(at("pic.srd"), "older and longer");
    // Written as text, these four bytes would become six, each \n gaining a \r.
    const std::string bytes("\n\r\n\x1a", 4);
    EXPECT_TRUE(save_output_file(at("pic.srd"), [&](std::FILE* stream) { std::fwrite(bytes.data(), 1, 4, stream); }));
    EXPECT_EQ(contents(at("pic.srd")), bytes);
    EXPECT_FALSE(any_problem_reported());
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        entries += entry.path().filename() != "sub";
    }
    EXPECT_EQ(entries, 1);
}

// Another program that holds a file without sharing its deletion, right when
// the new file is to take the older one's place: a viewer reading the older
// output, or a virus scanner reading the new file. The replace waits for a
// hold of a moment, and gives up on one that lasts, keeping the older file.
struct Hold {
    const char* what;
    bool temporary; // the new file rather than the older output
    DWORD moment_ms; // INFINITE: until the save has ended
    bool replaced;
};

// The hook and the thread's function get no arguments from the test, so what they need passes
// through these. The test sets them anew for each case, before the save.
std::string hold_folder;
const Hold* hold = nullptr;
HANDLE held = INVALID_HANDLE_VALUE;
HANDLE releaser = nullptr;

// Runs beside the save, so the file is let go while the replace is waiting.
DWORD WINAPI release_after_the_moment(void*)
{
    Sleep(hold->moment_ms);
    CloseHandle(held);
    return 0;
}

void hold_right_before_the_replace()
{
    std::string name = hold_folder + "\\pic.srd";
    if (hold->temporary) {
        WIN32_FIND_DATAA found{};
        HANDLE search = FindFirstFileA((hold_folder + "\\.tavelin-*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            // The search gives back the bare file name, so the folder is put in front again.
            name = hold_folder + "\\" + found.cFileName;
            FindClose(search);
        }
    }
    // FILE_SHARE_DELETE is left out: others may still read and write the file, but not rename,
    // replace or delete it.
    held = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held != INVALID_HANDLE_VALUE && hold->moment_ms != INFINITE) {
        releaser = CreateThread(nullptr, 0, release_after_the_moment, nullptr, 0, nullptr);
    }
}

TEST_F(WindowsFiles, AFileHeldForAMomentIsWaitedForAndOneHeldOnIsKept)
{
    const Hold holds[] = {
        {"the older output, for a moment", false, 300, true},
        {"the new file, for a moment", true, 300, true},
        {"the older output, on and on", false, INFINITE, false},
    };
    for (const Hold& h : holds) {
        SCOPED_TRACE(h.what);
        // SetUp runs once for the whole loop, so a problem from one case would still count in the
        // next.
        forget_reported_problems();
        put(at("pic.srd"), "older");
        hold_folder = folder_.string();
        hold = &h;
        held = INVALID_HANDLE_VALUE;
        releaser = nullptr;
        set_before_replacing_hook(hold_right_before_the_replace);
        const bool saved = save_output_file(at("pic.srd"), [](std::FILE* stream) { std::fputs("newer", stream); });
        set_before_replacing_hook(nullptr);
        // Without a hold the first two cases would succeed anyway and prove nothing.
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << "nothing was held";
        if (releaser != nullptr) {
            // The thread reads hold and held, which the next case overwrites, so it must have
            // ended first.
            WaitForSingleObject(releaser, INFINITE);
            CloseHandle(releaser);
        } else {
            // No thread was started for the lasting hold, so it ends here, after the save has
            // given up.
            CloseHandle(held);
        }
        EXPECT_EQ(saved, h.replaced);
        EXPECT_EQ(any_problem_reported(), !h.replaced);
        EXPECT_EQ(contents(at("pic.srd")), h.replaced ? "newer" : "older");
        int entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            entries += entry.path().filename() != "sub";
        }
        EXPECT_EQ(entries, 1) << "a temporary file left beside the output";
    }
}

TEST_F(WindowsFiles, AReadOnlyOlderFileIsKept)
{
    put(at("pic.srd"), "older");
    SetFileAttributesA(at("pic.srd").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(save_output_file(at("pic.srd"), [](std::FILE* stream) { std::fputs("newer", stream); }));
    // Windows refuses to delete a read-only file, so the attribute is taken off before TearDown
    // removes the folder.
    SetFileAttributesA(at("pic.srd").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(contents(at("pic.srd")), "older");
}

} // namespace
