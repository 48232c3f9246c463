// Whole runs that cannot save, or must not: the transcript stays as it is, the
// reasons go to standard error, and no file is lost or left half written.
#include "support/paths.h"
#include "support/pcx_file.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr bool ON_WINDOWS = true;
// Wine's drive Z: is the root folder: its /dev/shm is another file system
// than the prefix's drive C:, and its /dev/full is the full device.
constexpr const char* OTHER_FILE_SYSTEM = "Z:/dev/shm";
constexpr const char* FULL_DEVICE = "Z:/dev/full";
// Named for the rows that cannot run here: Windows has neither signal.
constexpr int SIGHUP = 1;
constexpr int SIGQUIT = 3;
#else
constexpr bool ON_WINDOWS = false;
constexpr const char* OTHER_FILE_SYSTEM = "/dev/shm";
constexpr const char* FULL_DEVICE = "/dev/full";
#endif

// Debian's strace, which watches the calls a save makes.
constexpr const char* STRACE = "/usr/bin/strace";

// A valid 640 x 480 256-colour PCX picture of the flat scene (every depth 0).
std::string flat_pcx()
{
    Bytes packets;
    for (int y = 0; y < 480; ++y) {
        for (int run = 0; run < 10; ++run) {
            packets.insert(packets.end(), {0xFF, 0x00});
        }
        packets.insert(packets.end(), {0xCA, 0x00});
    }
    return pcx_file({.ymax = 479, .row_length = 640}, packets);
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

// What a clean run gives, which no failure may change.
struct CleanRun {
    std::string transcript;
    std::string srd;
    std::string pcx;
};

const CleanRun& clean_run()
{
    static const CleanRun clean = [] {
        TempDir dir;
        write_file(dir.file("pic.pcx"), flat_pcx());
        ProcessResult result = run_in(dir.path(), "pic");
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return CleanRun{result.out, read_file(dir.file("pic.srd")), read_file(dir.file("pic.pc$"))};
    }();
    return clean;
}

const std::string& clean_transcript()
{
    return clean_run().transcript;
}

std::set<std::string> files_in(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// What a name itself is, a link not followed: a regular file or not, and its
// permission bits.
struct Entry {
    bool regular;
    unsigned mode;
};

// The system's side of the cases: the POSIX calls, then their Windows forms.
#ifndef _WIN32
// Root may write anything, so where the tests run as root the run is made as
// nobody. Returns the program to run: a copy that nobody can reach, as the
// build tree may sit in a folder nobody cannot enter.
std::string as_unprivileged_user(const TempDir& top, ProcessOptions& options)
{
    if (geteuid() != 0) {
        return TAVELIN_SEAMED;
    }
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) {
        ADD_FAILURE() << "no user nobody";
        return TAVELIN_SEAMED;
    }
    options.user_id = static_cast<int>(nobody->pw_uid);
    options.group_id = static_cast<int>(nobody->pw_gid);
    const std::string program = top.file("tavelin");
    if (!fs::exists(program)) {
        fs::copy_file(TAVELIN_SEAMED, program);
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }
    return program;
}

bool running_as_root()
{
    return geteuid() == 0;
}

// /dev/shm where it is a file system other than the one of start.
bool shm_is_elsewhere(const std::string& start)
{
    struct stat there, here;
    return stat("/dev/shm", &there) == 0 && access("/dev/shm", W_OK) == 0 && stat(start.c_str(), &here) == 0 &&
           there.st_dev != here.st_dev;
}

// Files without a name in folder, which the save uses where it can: on
// Linux, unless the program was built with the POSIX calls only.
bool has_unnamed_files(const std::string& folder)
{
#if TAVELIN_UNNAMED_FILES
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return access("/proc/self/fd", X_OK) == 0;
#else
    (void)folder;
    return false;
#endif
}

// Why strace cannot watch a run here, or "" where it can.
std::string why_no_strace()
{
    const char* emulator = std::getenv("TAVELIN_EMULATOR");
    if (emulator != nullptr && *emulator != '\0') {
        return "the program runs in an emulator, whose calls strace would see";
    }
    if (access(STRACE, X_OK) != 0) {
        return std::string("no strace at ") + STRACE;
    }
    ProcessResult probe = run_process({STRACE, "-qq", "-o", "/dev/null", "/bin/true"});
    if (probe.exit_status != 0) {
        return "strace cannot trace here: " + probe.err;
    }
    return "";
}

void give_to(const std::string& folder, const ProcessOptions& options)
{
    if (options.user_id < 0) {
        return;
    }
    auto own = [&](const fs::path& path) {
        EXPECT_EQ(lchown(path.c_str(), static_cast<uid_t>(options.user_id), static_cast<gid_t>(options.group_id)),
                  0);
    };
    own(folder);
    for (const auto& entry : fs::directory_iterator(folder)) {
        own(entry.path());
    }
}

bool set_mode(const std::string& path, unsigned mode)
{
    return chmod(path.c_str(), mode) == 0;
}

bool make_fifo(const std::string& path, unsigned mode)
{
    return mkfifo(path.c_str(), mode) == 0;
}

bool make_symlink(const std::string& target, const std::string& link)
{
    fs::create_symlink(target, link);
    return true;
}

std::optional<Entry> entry_at(const std::string& path)
{
    struct stat output {};
    if (lstat(path.c_str(), &output) != 0) {
        return std::nullopt;
    }
    return Entry{S_ISREG(output.st_mode), static_cast<unsigned>(output.st_mode & 07777)};
}

unsigned as_shown(unsigned mode)
{
    return mode;
}
#else
// Windows keeps a file with the read-only attribute for every user, the
// administrator too: the run is made as this user.
std::string as_unprivileged_user(const TempDir&, ProcessOptions&)
{
    return TAVELIN_SEAMED;
}

bool running_as_root()
{
    return false;
}

bool shm_is_elsewhere(const std::string& start)
{
    std::error_code error;
    return fs::is_directory(OTHER_FILE_SYSTEM, error) &&
           fs::path(OTHER_FILE_SYSTEM).root_name() != fs::path(start).root_name();
}

// Windows has no unnamed files: every temporary file has a name from the start.
bool has_unnamed_files(const std::string&)
{
    return false;
}

std::string why_no_strace()
{
    return "strace watches the calls of Linux programs";
}

void give_to(const std::string&, const ProcessOptions&)
{
}

// A mode without the owner's write permission is the read-only attribute;
// that is all of a mode Windows keeps.
bool set_mode(const std::string& path, unsigned mode)
{
    std::error_code error;
    fs::permissions(path, static_cast<fs::perms>(mode), error);
    return !error;
}

bool make_fifo(const std::string&, unsigned)
{
    return false;
}

// The C++ library makes no symbolic links on Windows. Wine 8 reports one
// made and makes none, so the link is looked for.
bool make_symlink(const std::string& target, const std::string& link)
{
    const fs::path link_path(link);
    return CreateSymbolicLinkW(link_path.c_str(), fs::path(target).make_preferred().c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
           GetFileAttributesW(link_path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<Entry> entry_at(const std::string& path)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error) {
        return std::nullopt;
    }
    return Entry{fs::is_regular_file(status), static_cast<unsigned>(status.permissions()) & 07777};
}

// The C library shows a file as readable by all, and writable by all unless
// it has the read-only attribute.
unsigned as_shown(unsigned mode)
{
    return (mode & 0200) != 0 ? 0666 : 0444;
}
#endif

bool printable_lines(const std::string& text)
{
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\n') || c >= 0x7F) {
            return false;
        }
    }
    return true;
}

TEST(OutputSafety, AnyNameGivesACompletedRunWithClearMessages)
{
    const std::vector<std::string> arguments = {
        std::string(5000, 'n'),
        "dir/" + std::string(300, 'n'),
        "missing\x1b[31m/pic\x07",
        "pic\r\x1b]0;title\x07",
        "csi\x9b" "31m",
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

// What stands under the two output names before a save.
enum class Older { None, File, LinkToSetuidFile, LinkToReadOnlyFile, Fifo };
// Where the run starts, and so how the argument reaches the picture's folder.
enum class Place { InFolder, FromAbove, OnOtherFileSystem };
enum class Stdout { Collected, ReaderGone, FullDevice };
// The input picture under one of the output names as well. OtherCapitals:
// the name differs from the input's in capitals only, which Windows takes
// for the same file.
enum class Alias { None, Symlink, HardLink, OtherCapitals };

struct SaveCase {
    const char* what;
    const char* posix_only = nullptr;   // why the case cannot apply on Windows
    const char* windows_only = nullptr; // why it applies on Windows alone
    const char* input = "pic.pcx"; // the picture, in its folder
    std::array<const char*, 2> outputs = {"pic.srd", "pic.pc$"};
    Alias alias = Alias::None;
    const char* alias_name = ""; // the output name that leads to the input too
    Older older = Older::None;
    unsigned older_mode = 0644;
    bool unprivileged = false;  // as nobody where the tests run as root
    bool only_as_root = false;
    Place place = Place::InFolder;
    const char* argument = nullptr; // in place of the picture's path less ".pcx"
    bool folder_read_only = false;
    long file_size_limit = -1;
    Stdout stdout_to = Stdout::Collected;
    bool stdin_closed_with_display = false;
    int signal_in_save = 0;
    bool named_temporary = false;
    // The system refuses to link an unnamed file in, as a security module or
    // a /proc of another process's namespace can: strace makes linkat fail.
    bool link_refused = false;
    // Traced with strace: the calls the system sees for each output, in order.
    const char* calls = nullptr;
    // What the run must leave: both outputs new (but for one that is the
    // input), or the older ones as they were.
    bool saved = true;
    unsigned mode = 0644; // of both outputs afterwards, under umask 022
    const char* err = ""; // all of standard error but the display notice
    int exit_status = 0;
};

constexpr const char* POSIX_SIGNAL = "a POSIX signal; Ctrl-C, Ctrl-Break and the console closing while the "
                                     "older output is replaced are run in Wine's console by windows/console_test.py";

constexpr const char* READ_ONLY_FOLDER = "a folder's read-only attribute does not keep new files out on Windows; "
                                         "an access list that does is not kept by Wine";

const SaveCase SAVE_CASES[] = {
    {.what = "new files"},
    {.what = "a replaced file keeps its permission bits",
     .posix_only = "Windows files have no permission bits to keep, only the read-only attribute, and a "
                   "read-only older file is kept",
     .older = Older::File,
     .older_mode = 0640,
     .mode = 0640},
    {.what = "setuid, setgid and sticky bits are not carried over",
     .posix_only = "Windows files have no setuid, setgid or sticky bits",
     .older = Older::File,
     .older_mode = 07777,
     .mode = 0777},
    {.what = "a link to a setuid file is replaced by a new file, the file left alone",
     .posix_only = "Windows files have no setuid bit",
     .older = Older::LinkToSetuidFile},
    // The link is what the save replaces, and the file it leads to is never
    // opened: that file's permissions have no say.
    {.what = "a link to a file this user may not write is replaced by a new file, the file left alone",
     .older = Older::LinkToReadOnlyFile,
     .unprivileged = true},
    {.what = "a FIFO is replaced by a new file",
     .posix_only = "Windows folders hold no FIFOs; output names that are devices are run by windows/devices_test.py",
     .older = Older::Fifo,
     .older_mode = 0666},
    {.what = "a file this user may not write stays",
     .older = Older::File,
     .older_mode = 0444,
     .unprivileged = true,
     .saved = false,
     .mode = 0444,
     .err = "tavelin: pic.srd: not written, the existing file is read-only for this user\n"
            "tavelin: pic.pc$: not written, the existing file is read-only for this user\n",
     .exit_status = 1},
    {.what = "root replaces a read-only file",
     .posix_only = "Windows has no root: the read-only attribute keeps a file for every user",
     .older = Older::File,
     .older_mode = 0444,
     .only_as_root = true,
     .mode = 0444},
    // The older files are writable by the run in the next two, so only
    // writing in place could spoil them.
    {.what = "a read-only folder, the run started in it",
     .posix_only = READ_ONLY_FOLDER,
     .older = Older::File,
     .older_mode = 0666,
     .unprivileged = true,
     .folder_read_only = true,
     .saved = false,
     .mode = 0666,
     .err = "tavelin: pic.srd: not written, no file can be created in the current folder: Permission denied\n"
            "tavelin: pic.pc$: not written, no file can be created in the current folder: Permission denied\n",
     .exit_status = 1},
    {.what = "a file-size limit that the new files pass",
     .posix_only = "Windows sets no file-size limit on a process",
     .older = Older::File,
     .older_mode = 0666,
     .file_size_limit = 1000,
     .saved = false,
     .mode = 0666,
     .err = "tavelin: pic.srd: not written: File too large\n"
            "tavelin: pic.pc$: not written: File too large\n",
     .exit_status = 1},
    {.what = "a read-only folder, the run started above it",
     .posix_only = READ_ONLY_FOLDER,
     .older = Older::File,
     .unprivileged = true,
     .place = Place::FromAbove,
     .folder_read_only = true,
     .named_temporary = true,
     .saved = false,
     .err = "tavelin: pictures/pic.srd: not written, no file can be created in the folder pictures: "
            "Permission denied\n"
            "tavelin: pictures/pic.pc$: not written, no file can be created in the folder pictures: "
            "Permission denied\n",
     .exit_status = 1},
    {.what = "the picture's folder on another file system", .place = Place::OnOtherFileSystem},
    {.what = "\"/\", \"h\" and more of a path is no help switch",
     .argument = "/h/pic",
     .saved = false,
     .err = "tavelin: /h/pic.pcx: cannot open: No such file or directory\n"
            "tavelin: /h/pic.srd: not written, no file can be created in the folder /h: No such file or "
            "directory\n"
            "tavelin: /h/pic.pc$: not written, no file can be created in the folder /h: No such file or "
            "directory\n",
     .exit_status = 1},
    {.what = "the .srd name is the input's own",
     .input = "a.srd.pcx",
     .outputs = {"a.srd.pcx", "a.srd.pc$"},
     .argument = "a.srd.pcx",
     .err = "tavelin: a.srd.pcx: not written, as it would replace the input picture\n",
     .exit_status = 1},
    {.what = "the .pc$ name is the input's own",
     .input = "x.pcx$",
     .outputs = {"x.srd$", "x.pcx$"},
     .argument = "x.pcx$",
     .err = "tavelin: x.pcx$: not written, as it would replace the input picture\n",
     .exit_status = 1},
    {.what = "the .srd name is a symbolic link to the input",
     .input = "b.pcx",
     .outputs = {"b.srd", "b.pc$"},
     .alias = Alias::Symlink,
     .alias_name = "b.srd",
     .argument = "b.pcx",
     .err = "tavelin: b.srd: not written, as it would replace the input picture\n",
     .exit_status = 1},
    {.what = "the .pc$ name is a hard link to the input",
     .input = "c.pcx",
     .outputs = {"c.srd", "c.pc$"},
     .alias = Alias::HardLink,
     .alias_name = "c.pc$",
     .argument = "c.pcx",
     .err = "tavelin: c.pc$: not written, as it would replace the input picture\n",
     .exit_status = 1},
    {.what = "the .srd name is the input's own in other capitals",
     .windows_only = "names that differ in capitals only are two files on POSIX systems",
     .input = "d.SRD.pcx",
     .outputs = {"d.srd.pcx", "d.SRD.pc$"},
     .alias = Alias::OtherCapitals,
     .alias_name = "d.srd.pcx",
     .argument = "d.SRD.pcx",
     .err = "tavelin: d.srd.pcx: not written, as it would replace the input picture\n",
     .exit_status = 1},
    {.what = "standard output's reader gone",
     .stdout_to = Stdout::ReaderGone,
     .err = "tavelin: standard output: not all of it was written: Broken pipe\n",
     .exit_status = 1},
    {.what = "standard output on a full device",
     .stdout_to = Stdout::FullDevice,
     .err = "tavelin: standard output: not all of it was written: No space left on device\n",
     .exit_status = 1},
    {.what = "standard input closed, a window shown", .stdin_closed_with_display = true},
    {.what = "each output is on the disk before it is linked in and put in place",
     .calls = "tmpfile fsync link rename"},
    {.what = "a temporary file named from the start is on the disk before it is put in place",
     .named_temporary = true,
     .calls = "create fsync rename"},
    {.what = "an unnamed file that cannot be linked in gives way to a named one",
     .older = Older::File,
     .older_mode = 0640,
     .link_refused = true,
     .calls = "tmpfile fsync link-refused create fsync rename",
     .mode = 0640},
    {.what = "SIGINT while saving, the temporary file named from the start",
     .posix_only = POSIX_SIGNAL,
     .older = Older::File,
     .older_mode = 0640,
     .signal_in_save = SIGINT,
     .named_temporary = true,
     .saved = false,
     .mode = 0640},
    {.what = "SIGTERM while saving, the temporary file unnamed until complete",
     .posix_only = POSIX_SIGNAL,
     .older = Older::File,
     .older_mode = 0640,
     .signal_in_save = SIGTERM,
     .saved = false,
     .mode = 0640},
    {.what = "SIGHUP while saving, the temporary file unnamed until complete",
     .posix_only = POSIX_SIGNAL,
     .older = Older::File,
     .older_mode = 0640,
     .signal_in_save = SIGHUP,
     .saved = false,
     .mode = 0640},
    {.what = "SIGQUIT while saving, the temporary file named from the start",
     .posix_only = POSIX_SIGNAL,
     .older = Older::File,
     .older_mode = 0640,
     .signal_in_save = SIGQUIT,
     .named_temporary = true,
     .saved = false,
     .mode = 0640},
};

std::string octal(unsigned mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode);
    return text;
}

// The file calls of a save in an strace log, in order: "tmpfile" (an unnamed
// file made), "create" (a named temporary file made), "fsync", "link" or
// "link-refused" (an unnamed file linked in), "rename".
std::string save_calls(const std::string& log)
{
    std::istringstream lines(log);
    std::string line, calls;
    auto add = [&](const char* call) { calls += (calls.empty() ? "" : " ") + std::string(call); };
    while (std::getline(lines, line)) {
        const bool temporary = line.find(".tavelin-") != std::string::npos;
        const bool refused = line.find(") = -1 ") != std::string::npos;
        if (line.starts_with("openat(") && line.find("O_TMPFILE") != std::string::npos) {
            add("tmpfile");
        } else if (line.starts_with("open") && temporary && line.find("O_CREAT") != std::string::npos) {
            add("create");
        } else if (line.starts_with("fsync(") || line.starts_with("fdatasync(")) {
            add(line.starts_with("fsync(") ? "fsync" : "fdatasync");
        } else if (line.starts_with("link") && temporary) {
            add(refused ? "link-refused" : "link");
        } else if (line.starts_with("rename") && temporary) {
            add("rename");
        }
    }
    return calls;
}

constexpr const char* NO_SYMLINK = "no symbolic link can be made here (Wine 8 reports one made and makes none; "
                                   "Windows makes one only with the privilege or in developer mode)";

void PrintTo(const SaveCase& c, std::ostream* out)
{
    *out << c.what;
}

class EachSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(EachSave, LeavesTheRightFilesModesMessagesAndStatus)
{
    const SaveCase& c = GetParam();
    if (ON_WINDOWS && c.posix_only != nullptr) {
        GTEST_SKIP() << c.posix_only;
    }
    if (!ON_WINDOWS && c.windows_only != nullptr) {
        GTEST_SKIP() << c.windows_only;
    }
    if (c.only_as_root && !running_as_root()) {
        GTEST_SKIP() << "only root may replace a file that is read-only for it";
    }
    const bool traced = c.calls != nullptr || c.link_refused;
    if (const std::string no_strace = traced ? why_no_strace() : ""; !no_strace.empty()) {
        GTEST_SKIP() << no_strace;
    }
    const CleanRun& clean = clean_run();
    TempDir top;
    std::string folder = top.file("pictures");
    std::optional<TempDir> other_file_system;
    if (c.place == Place::OnOtherFileSystem) {
        if (!shm_is_elsewhere(top.path())) {
            GTEST_SKIP() << "no writable " << OTHER_FILE_SYSTEM << " on a file system other than that of "
                         << top.path();
        }
        folder = other_file_system.emplace(OTHER_FILE_SYSTEM).path();
    } else {
        fs::create_directory(folder);
    }
    if (c.calls != nullptr && std::string(c.calls).starts_with("tmpfile") && !has_unnamed_files(folder)) {
        GTEST_SKIP() << "no unnamed files (O_TMPFILE and /proc/self/fd) for " << folder
                     << ", or a program built with the POSIX calls only";
    }
    const std::string picture = flat_pcx();
    write_file(folder + "/" + c.input, picture);
    if (c.alias == Alias::Symlink) {
        if (!make_symlink(c.input, folder + "/" + c.alias_name)) {
            GTEST_SKIP() << NO_SYMLINK;
        }
    } else if (c.alias == Alias::HardLink) {
        fs::create_hard_link(folder + "/" + c.input, folder + "/" + c.alias_name);
    }
    auto is_input = [&](const std::string& output) {
        return output == c.input || (c.alias != Alias::None && output == c.alias_name);
    };
    const char* const extensions[] = {".srd", ".pc$"};
    const std::string older_bytes[] = {"older srd", "older pc$"};
    const bool link_older = c.older == Older::LinkToSetuidFile || c.older == Older::LinkToReadOnlyFile;
    const unsigned target_mode = c.older == Older::LinkToSetuidFile ? 04755 : 0444;
    for (int i = 0; i < 2; ++i) {
        const std::string path = folder + "/" + c.outputs[i];
        if (c.older == Older::File) {
            write_file(path, older_bytes[i]);
            ASSERT_TRUE(set_mode(path, c.older_mode));
        } else if (link_older) {
            const std::string target = std::string("target") + extensions[i];
            write_file(folder + "/" + target, older_bytes[i]);
            ASSERT_TRUE(set_mode(folder + "/" + target, target_mode));
            if (!make_symlink(target, path)) {
                GTEST_SKIP() << NO_SYMLINK;
            }
        } else if (c.older == Older::Fifo) {
            ASSERT_TRUE(make_fifo(path, c.older_mode));
        }
    }

    ProcessOptions options;
    if (!ON_WINDOWS) { // which has no umask
        options.umask = 022;
    }
    options.time_limit_ms = 10000;
    options.file_size_limit = c.file_size_limit;
    options.env = {{"TAVELIN_TEST_TIME", "1000"}};
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    if (c.stdin_closed_with_display) {
        // A window opened with descriptor 0 free could take it over for
        // its connection, and the key wait would read that.
        options.close_stdin = true;
        options.env.emplace_back("SDL_VIDEODRIVER", "dummy");
        // The system's graphics libraries leak; that is not ours to report.
        options.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
        options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    }
    if (c.signal_in_save != 0) {
        options.env.emplace_back("TAVELIN_TEST_SIGNAL_IN_SAVE", std::to_string(c.signal_in_save));
    }
    if (c.named_temporary) {
        options.env.emplace_back("TAVELIN_TEST_NAMED_TEMPORARY", "1");
    }
    if (c.stdout_to == Stdout::ReaderGone) {
        options.stdout_reader_gone = true;
    } else if (c.stdout_to == Stdout::FullDevice) {
        options.stdout_path = FULL_DEVICE;
    }
    std::string program = TAVELIN_SEAMED;
    if (c.unprivileged) {
        program = as_unprivileged_user(top, options);
        give_to(top.path(), options);
        give_to(folder, options);
    }
    if (c.folder_read_only) {
        fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    std::string prefix;
    if (c.place == Place::InFolder) {
        options.workdir = folder;
    } else {
        options.workdir = top.path();
        prefix = (c.place == Place::FromAbove ? std::string("pictures") : folder) + "/";
    }
    std::vector<std::string> command = {program, c.argument != nullptr ? c.argument : prefix + "pic"};
    const std::string trace = top.file("trace");
    if (traced) {
        std::vector<std::string> strace = {STRACE, "-qq", "-o", trace, "-e",
                                           "trace=open,openat,creat,fsync,fdatasync,link,linkat,rename,renameat,"
                                           "renameat2"};
        if (c.link_refused) {
            strace.insert(strace.end(), {"-e", "inject=linkat:error=EPERM"});
        }
        // The leak checker cannot work under ptrace; every other case has it.
        options.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
        command.insert(command.begin(), strace.begin(), strace.end());
    }

    ProcessResult result = run_process(command, options);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);

    if (c.signal_in_save != 0) {
        EXPECT_EQ(result.signal, c.signal_in_save);
    } else {
        EXPECT_EQ(result.exit_status, c.exit_status) << result.err;
        if (c.stdout_to == Stdout::Collected) {
            EXPECT_EQ(result.out, clean.transcript);
        }
    }
    EXPECT_EQ(without_display_notice(result.err), c.err);
    if (c.calls != nullptr) {
        EXPECT_EQ(save_calls(read_file(trace)), std::string(c.calls) + " " + c.calls);
    }

    EXPECT_EQ(read_file(folder + "/" + c.input), picture) << "the input picture changed";
    std::set<std::string> expected_files = {c.input};
    if (c.alias != Alias::None) {
        expected_files.insert(c.alias_name);
    }
    if (c.saved || c.older != Older::None) {
        expected_files.insert(c.outputs.begin(), c.outputs.end());
    }
    if (c.alias == Alias::OtherCapitals) {
        expected_files.erase(c.alias_name); // only the input's own spelling is listed
    }
    if (link_older) {
        expected_files.insert({"target.srd", "target.pc$"});
    }
    EXPECT_EQ(files_in(folder), expected_files) << "a temporary file left, or an output missing";
    const std::string new_bytes[] = {clean.srd, clean.pcx};
    for (int i = 0; i < 2 && (c.saved || c.older != Older::None); ++i) {
        SCOPED_TRACE(c.outputs[i]);
        const std::string path = folder + "/" + c.outputs[i];
        if (is_input(c.outputs[i])) {
            EXPECT_EQ(read_file(path), picture);
            continue;
        }
        const std::optional<Entry> output = entry_at(path);
        ASSERT_TRUE(output.has_value());
        if (c.saved) {
            EXPECT_TRUE(output->regular);
            EXPECT_TRUE(read_file(path) == new_bytes[i]) << "not the bytes of a clean run";
        } else if (c.older == Older::File) {
            EXPECT_EQ(read_file(path), older_bytes[i]);
        }
        if (c.saved || c.older == Older::File) {
            EXPECT_EQ(octal(output->mode), octal(as_shown(c.mode)));
        }
        if (link_older) {
            const std::string target = folder + "/target" + extensions[i];
            EXPECT_EQ(read_file(target), older_bytes[i]);
            EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(as_shown(target_mode)));
        }
    }
}

// "a FIFO is replaced by a new file" runs as A_FIFO_is_replaced_by_a_new_file.
std::string case_name(const ::testing::TestParamInfo<SaveCase>& info)
{
    std::string name;
    for (const char* c = info.param.what; *c != '\0'; ++c) {
        const bool word = std::isalnum(static_cast<unsigned char>(*c)) != 0;
        if (word) {
            name += *c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(OutputSafety, EachSave, ::testing::ValuesIn(SAVE_CASES), case_name);

} // namespace
