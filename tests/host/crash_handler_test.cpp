// The crash handler end to end: a child installs it, crashes, and the parent reads what it
// printed and the files it left in the runtime folder's "crashes" folder.
#include "host/crash_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash_dump.h"
#include "platform/process.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "support/child_process.h"
#include "support/deliberate_faults.h"
#include "support/temporary_folder.h"

// A game routine as the recompiled ones are: named after its console address, reaching
// console memory through the memory helpers. It stores a word at `address`.
extern "C" __attribute__((noinline, no_sanitize("undefined"))) void func_8000CAFE(uint8_t* rdram, uint32_t address) {
    recomp::store_u32(rdram, address, 0x600DF00D);
}

namespace crash_handler_test {

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test_support::ChildOutcome;
using test_support::lines_of;

// Sets the soft and hard limits to 0, so the deliberate crashes leave no core files. The tests
// call it inside the child, which keeps the test process's own limits as they were.
void no_core_files() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// Reads the bytes unchanged, as the dump is not text. A file that can't be opened gives an empty
// string, which then fails the caller's checks on its content.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sixteen upper-case digits padded with zeros, the form the summary lines use for addresses. The
// buffer has one more place for the terminating null.
std::string hex16(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(value));
    return text;
}

// googletest builds a new fixture for each test, so each one has a temporary folder of its own.
// runtime and crashes are only paths here; the fixture creates neither folder.
class CrashHandlerTest : public ::testing::Test {
protected:
    // Files of the crashes folder by name.
    std::vector<fs::path> crash_files() const {
        std::vector<fs::path> files;
        // A missing folder gives an empty list, so the tests fail on the file count instead of on
        // an exception from the iterator.
        if (fs::is_directory(crashes)) {
            for (const auto& entry : fs::directory_iterator(crashes)) {
                files.push_back(entry.path());
            }
        }
        // Directory order is unspecified. Sorted, a dump and a report with the same stem come out
        // as .dmp, then .txt, which is why the tests take files[0] as the dump and files[1] as the
        // report.
        std::sort(files.begin(), files.end());
        return files;
    }

    static bool is_summary_line(const std::string& line) {
        return line.starts_with("[crash] exception=") || line.starts_with("[crash] rip=") ||
               line.starts_with("[crash] access=");
    }

    // The crash's summary lines as standard error shows them and the report repeats them.
    static Lines summary_lines(const std::string& err) {
        Lines summary;
        for (const std::string& line : lines_of(err)) {
            if (is_summary_line(line)) {
                summary.push_back(line);
            }
        }
        return summary;
    }

    // The lines standard error shows after the summary: what the crash meant for the game and
    // where the report went.
    static Lines game_lines(const std::string& err) {
        Lines game;
        for (const std::string& line : lines_of(err)) {
            // Lines without the prefix, such as the runtime library's own message about an
            // exception, are left out.
            if (line.starts_with("[crash] ") && !is_summary_line(line)) {
                game.push_back(line);
            }
        }
        return game;
    }

    // Must stay ahead of runtime and crashes: members are initialised in the order they are
    // declared, and both paths are built from this one.
    test_support::TemporaryFolder temporary;
    fs::path runtime = temporary.path() / "runtime";
    fs::path crashes = runtime / "crashes";
};

// Checks the three summary lines of a write to address 0 in the test binary.
void expect_write_to_zero_summary(const Lines& summary) {
    // A failed ASSERT leaves only this helper, and the calling test goes on. It also keeps the
    // indexing below from running past a short summary.
    ASSERT_EQ(summary.size(), 3u);
    const uint64_t base = platform::executable_image().base;  // the same in the forked child
    std::smatch match;
    // 0x0000000B is 11, the number of SIGSEGV on Linux. The rva has no fixed width, unlike the two
    // addresses.
    ASSERT_TRUE(std::regex_match(summary[0], match,
                                 std::regex("\\[crash\\] exception=0x0000000B address=0x([0-9A-F]{16}) "
                                            "module_base=0x([0-9A-F]{16}) rva=0x([0-9A-F]+)")))
        << summary[0];
    const uint64_t address = std::stoull(match[1], nullptr, 16);
    EXPECT_EQ(match[2].str(), hex16(base));
    // The rva is the faulting address relative to the image base, so base + 0x1234 would show as
    // 1234.
    EXPECT_EQ(std::stoull(match[3], nullptr, 16), address - base);
    EXPECT_TRUE(platform::executable_image().contains(address));
    // The first line's address is put into this pattern, so rip must be the very same value. The
    // other registers are checked for their form only.
    EXPECT_TRUE(std::regex_match(summary[1], std::regex("\\[crash\\] rip=0x" + match[1].str() +
                                                        " rsp=0x[0-9A-F]{16} rax=0x[0-9A-F]{16} rcx=0x[0-9A-F]{16}")))
        << summary[1];
    EXPECT_EQ(summary[2], "[crash] access=write target=0x0000000000000000");
}

TEST_F(CrashHandlerTest, AWriteToAddressZeroLeavesTheSummaryAReportAndADumpWithOneStem) {
    // The second round deletes the folders after the handler is installed, and the same files are
    // expected, so the handler can't rely on folders made at installation.
    for (bool delete_runtime_first : {false, true}) {
        SCOPED_TRACE(delete_runtime_first ? "runtime folder deleted before the crash" : "folders kept");
        // Clears what the first round left; otherwise the second would find four files instead of
        // two.
        fs::remove_all(runtime);
        ChildOutcome outcome = test_support::run_in_child([&] {
            no_core_files();
            host::install_crash_handler(runtime);
            if (delete_runtime_first) {
                fs::remove_all(runtime);
            }
            test_support::write_through_null(1);
        });
        // The child must still die of the original signal after reporting, so that whoever started
        // the program sees a crash and not an ordinary exit.
        EXPECT_EQ(outcome.signal, SIGSEGV);
        const Lines summary = summary_lines(outcome.err);
        expect_write_to_zero_summary(summary);

        const std::vector<fs::path> files = crash_files();
        ASSERT_EQ(files.size(), 2u);
        const fs::path dump = files[0];
        const fs::path report = files[1];
        EXPECT_EQ(dump.extension(), ".dmp");
        EXPECT_EQ(report.extension(), ".txt");
        EXPECT_EQ(dump.stem(), report.stem());
        std::smatch stem;
        const std::string stem_text = report.stem().string();
        // The stem holds date, time, milliseconds and process id. The id is captured to be
        // compared with the one inside the report.
        ASSERT_TRUE(std::regex_match(stem_text, stem,
                                     std::regex("Korvel_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}-\\d{3}_pid-(\\d+)")))
            << stem_text;

        const Lines lines = lines_of(read_text(report));
        // A title, the build line, three summary lines, the dump's path and the report's path.
        ASSERT_EQ(lines.size(), 7u) << read_text(report);
        EXPECT_EQ(lines[0], "Korvel: Dunmere 64 Recompiled crash report");
        // The child is the forked test process, so its main thread's id is the process id.
        EXPECT_TRUE(std::regex_match(lines[1],
                                     std::regex("build=[A-Z][a-z]{2} [ 1-3][0-9] \\d{4} \\d{2}:\\d{2}:\\d{2} process=" +
                                                stem[1].str() + " thread=" + stem[1].str())))
            << lines[1];
        EXPECT_EQ(Lines(lines.begin() + 2, lines.begin() + 5), summary);
        EXPECT_EQ(lines[5], "[crash] minidump=" + dump.string());
        EXPECT_EQ(lines[6], "[crash] report=" + report.string());
        EXPECT_EQ(read_text(dump).substr(0, 8), "KRVLDUMP");
        // No game routine ran here, and address 0 is not the console's.
        EXPECT_EQ(game_lines(outcome.err), (Lines{"[crash] game routine=none on the crashing thread's stack",
                                                  "[crash] report=" + report.string()}));
    }
}

// A fault inside a game routine that reached a console address outside console memory: the
// routine, the console address and the report are named on standard error.
TEST_F(CrashHandlerTest, AFaultInAGameRoutineNamesTheRoutineTheConsoleAddressAndTheReport) {
    ChildOutcome outcome = test_support::run_in_child([&] {
        no_core_files();
        host::install_crash_handler(runtime);
        // Reserved in the child, as only the child makes the store that faults.
        std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
        func_8000CAFE(memory->base(), 0xF1F6A2B4);
    });
    EXPECT_EQ(outcome.signal, SIGSEGV);
    const std::vector<fs::path> files = crash_files();
    ASSERT_EQ(files.size(), 2u);
    // The console address must be the one handed to the routine, not the host address at which the
    // store faulted.
    EXPECT_EQ(game_lines(outcome.err),
              (Lines{"[crash] game routine=func_8000CAFE", "[crash] console address=0xF1F6A2B4",
                     "[crash] report=" + files[1].string()}))
        << outcome.err;
}

// Stands in for the dump writer. It needs no return statement because the trap never comes back.
bool crash_in_dump_writer(platform::SignalSafeFile&, const platform::CrashContext&, const platform::ImageRange&) {
    __builtin_trap();  // SIGILL inside the handler
}

// The two faults raise different signals, so the way the child ends tells which of them ended it:
// SIGSEGV for the write through null, SIGILL for the trap in the dump writer.
TEST_F(CrashHandlerTest, ASecondFaultInsideTheHandlerEndsTheProcessWithItsOwnSignalAndNoSecondReport) {
    ChildOutcome outcome = test_support::run_in_child([&] {
        no_core_files();
        host::install_crash_handler(runtime, crash_in_dump_writer);
        test_support::write_through_null(1);
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    EXPECT_EQ(summary_lines(outcome.err).size(), 3u) << outcome.err;  // the first crash's only
    const std::vector<fs::path> files = crash_files();
    ASSERT_EQ(files.size(), 2u);  // the first crash's report and its (empty) dump
    const Lines lines = lines_of(read_text(files[1]));
    // The title, the build line and the three summary lines are there, while the two lines about
    // the dump and the report are missing. What was written before the second fault must therefore
    // already be in the file.
    ASSERT_EQ(lines.size(), 5u);  // cut short where the dump writer crashed
    EXPECT_EQ(lines[4], "[crash] access=write target=0x0000000000000000");
}

TEST_F(CrashHandlerTest, AFailedDumpIsReportedWithTheSystemsError) {
    ChildOutcome outcome = test_support::run_in_child([&] {
        no_core_files();
        host::install_crash_handler(runtime);
        // Files may grow to 4 KiB: the report fits, the dump (stack and memory map) does not.
        signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG; by default the signal
        // would end the child before it could report the failure. The limit is set inside the
        // child and so does not reach the test process.
        rlimit small{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &small);
        test_support::write_through_null(1);
    });
    EXPECT_EQ(outcome.signal, SIGSEGV);
    const std::vector<fs::path> files = crash_files();
    ASSERT_EQ(files.size(), 2u);
    const Lines lines = lines_of(read_text(files[1]));
    // As many lines as after a good dump: the failure takes the place of the dump's path, and the
    // report is still finished. The dump file is there too, as the count of two files shows.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[5], "[crash] minidump failed error=" + std::to_string(EFBIG));
    EXPECT_EQ(lines[6], "[crash] report=" + files[1].string());
}

TEST_F(CrashHandlerTest, WithoutAWritableCrashesFolderOnlyTheSummaryIsLeft) {
    fs::create_directories(temporary.path() / "blocked");
    // The stream is a temporary, so the file is closed at the end of this statement, before the
    // child starts. A regular file in this place means no crashes folder can be made below it.
    std::ofstream(temporary.path() / "blocked" / "runtime") << "a file where the runtime folder should be";
    ChildOutcome outcome = test_support::run_in_child([&] {
        no_core_files();
        host::install_crash_handler(temporary.path() / "blocked" / "runtime");
        test_support::write_through_null(1);
    });
    EXPECT_EQ(outcome.signal, SIGSEGV);
    expect_write_to_zero_summary(summary_lines(outcome.err));
    const Lines game = game_lines(outcome.err);
    // The second line, which otherwise names the report, now says it could not be written and
    // gives the path that was tried.
    ASSERT_EQ(game.size(), 2u) << outcome.err;
    const std::string crashes_folder = (temporary.path() / "blocked" / "runtime" / "crashes").string();
    EXPECT_TRUE(std::regex_match(
        game[1], std::regex("\\[crash\\] the report could not be written: " + crashes_folder + "/Korvel_.*\\.txt")))
        << game[1];
    // Lists the parent folder to show that nothing was written beside the blocking file either.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(temporary.path() / "blocked")) {
        left.push_back(entry.path());
    }
    EXPECT_EQ(left, std::vector<fs::path>{temporary.path() / "blocked" / "runtime"});
    EXPECT_TRUE(fs::is_regular_file(temporary.path() / "blocked" / "runtime"));
}

TEST_F(CrashHandlerTest, AnUnhandledExceptionIsReportedAsAnAbortWithoutAnAccessLine) {
    ChildOutcome outcome = test_support::run_in_child([&] {
        no_core_files();
        host::install_crash_handler(runtime);
        // An exception that leaves a thread's function calls std::terminate, which aborts. Thrown
        // on the child's main thread, it could be caught by a caller further up the stack.
        std::thread([] {
            throw std::runtime_error("out of cartridge");
        }).join();
    });
    EXPECT_EQ(outcome.signal, SIGABRT);
    // The C++ runtime's own message must still appear, so the crash handler may not replace it.
    EXPECT_NE(outcome.err.find("what():  out of cartridge"), std::string::npos) << outcome.err;
    const Lines summary = summary_lines(outcome.err);
    // One line fewer than for a bad write, because an abort has no memory access to describe.
    // 0x00000006 is the number of SIGABRT.
    ASSERT_EQ(summary.size(), 2u) << outcome.err;
    EXPECT_TRUE(summary[0].starts_with("[crash] exception=0x00000006 address=0x")) << summary[0];
    EXPECT_EQ(crash_files().size(), 2u);
}

// The summary of crashes that never happened, printed into a file.
TEST_F(CrashHandlerTest, TheSummaryNamesTheAccessOnlyForAccessFaults) {
    // The child prints into a file and exits normally, and the parent reads the file afterwards.
    // All checks are made in the parent.
    const fs::path out = temporary.path() / "summary.txt";
    ChildOutcome outcome = test_support::run_in_child([&] {
        host::install_crash_handler(runtime);
        platform::SignalSafeFile file = platform::SignalSafeFile::create_replacing(out.c_str());
        // A null crash must print nothing. The expected lines below begin directly with the first
        // real case, so any output from this call would shift them.
        host::print_exception_summary(file, nullptr);  // nothing
        const uint64_t base = platform::executable_image().base;
        platform::CrashContext crash;
        crash.signal = SIGSEGV;
        crash.instruction_pointer = base + 0x1234;
        crash.stack_pointer = 0x7FFC00001000;
        crash.rax = 1;
        crash.rcx = 0xFFFFFFFFFFFFFFFF;
        // The first pair has no access fault, though access and target are filled in; it shows
        // that the flag alone decides whether the third line appears.
        for (auto [fault, access] :
             {std::pair{false, platform::MemoryAccess::read}, std::pair{true, platform::MemoryAccess::read},
              std::pair{true, platform::MemoryAccess::write}, std::pair{true, platform::MemoryAccess::execute}}) {
            crash.access_fault = fault;
            crash.access = access;
            crash.target = 0xDEAD0000;
            host::print_exception_summary(file, &crash);
        }
    });
    ASSERT_TRUE(outcome.exited);
    const std::string base = hex16(platform::executable_image().base);
    // Built from the parent's image base, which is also the child's because a fork keeps the
    // address layout. The rva is the 0x1234 added to the base above.
    const std::string first = "[crash] exception=0x0000000B address=0x" +
                              hex16(platform::executable_image().base + 0x1234) + " module_base=0x" + base +
                              " rva=0x1234";
    const std::string second = "[crash] rip=0x" + hex16(platform::executable_image().base + 0x1234) +
                               " rsp=0x00007FFC00001000 rax=0x0000000000000001 rcx=0xFFFFFFFFFFFFFFFF";
    // Eleven lines in all: two for the case without an access fault, then three each for read,
    // write and execute.
    EXPECT_EQ(lines_of(read_text(out)),
              (Lines{first, second, first, second, "[crash] access=read target=0x00000000DEAD0000", first, second,
                     "[crash] access=write target=0x00000000DEAD0000", first, second,
                     "[crash] access=execute target=0x00000000DEAD0000"}));
}

}  // namespace

}  // namespace crash_handler_test
