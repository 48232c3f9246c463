// The order of a save, tried against a stand-in for the system that records
// each call, fails any one of them, or ends the process between any two.
// The folder it keeps knows what a power cut would leave of each file.
#include "platform/save_steps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The two texts differ in content and length, so a cut-off or mixed file equals neither of them.
const std::string OLDER = "older, whole";
const std::string NEWER = "newer and longer, whole";

// What the process is told when it ends in the middle of a save.
enum class Ending { None, Signal, Kill };
// Thrown by call() to unwind out of the save. It does not derive from std::exception, so a handler
// for that type would not swallow it.
struct Ended {};

// A file in the stand-in folder: its bytes, and those that are on the disk
// and so survive a power cut.
struct Entry {
    std::string bytes;
    std::string on_disk;
};

// Files live in the folder map, but the bytes being saved go through a real C stream, so writing
// and reading back use the C library. Each override passes through call() first, and changes the
// folder only if that call succeeds; close is the exception.
class StandInSystem : public SaveSystem {
public:
    bool unnamed_files = true; // the file system has unnamed files
    // Emptied once it has struck, so a second attempt within the same save can succeed.
    std::string fail;          // the first call of this name fails
    // Compared with the number of calls recorded so far: 0 ends before the first call, 2 lets two
    // calls through and ends before the third.
    std::size_t end_before = 0; // with ending: the process ends before this call
    Ending ending = Ending::None;
    std::string read_only_file; // a stream over it makes every write fail

    std::vector<std::string> calls;
    std::map<std::string, Entry> folder = {{"pic.srd", {OLDER, OLDER}}};

    // An end before close leaves the stream open, and it is closed here. close() sets the pointer
    // to null, so a stream is not closed twice.
    ~StandInSystem() override
    {
        if (stream_ != nullptr) {
            std::fclose(stream_);
        }
    }

    // Each call, and the writer's bytes, pass here. false: it is to fail.
    bool call(const std::string& name)
    {
        // Clean-up that runs while Ended unwinds still calls in here. A process that has ended
        // does nothing more, so such calls are neither recorded nor carried out.
        if (dead_) {
            return false;
        }
        if (ending != Ending::None && calls.size() == end_before) {
            // The signal handler's work is done at the moment of the end, on the file registered
            // just then. A kill skips it and leaves the folder as it stands.
            if (ending == Ending::Signal && !for_signal_.empty()) {
                folder.erase(for_signal_);
            }
            // Set before the throw, because destructors may call back into this object during the
            // unwinding.
            dead_ = true;
            throw Ended{};
        }
        calls.push_back(name);
        if (name == fail) {
            fail.clear();
            return false;
        }
        return true;
    }

    void write(std::FILE* stream)
    {
        // The result is ignored on purpose of the set-up: a failing write has to come from the
        // stream itself, which read_only_file arranges. This call records the step and gives the
        // process a place to end.
        call("write");
        std::fputs(NEWER.c_str(), stream);
    }

    void power_cut()
    {
        // Names survive and contents fall back to what was flushed. A file renamed into place
        // without a flush would therefore turn up empty here.
        for (auto& [name, entry] : folder) {
            entry.bytes = entry.on_disk;
        }
    }

    std::vector<std::string> temporary_files() const
    {
        std::vector<std::string> names;
        for (const auto& [name, entry] : folder) {
            if (name != "pic.srd") {
                names.push_back(name);
            }
        }
        return names;
    }

    bool create_unnamed(const std::string&) override
    {
        // The attempt is recorded even where unnamed files do not exist, so the expected call
        // lists start with create_unnamed in that case too.
        if (!call("create_unnamed") || !unnamed_files) {
            return false;
        }
        // An empty name means that the folder has no entry for the file; close() then leaves the
        // folder alone.
        temp_.clear();
        return true;
    }
    bool create_named(const std::string& folder_part, std::string& why) override
    {
        if (!call("create_named")) {
            return failed("create_named", why);
        }
        temp_ = folder_part + ".tavelin-" + std::to_string(++made_);
        // The name exists from here on with no bytes behind it. They arrive at close(), so a kill
        // in between leaves an unfinished file.
        folder[temp_] = {};
        // Registered as soon as the name exists, so that a signal before the next call already
        // removes it.
        for_signal_ = temp_;
        return true;
    }
    std::FILE* open_stream(std::string& why) override
    {
        if (!call("open_stream")) {
            failed("open_stream", why);
            return nullptr;
        }
        stream_ = read_only_file.empty() ? std::tmpfile() : std::fopen(read_only_file.c_str(), "rb");
        // A new stream has nothing on the disk yet. Without this, a second attempt would inherit
        // the flushed bytes of the first.
        on_disk_.clear();
        return stream_;
    }
    void set_mode(const std::string&) override { call("set_mode"); }
    bool flush_to_disk(std::FILE* stream, std::string& why) override
    {
        if (!call("flush_to_disk")) {
            return failed("flush_to_disk", why);
        }
        // A snapshot of this moment: bytes written after the flush would not survive power_cut().
        on_disk_ = contents(stream);
        return true;
    }
    bool give_name(std::FILE* stream, const std::string& folder_part, std::string& why) override
    {
        if (!call("give_name")) {
            return failed("give_name", why);
        }
        temp_ = folder_part + ".tavelin-" + std::to_string(++made_);
        // The entry takes the stream's present bytes but only the flushed ones as on_disk, so
        // naming a file before flushing it would show as a loss after a power cut.
        folder[temp_] = {contents(stream), on_disk_};
        for_signal_ = temp_;
        return true;
    }
    bool close(std::FILE* stream, std::string& why) override
    {
        // If the process ends here, the exception leaves before fclose and the destructor closes
        // the stream instead.
        const bool ok = call("close");
        // After the end the folder must stay as the process left it, so a close during unwinding
        // releases the stream and changes nothing else.
        if (!dead_ && !temp_.empty()) {
            folder[temp_] = {contents(stream), on_disk_};
        }
        // Done even when the close is to fail: in C a stream is gone after fclose, whatever it
        // returned.
        std::fclose(stream);
        stream_ = nullptr;
        return ok || failed("close", why);
    }
    bool replace(const std::string& name, std::string& why) override
    {
        if (!call("replace")) {
            return failed("replace", why);
        }
        // Bytes and on_disk move together, so flushing too little stays visible under the final
        // name. With no named temporary file, at() throws and the test fails.
        folder[name] = folder.at(temp_);
        folder.erase(temp_);
        // The temporary name is gone, so the handler has nothing left to remove.
        for_signal_.clear();
        return true;
    }
    void remove_temporary() override
    {
        // The call is recorded even with nothing to remove, as for an unnamed file. After the end
        // call() returns false, so a killed process leaves its file behind.
        if (call("remove_temporary") && !for_signal_.empty()) {
            folder.erase(for_signal_);
            for_signal_.clear();
        }
    }

private:
    // Returns false so that callers can fill in the reason and fail in one statement. The text
    // holds the call's name, as in "cannot replace", which the case table compares exactly.
    static bool failed(const std::string& name, std::string& why)
    {
        why = "cannot " + name;
        return false;
    }

    static std::string contents(std::FILE* stream)
    {
        // The flush brings buffered bytes into the file, and ftell gives its length because the
        // position is at the end after writing. A failed ftell gives -1, which counts as empty.
        // The final seek returns to the end, so that the next call measures the full length again.
        std::fflush(stream);
        const long end = std::ftell(stream);
        std::rewind(stream);
        std::string bytes(static_cast<std::size_t>(end > 0 ? end : 0), '\0');
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), stream));
        std::fseek(stream, 0, SEEK_END);
        return bytes;
    }

    bool dead_ = false;
    int made_ = 0;
    // Unlike for_signal_, this keeps its value after a replace or a removal.
    std::string temp_;       // the temporary file's name in the folder, once it has one
    std::string for_signal_; // what the signal handler would remove
    std::string on_disk_;    // what of the temporary file is on the disk
    std::FILE* stream_ = nullptr;
};

// Puts one space between words and gives "" for an empty list, which is how the tests express that
// no temporary file is left.
std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// A file that a stream opened for reading stands on, so that every write to
// that stream fails.
class ReadOnlyFile {
public:
    // The random suffix keeps test processes running side by side apart. The file has to exist,
    // though empty, or opening it for reading would fail and the case would test a missing stream
    // instead of a failed write.
    ReadOnlyFile()
        : path_((fs::temp_directory_path() / ("tavelin-save-steps-" + std::to_string(std::random_device{}())))
                    .string())
    {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    ~ReadOnlyFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Both settings outlast a single test. Resetting them in a destructor also covers a test that a
// failed ASSERT leaves early.
struct SeamsReset {
    ~SeamsReset()
    {
        set_unnamed_temporary_files(true);
        set_before_replacing_hook(nullptr);
    }
};

// The writer goes through system.write, so writing the bytes takes its place in the recorded order
// like any other call.
bool save(StandInSystem& system, SaveFailure& failure)
{
    return save_in_steps(system, "pic.srd", [&](std::FILE* stream) { system.write(stream); }, failure);
}

TEST(SaveSteps, EachFailingCallKeepsTheOlderFileAndLeavesNothing)
{
    struct Case {
        const char* what;
        bool unnamed_files;
        const char* fail;
        const char* calls;
        bool saved;
        const char* reason = ""; // "write": the C library's words for the failed write
        // Expected just where create_named fails: no file was made, so neither close nor
        // remove_temporary follows.
        bool no_temporary_file = false;
        bool unnamed_allowed = true;
    };
    // The lists are compared as a whole, so an extra, missing or swapped call fails the case.
    // After a failed write, for example, neither set_mode nor flush_to_disk may appear. A failed
    // give_name is the one failure here that still ends in a save, by starting over with
    // create_named.
    const Case cases[] = {
        {"an unnamed file, linked in once complete", true, "",
         "create_unnamed open_stream write set_mode flush_to_disk give_name close replace", true},
        {"a named file where there are no unnamed ones", false, "",
         "create_unnamed create_named open_stream write set_mode flush_to_disk close replace", true},
        {"a named file when the test build asks for one", true, "",
         "create_named open_stream write set_mode flush_to_disk close replace", true, "", false, false},
        {"an unnamed file that cannot be linked in is written again under a name", true, "give_name",
         "create_unnamed open_stream write set_mode flush_to_disk give_name close remove_temporary "
         "create_named open_stream write set_mode flush_to_disk close replace",
         true},

        {"unnamed: no stream", true, "open_stream", "create_unnamed open_stream remove_temporary", false,
         "cannot open_stream"},
        {"unnamed: a write fails", true, "write",
         "create_unnamed open_stream write close remove_temporary", false, "write"},
        {"unnamed: the flush to the disk fails", true, "flush_to_disk",
         "create_unnamed open_stream write set_mode flush_to_disk close remove_temporary", false,
         "cannot flush_to_disk"},
        {"unnamed: closing fails", true, "close",
         "create_unnamed open_stream write set_mode flush_to_disk give_name close remove_temporary", false,
         "cannot close"},
        {"unnamed: the replace fails", true, "replace",
         "create_unnamed open_stream write set_mode flush_to_disk give_name close replace remove_temporary",
         false, "cannot replace"},

        {"named: no temporary file", false, "create_named", "create_unnamed create_named", false,
         "cannot create_named", true},
        {"named: no stream", false, "open_stream",
         "create_unnamed create_named open_stream remove_temporary", false, "cannot open_stream"},
        {"named: a write fails", false, "write",
         "create_unnamed create_named open_stream write close remove_temporary", false, "write"},
        {"named: the flush to the disk fails", false, "flush_to_disk",
         "create_unnamed create_named open_stream write set_mode flush_to_disk close remove_temporary", false,
         "cannot flush_to_disk"},
        {"named: closing fails", false, "close",
         "create_unnamed create_named open_stream write set_mode flush_to_disk close remove_temporary", false,
         "cannot close"},
        {"named: the replace fails", false, "replace",
         "create_unnamed create_named open_stream write set_mode flush_to_disk close replace remove_temporary",
         false, "cannot replace"},
    };
    SeamsReset reset;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the system, so it is destroyed after it, when the stream over this file
        // is closed.
        ReadOnlyFile read_only;
        StandInSystem system;
        system.unnamed_files = c.unnamed_files;
        system.fail = c.fail;
        if (system.fail == "write") {
            system.read_only_file = read_only.path();
        }
        // Set for each case, so that the one case with false does not affect those after it.
        set_unnamed_temporary_files(c.unnamed_allowed);
        SaveFailure failure;

        EXPECT_EQ(save(system, failure), c.saved) << failure.reason;

        EXPECT_EQ(joined(system.calls), c.calls);
        // The C library's wording varies, so this asks for some text that did not come from
        // failed(), whose reasons begin with "cannot".
        if (std::string(c.reason) == "write") {
            EXPECT_NE(failure.reason, "");
            EXPECT_EQ(failure.reason.find("cannot"), std::string::npos) << failure.reason;
        } else {
            EXPECT_EQ(failure.reason, c.reason);
        }
        EXPECT_EQ(failure.no_temporary_file, c.no_temporary_file);
        EXPECT_EQ(joined(system.temporary_files()), "") << "a temporary file left";
        const std::string& expected = c.saved ? NEWER : OLDER;
        EXPECT_EQ(system.folder.at("pic.srd").bytes, expected);
        // The second look catches a wrong order that the first cannot: replacing before flushing
        // gives the right bytes now and lost ones after the cut.
        system.power_cut();
        EXPECT_EQ(system.folder.at("pic.srd").bytes, expected) << "after a power cut";
    }
}

// The process ends before each call in turn: on a signal, whose handler
// removes the temporary file, or killed, when nothing is removed.
TEST(SaveSteps, AnEndBetweenAnyTwoCallsKeepsTheOlderFileWhole)
{
    struct Case {
        const char* what;
        bool unnamed_files;
        const char* fail;
        // A kill can leave an unfinished temporary file beside the older one.
        bool kill_may_leave_a_partial_file;
    };
    const Case cases[] = {
        {"an unnamed file", true, "", false},
        {"a named file", false, "", true},
        {"an unnamed file that cannot be linked in", true, "give_name", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An undisturbed run supplies the list of points to end at. The third case makes 15 calls,
        // 8 up to the removal and 7 under a name, so it is tried 15 times for each ending.
        StandInSystem whole;
        whole.unnamed_files = c.unnamed_files;
        whole.fail = c.fail;
        SaveFailure ignored;
        ASSERT_TRUE(save(whole, ignored));
        for (Ending ending : {Ending::Signal, Ending::Kill}) {
            for (std::size_t before = 0; before < whole.calls.size(); ++before) {
                SCOPED_TRACE((ending == Ending::Signal ? "signal before " : "kill before ") + whole.calls[before] +
                             " (call " + std::to_string(before) + ")");
                StandInSystem system;
                system.unnamed_files = c.unnamed_files;
                system.fail = c.fail;
                system.ending = ending;
                system.end_before = before;
                SaveFailure failure;
                EXPECT_THROW(save(system, failure), Ended);

                // The last point tried is just before replace, so the older file has to be in
                // place in every run.
                EXPECT_EQ(system.folder.at("pic.srd").bytes, OLDER);
                if (ending == Ending::Signal) {
                    EXPECT_EQ(joined(system.temporary_files()), "") << "a temporary file left";
                } else if (!c.kill_may_leave_a_partial_file) {
                    // Only the finished file has a name, and it is on the disk.
                    for (const std::string& name : system.temporary_files()) {
                        // With an unnamed file a name appears at give_name, after the flush. A
                        // kill before close or before replace therefore finds a complete file.
                        EXPECT_EQ(system.folder.at(name).bytes, NEWER) << name;
                        EXPECT_EQ(system.folder.at(name).on_disk, NEWER) << name;
                    }
                }
            }
        }
    }
}

// The test build's seam: the temporary file is complete, named and closed
// when the hook runs, and the output not yet replaced.
TEST(SaveSteps, TheHookRunsRightBeforeTheReplace)
{
    // Static because the hook is a lambda without captures and can reach the system in no other
    // way.
    static StandInSystem* watched = nullptr;
    static std::string seen;
    SeamsReset reset;
    set_before_replacing_hook([] {
        seen = joined(watched->calls) + " | " + joined(watched->temporary_files()) + " | " +
               watched->folder.at("pic.srd").bytes;
    });
    StandInSystem system;
    watched = &system;
    SaveFailure failure;
    EXPECT_TRUE(save(system, failure));
    // The list ends at close, with no replace in it. The name is the first one made, with an empty
    // folder part since "pic.srd" has no folder.
    EXPECT_EQ(seen,
              "create_unnamed open_stream write set_mode flush_to_disk give_name close | .tavelin-1 | " + OLDER);
}

// A writer that throws (out of memory) leaves no temporary file behind.
TEST(SaveSteps, AWriterThatThrowsLeavesNothing)
{
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        StandInSystem system;
        system.unnamed_files = unnamed;
        SaveFailure failure;
        EXPECT_THROW(save_in_steps(system, "pic.srd", [](std::FILE*) { throw std::bad_alloc(); }, failure),
                     std::bad_alloc);
        EXPECT_EQ(joined(system.temporary_files()), "");
        EXPECT_EQ(system.folder.at("pic.srd").bytes, OLDER);
        // The removal is asked for even when the file is unnamed and the folder holds nothing to
        // remove.
        EXPECT_EQ(system.calls.back(), "remove_temporary");
    }
}

} // namespace
