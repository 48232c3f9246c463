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

// Files without a name in folder, which the save uses where it can.
bool has_unnamed_files(const std::string& folder)
{
    // A program built with the POSIX calls only makes none.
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
// The input picture under one of the output names as well. OtherCapitals:
// the name differs from the input's in capitals only, which Windows takes
// for the same file.
enum class Alias { None, Symlink, HardLink, OtherCapitals };

constexpr const char* NO_SYMLINK = "no symbolic link can be made here (Wine 8 reports one made and makes none; "
                                   "Windows makes one only with the privilege or in developer mode)";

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

// One save: the flat picture in a folder of its own, what stands under its
// output names, and how the run is made. Each step that cannot be taken
// here says why, for the case to be skipped.
class SaveRun {
public:
    explicit SaveRun(const std::string& input = "pic.pcx", std::array<std::string, 2> outputs = {"pic.srd", "pic.pc$"})
        : input_(input), outputs_(std::move(outputs))
    {
        if (!ON_WINDOWS) { // which has no umask
            options_.umask = 022;
        }
        options_.time_limit_ms = 10000;
        options_.env = {{"TAVELIN_TEST_TIME", "1000"}};
    }

    // Where the picture's folder is; call first.
    std::string place(Place place)
    {
        place_ = place;
        folder_ = top_.file("pictures");
        if (place == Place::OnOtherFileSystem) {
            if (!shm_is_elsewhere(top_.path())) {
                return std::string("no writable ") + OTHER_FILE_SYSTEM + " on a file system other than that of " +
                       top_.path();
            }
            folder_ = elsewhere_.emplace(OTHER_FILE_SYSTEM).path();
        } else {
            fs::create_directory(folder_);
        }
        write_file(path(input_), picture_);
        return "";
    }

    // The input under the output name `name` as well.
    std::string alias(Alias alias, const std::string& name)
    {
        alias_ = alias;
        alias_name_ = name;
        if (alias == Alias::Symlink && !make_symlink(input_, path(name))) {
            return NO_SYMLINK;
        }
        if (alias == Alias::HardLink) {
            fs::create_hard_link(path(input_), path(name));
        }
        return "";
    }

    std::string older(Older older, unsigned mode)
    {
        older_ = older;
        for (int i = 0; i < 2; ++i) {
            const std::string output = path(outputs_[i]);
            if (older == Older::File) {
                write_file(output, OLDER_BYTES[i]);
                EXPECT_TRUE(set_mode(output, mode));
            } else if (link_older()) {
                const std::string target = std::string("target") + EXTENSIONS[i];
                write_file(path(target), OLDER_BYTES[i]);
                EXPECT_TRUE(set_mode(path(target), target_mode()));
                if (!make_symlink(target, output)) {
                    return NO_SYMLINK;
                }
            } else if (older == Older::Fifo) {
                EXPECT_TRUE(make_fifo(output, mode));
            }
        }
        return "";
    }

    // As nobody where the tests run as root.
    void unprivileged()
    {
        program_ = as_unprivileged_user(top_, options_);
        give_to(top_.path(), options_);
        give_to(folder_, options_);
    }

    void read_only_folder() { read_only_folder_ = true; }

    // Watched by strace; the system refuses to link an unnamed file in when
    // `refuse_link`, as a security module or a /proc of another process's
    // namespace can.
    std::string traced(bool unnamed_files_wanted, bool refuse_link = false)
    {
        if (const std::string why = why_no_strace(); !why.empty()) {
            return why;
        }
        if (unnamed_files_wanted && !has_unnamed_files(folder_)) {
            return "no unnamed files (O_TMPFILE and /proc/self/fd) for " + folder_ +
                   ", or a program built with the POSIX calls only";
        }
        tracer_ = {STRACE, "-qq", "-o", top_.file("trace"), "-e",
                   "trace=open,openat,creat,fsync,fdatasync,link,linkat,rename,renameat,renameat2"};
        if (refuse_link) {
            tracer_.insert(tracer_.end(), {"-e", "inject=linkat:error=EPERM"});
        }
        // The leak checker cannot work under ptrace; every other case has it.
        options_.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
        return "";
    }

    // The calls strace saw, in order.
    std::string calls() const { return save_calls(read_file(top_.file("trace"))); }

    ProcessOptions& options() { return options_; }

    // Runs the program with the argument, by default the picture's path less ".pcx".
    ProcessResult run(const char* argument = nullptr)
    {
        if (read_only_folder_) {
            fs::permissions(folder_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        }
        std::string prefix;
        if (place_ == Place::InFolder) {
            options_.workdir = folder_;
        } else {
            options_.workdir = top_.path();
            prefix = (place_ == Place::FromAbove ? std::string("pictures") : folder_) + "/";
        }
        std::vector<std::string> command = tracer_;
        command.push_back(program_);
        command.push_back(argument != nullptr ? argument : prefix + "pic");
        ProcessResult result = run_process(command, options_);
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
        return result;
    }

    // What the run left: both outputs new (but for one that is the input)
    // with the given mode, or the older ones as they were; the input as it
    // was, and no other file.
    void expect_outputs(bool saved, unsigned mode) const
    {
        const CleanRun& clean = clean_run();
        EXPECT_EQ(read_file(path(input_)), picture_) << "the input picture changed";
        std::set<std::string> expected_files = {input_};
        if (alias_ != Alias::None) {
            expected_files.insert(alias_name_);
        }
        if (saved || older_ != Older::None) {
            expected_files.insert(outputs_.begin(), outputs_.end());
        }
        if (alias_ == Alias::OtherCapitals) {
            expected_files.erase(alias_name_); // only the input's own spelling is listed
        }
        if (link_older()) {
            expected_files.insert({"target.srd", "target.pc$"});
        }
        EXPECT_EQ(files_in(folder_), expected_files) << "a temporary file left, or an output missing";
        const std::string new_bytes[] = {clean.srd, clean.pcx};
        for (int i = 0; i < 2 && (saved || older_ != Older::None); ++i) {
            SCOPED_TRACE(outputs_[i]);
            const std::string output = path(outputs_[i]);
            if (outputs_[i] == input_ || (alias_ != Alias::None && outputs_[i] == alias_name_)) {
                EXPECT_EQ(read_file(output), picture_);
                continue;
            }
            const std::optional<Entry> entry = entry_at(output);
            ASSERT_TRUE(entry.has_value());
            if (saved) {
                EXPECT_TRUE(entry->regular);
                EXPECT_TRUE(read_file(output) == new_bytes[i]) << "not the bytes of a clean run";
            } else if (older_ == Older::File) {
                EXPECT_EQ(read_file(output), OLDER_BYTES[i]);
            }
            if (saved || older_ == Older::File) {
                EXPECT_EQ(octal(entry->mode), octal(as_shown(mode)));
            }
            if (link_older()) {
                const std::string target = path(std::string("target") + EXTENSIONS[i]);
                EXPECT_EQ(read_file(target), OLDER_BYTES[i]);
                EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(as_shown(target_mode())));
            }
        }
    }

private:
    static constexpr const char* EXTENSIONS[] = {".srd", ".pc$"};
    static constexpr const char* OLDER_BYTES[] = {"older srd", "older pc$"};

    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    bool link_older() const { return older_ == Older::LinkToSetuidFile || older_ == Older::LinkToReadOnlyFile; }
    unsigned target_mode() const { return older_ == Older::LinkToSetuidFile ? 04755 : 0444; }

    TempDir top_;
    std::optional<TempDir> elsewhere_;
    std::string folder_;
    std::string input_;
    std::array<std::string, 2> outputs_;
    std::string picture_ = flat_pcx();
    Place place_ = Place::InFolder;
    Alias alias_ = Alias::None;
    std::string alias_name_;
    Older older_ = Older::None;
    bool read_only_folder_ = false;
    ProcessOptions options_;
    std::string program_ = TAVELIN_SEAMED;
    std::vector<std::string> tracer_;
};

// The run's status, transcript and standard error (all of it but the
// display notice).
void expect_run(const ProcessResult& result, int exit_status, const std::string& err, bool transcript = true)
{
    EXPECT_EQ(result.exit_status, exit_status) << result.err;
    if (transcript) {
        EXPECT_EQ(result.out, clean_transcript());
    }
    EXPECT_EQ(without_display_notice(result.err), err);
}

// "a FIFO is replaced by a new file" runs as a_FIFO_is_replaced_by_a_new_file.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info)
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

// A case is shown by its description.
template <typename Case>
    requires requires(const Case& c) { c.what; }
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.what;
}

#define SKIP_UNLESS_EMPTY(why)                                                                                    \
    if (const std::string reason = (why); !reason.empty())                                                      \
    GTEST_SKIP() << reason

// What stands under the output names: replaced by a new file with the right
// mode, or kept as it was when this user may not write it.
struct OlderCase {
    const char* what;
    const char* posix_only; // why the case cannot apply on Windows
    Older older;
    unsigned older_mode;
    bool unprivileged; // as nobody where the tests run as root
    bool only_as_root;
    bool saved;
    unsigned mode; // of both outputs afterwards, under umask 022
    const char* err = "";
    int exit_status = 0;
};

constexpr const char* NOT_WRITABLE = "tavelin: pic.srd: not written, the existing file is read-only for this user\n"
                                     "tavelin: pic.pc$: not written, the existing file is read-only for this user\n";

const OlderCase OLDER_CASES[] = {
    // what, only on POSIX because, older, its mode, unprivileged, only as root, saved, mode after
    {"new files", nullptr, Older::None, 0, false, false, true, 0644},
    {"a replaced file keeps its permission bits",
     "Windows files have no permission bits to keep, only the read-only attribute, and a read-only older file is "
     "kept",
     Older::File, 0640, false, false, true, 0640},
    {"setuid, setgid and sticky bits are not carried over", "Windows files have no setuid, setgid or sticky bits",
     Older::File, 07777, false, false, true, 0777},
    {"a link to a setuid file is replaced by a new file, the file left alone", "Windows files have no setuid bit",
     Older::LinkToSetuidFile, 0, false, false, true, 0644},
    // The link is what the save replaces, and the file it leads to is never
    // opened: that file's permissions have no say.
    {"a link to a file this user may not write is replaced by a new file, the file left alone", nullptr,
     Older::LinkToReadOnlyFile, 0, true, false, true, 0644},
    {"a FIFO is replaced by a new file",
     "Windows folders hold no FIFOs; output names that are devices are run by windows/devices_test.py", Older::Fifo,
     0666, false, false, true, 0644},
    {"a file this user may not write stays", nullptr, Older::File, 0444, true, false, false, 0444, NOT_WRITABLE, 1},
    {"root replaces a read-only file", "Windows has no root: the read-only attribute keeps a file for every user",
     Older::File, 0444, false, true, true, 0444},
};

class OlderOutputs : public ::testing::TestWithParam<OlderCase> {};

TEST_P(OlderOutputs, AreReplacedWithTheRightModeOrKept)
{
    const OlderCase& c = GetParam();
    if (ON_WINDOWS && c.posix_only != nullptr) {
        GTEST_SKIP() << c.posix_only;
    }
    if (c.only_as_root && !running_as_root()) {
        GTEST_SKIP() << "only root may replace a file that is read-only for it";
    }
    SaveRun save;
    SKIP_UNLESS_EMPTY(save.place(Place::InFolder));
    SKIP_UNLESS_EMPTY(save.older(c.older, c.older_mode));
    if (c.unprivileged) {
        save.unprivileged();
    }
    expect_run(save.run(), c.exit_status, c.err);
    save.expect_outputs(c.saved, c.mode);
}

INSTANTIATE_TEST_SUITE_P(OutputSafety, OlderOutputs, ::testing::ValuesIn(OLDER_CASES), case_name<OlderCase>);

// Folders the outputs cannot be made in, or can only by another way than
// the usual, and a file-size limit. The older files are writable by the run
// where there are any, so only writing in place could spoil them.
struct FolderCase {
    const char* what;
    const char* posix_only;
    Place place;
    const char* argument; // in place of the picture's path less ".pcx"
    unsigned older_mode;  // of an older file under each name; 0: none
    bool unprivileged;
    bool read_only;
    bool named_temporary;  // as where the file system has no unnamed files
    long file_size_limit; // -1: none
    bool saved;
    unsigned mode;
    const char* err = "";
    int exit_status = 0;
};

constexpr const char* READ_ONLY_FOLDER = "a folder's read-only attribute does not keep new files out on Windows; "
                                         "an access list that does is not kept by Wine";

const FolderCase FOLDER_CASES[] = {
    // what, only on POSIX because, place, argument, older mode, unprivileged, read-only, named temporary,
    // file-size limit, saved, mode after
    {"a read-only folder, the run started in it", READ_ONLY_FOLDER, Place::InFolder, nullptr, 0666, true, true,
     false, -1, false, 0666,
     "tavelin: pic.srd: not written, no file can be created in the current folder: Permission denied\n"
     "tavelin: pic.pc$: not written, no file can be created in the current folder: Permission denied\n",
     1},
    {"a file-size limit that the new files pass", "Windows sets no file-size limit on a process", Place::InFolder,
     nullptr, 0666, false, false, false, 1000, false, 0666,
     "tavelin: pic.srd: not written: File too large\n"
     "tavelin: pic.pc$: not written: File too large\n",
     1},
    {"a read-only folder, the run started above it", READ_ONLY_FOLDER, Place::FromAbove, nullptr, 0644, true, true,
     true, -1, false, 0644,
     "tavelin: pictures/pic.srd: not written, no file can be created in the folder pictures: Permission denied\n"
     "tavelin: pictures/pic.pc$: not written, no file can be created in the folder pictures: Permission denied\n",
     1},
    {"the picture's folder on another file system", nullptr, Place::OnOtherFileSystem, nullptr, 0, false, false,
     false, -1, true, 0644},
    {"\"/\", \"h\" and more of a path is no help switch", nullptr, Place::InFolder, "/h/pic", 0, false, false, false,
     -1, false, 0644,
     "tavelin: /h/pic.pcx: cannot open: No such file or directory\n"
     "tavelin: /h/pic.srd: not written, no file can be created in the folder /h: No such file or directory\n"
     "tavelin: /h/pic.pc$: not written, no file can be created in the folder /h: No such file or directory\n",
     1},
    {"the root folder, where nothing can be created, is named",
     "Windows names the root folder of a drive with the drive's letter", Place::InFolder,
     "/tavelin-no-such-picture", 0, true, false, false, -1, false, 0644,
     "tavelin: /tavelin-no-such-picture.pcx: cannot open: No such file or directory\n"
     "tavelin: /tavelin-no-such-picture.srd: not written, no file can be created in the folder /: Permission "
     "denied\n"
     "tavelin: /tavelin-no-such-picture.pc$: not written, no file can be created in the folder /: Permission "
     "denied\n",
     1},
};

class Folders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(Folders, SaveWhereTheyCanAndSayWhyWhereTheyCannot)
{
    const FolderCase& c = GetParam();
    if (ON_WINDOWS && c.posix_only != nullptr) {
        GTEST_SKIP() << c.posix_only;
    }
    SaveRun save;
    SKIP_UNLESS_EMPTY(save.place(c.place));
    if (c.older_mode != 0) {
        SKIP_UNLESS_EMPTY(save.older(Older::File, c.older_mode));
    }
    if (c.unprivileged) {
        save.unprivileged();
    }
    if (c.read_only) {
        save.read_only_folder();
    }
    if (c.named_temporary) {
        save.options().env.emplace_back("TAVELIN_TEST_NAMED_TEMPORARY", "1");
    }
    save.options().file_size_limit = c.file_size_limit;
    expect_run(save.run(c.argument), c.exit_status, c.err);
    save.expect_outputs(c.saved, c.mode);
}

INSTANTIATE_TEST_SUITE_P(OutputSafety, Folders, ::testing::ValuesIn(FOLDER_CASES), case_name<FolderCase>);

// An output name that leads to the input picture: that output is not
// written, the other one is.
struct InputCase {
    const char* what;
    const char* windows_only; // why it applies on Windows alone
    const char* input;
    std::array<std::string, 2> outputs;
    Alias alias;
    const char* alias_name; // the output name that leads to the input too
    const char* err;
};

const InputCase INPUT_CASES[] = {
    {"the .srd name is the input's own", nullptr, "a.srd.pcx", {"a.srd.pcx", "a.srd.pc$"}, Alias::None, "",
     "tavelin: a.srd.pcx: not written, as it would replace the input picture\n"},
    {"the .pc$ name is the input's own", nullptr, "x.pcx$", {"x.srd$", "x.pcx$"}, Alias::None, "",
     "tavelin: x.pcx$: not written, as it would replace the input picture\n"},
    {"the .srd name is a symbolic link to the input", nullptr, "b.pcx", {"b.srd", "b.pc$"}, Alias::Symlink, "b.srd",
     "tavelin: b.srd: not written, as it would replace the input picture\n"},
    {"the .pc$ name is a hard link to the input", nullptr, "c.pcx", {"c.srd", "c.pc$"}, Alias::HardLink, "c.pc$",
     "tavelin: c.pc$: not written, as it would replace the input picture\n"},
    {"the .srd name is the input's own in other capitals",
     "names that differ in capitals only are two files on POSIX systems", "d.SRD.pcx", {"d.srd.pcx", "d.SRD.pc$"},
     Alias::OtherCapitals, "d.srd.pcx", "tavelin: d.srd.pcx: not written, as it would replace the input picture\n"},
};

class InputUnderAnOutputName : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputUnderAnOutputName, IsNotWrittenOver)
{
    const InputCase& c = GetParam();
    if (!ON_WINDOWS && c.windows_only != nullptr) {
        GTEST_SKIP() << c.windows_only;
    }
    SaveRun save(c.input, c.outputs);
    SKIP_UNLESS_EMPTY(save.place(Place::InFolder));
    SKIP_UNLESS_EMPTY(save.alias(c.alias, c.alias_name));
    expect_run(save.run(c.input), 1, c.err);
    save.expect_outputs(true, 0644);
}

INSTANTIATE_TEST_SUITE_P(OutputSafety, InputUnderAnOutputName, ::testing::ValuesIn(INPUT_CASES),
                         case_name<InputCase>);

// Standard output that cannot take the transcript, and standard input
// closed: the files are saved all the same.
enum class Stdout { Collected, ReaderGone, FullDevice };

struct StreamCase {
    const char* what;
    Stdout stdout_to;
    bool stdin_closed_with_display;
    const char* err;
    int exit_status;
};

const StreamCase STREAM_CASES[] = {
    {"standard output's reader gone", Stdout::ReaderGone, false,
     "tavelin: standard output: not all of it was written: Broken pipe\n", 1},
    {"standard output on a full device", Stdout::FullDevice, false,
     "tavelin: standard output: not all of it was written: No space left on device\n", 1},
    {"standard input closed, a window shown", Stdout::Collected, true, "", 0},
};

class Streams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Streams, ThatFailCostOnlyTheirOwnText)
{
    const StreamCase& c = GetParam();
    SaveRun save;
    SKIP_UNLESS_EMPTY(save.place(Place::InFolder));
    ProcessOptions& options = save.options();
    if (c.stdin_closed_with_display) {
        // A window opened with descriptor 0 free could take it over for
        // its connection, and the key wait would read that.
        options.close_stdin = true;
        options.env.emplace_back("SDL_VIDEODRIVER", "dummy");
        // The system's graphics libraries leak; that is not ours to report.
        options.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    }
    options.stdout_reader_gone = c.stdout_to == Stdout::ReaderGone;
    if (c.stdout_to == Stdout::FullDevice) {
        options.stdout_path = FULL_DEVICE;
    }
    expect_run(save.run(), c.exit_status, c.err, c.stdout_to == Stdout::Collected);
    save.expect_outputs(true, 0644);
}

INSTANTIATE_TEST_SUITE_P(OutputSafety, Streams, ::testing::ValuesIn(STREAM_CASES), case_name<StreamCase>);

// The calls the system sees for each output, in order, watched with strace:
// each output is on the disk before it is put in place.
struct CallsCase {
    const char* what;
    unsigned older_mode; // of an older file under each name; 0: none
    bool named_temporary;
    // The system refuses to link an unnamed file in, as a security module or
    // a /proc of another process's namespace can: strace makes linkat fail.
    bool link_refused;
    const char* calls; // for each output
    unsigned mode;
};

const CallsCase CALLS_CASES[] = {
    {"each output is on the disk before it is linked in and put in place", 0, false, false,
     "tmpfile fsync link rename", 0644},
    {"a temporary file named from the start is on the disk before it is put in place", 0, true, false,
     "create fsync rename", 0644},
    {"an unnamed file that cannot be linked in gives way to a named one", 0640, false, true,
     "tmpfile fsync link-refused create fsync rename", 0640},
};

class SaveCalls : public ::testing::TestWithParam<CallsCase> {};

TEST_P(SaveCalls, PutEachOutputOnTheDiskBeforeItIsInPlace)
{
    const CallsCase& c = GetParam();
    SaveRun save;
    SKIP_UNLESS_EMPTY(save.place(Place::InFolder));
    SKIP_UNLESS_EMPTY(save.traced(std::string(c.calls).starts_with("tmpfile"), c.link_refused));
    if (c.older_mode != 0) {
        SKIP_UNLESS_EMPTY(save.older(Older::File, c.older_mode));
    }
    if (c.named_temporary) {
        save.options().env.emplace_back("TAVELIN_TEST_NAMED_TEMPORARY", "1");
    }
    expect_run(save.run(), 0, "");
    EXPECT_EQ(save.calls(), std::string(c.calls) + " " + c.calls);
    save.expect_outputs(true, c.mode);
}

INSTANTIATE_TEST_SUITE_P(OutputSafety, SaveCalls, ::testing::ValuesIn(CALLS_CASES), case_name<CallsCase>);

// A signal while the older output is being replaced: the run ends by it,
// and the older files stay whole, with no temporary file left.
struct SignalCase {
    const char* what;
    int signal;
    bool named_temporary;
};

const SignalCase SIGNAL_CASES[] = {
    {"SIGINT while saving, the temporary file named from the start", SIGINT, true},
    {"SIGTERM while saving, the temporary file unnamed until complete", SIGTERM, false},
    {"SIGHUP while saving, the temporary file unnamed until complete", SIGHUP, false},
    {"SIGQUIT while saving, the temporary file named from the start", SIGQUIT, true},
};

class SignalsWhileSaving : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalsWhileSaving, LeaveTheOlderFilesWhole)
{
    const SignalCase& c = GetParam();
    if (ON_WINDOWS) {
        GTEST_SKIP() << "a POSIX signal; Ctrl-C, Ctrl-Break and the console closing while the older output is "
                        "replaced are run in Wine's console by windows/console_test.py";
    }
    SaveRun save;
    SKIP_UNLESS_EMPTY(save.place(Place::InFolder));
    SKIP_UNLESS_EMPTY(save.older(Older::File, 0640));
    save.options().env.emplace_back("TAVELIN_TEST_SIGNAL_IN_SAVE", std::to_string(c.signal));
    if (c.named_temporary) {
        save.options().env.emplace_back("TAVELIN_TEST_NAMED_TEMPORARY", "1");
    }
    const ProcessResult result = save.run();
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_EQ(without_display_notice(result.err), "");
    save.expect_outputs(false, 0640);
}

INSTANTIATE_TEST_SUITE_P(OutputSafety, SignalsWhileSaving, ::testing::ValuesIn(SIGNAL_CASES),
                         case_name<SignalCase>);

} // namespace
