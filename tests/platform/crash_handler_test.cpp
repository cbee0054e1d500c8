// Fatal signals reaching the crash callback, and the dump it can write. Every crash happens in
// a forked child.
#include "platform/crash_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash_dump.h"
#include "platform/process.h"
#include "platform/signal_safe.h"
#include "platform/thread_names.h"
#include "support/child_process.h"
#include "support/deliberate_faults.h"
#include "support/temporary_folder.h"

namespace crash_handler_test {

namespace {

namespace fs = std::filesystem;
using test_support::ChildOutcome;

// Sets both the soft and the hard limit to zero. Called inside the child, it leaves the test
// process's own limits alone.
void no_core_files() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// Prints what the callback was told on standard output: "signal=S access=A target=T ip=I".
void print_crash(const platform::CrashContext& crash) {
    // This runs inside a signal handler, where stdio or the heap may have been interrupted
    // halfway, so the line is built in a SignalSafeText and sent with a single write.
    platform::SignalSafeText text;
    text.text("signal=").decimal(static_cast<uint32_t>(crash.signal));
    text.text(" access=").text(crash.access_fault ? "" : "none");
    if (crash.access_fault) {
        text.decimal(static_cast<uint32_t>(crash.access));
    }
    // The hex fields carry no 0x prefix: a read of address 0x10 prints target=10.
    text.text(" target=").hex(crash.target).text(" ip=").hex(crash.instruction_pointer).text("\n");
    ssize_t ignored = write(STDOUT_FILENO, text.c_str(), text.size());
    (void)ignored;
}

// Addresses the compiler cannot see through, so the faults happen as written.
int* volatile low_data = reinterpret_cast<int*>(0x10);
void (*volatile null_code)() = nullptr;
// Volatile, so the compiler must read it on each call and cannot conclude that overflow_stack has
// no way to return.
volatile bool never = false;

// Installs the handlers after the fork, so the test process keeps its own. `crash` is a plain
// function pointer, which means the lambdas passed here cannot capture anything.
ChildOutcome crash_in_child(void (*crash)()) {
    return test_support::run_in_child([crash] {
        no_core_files();
        platform::install_crash_signal_handlers(print_crash);
        crash();
    });
}

TEST(CrashHandler, EachFaultReachesTheCallbackAndEndsTheProcessWithItsSignal) {
    struct Case {
        const char* name;
        void (*crash)();
        int signal;
        // A prefix of the printed line. The instruction pointer varies from build to build, so it
        // is left out except for the jump to null, where it is 0 itself.
        std::string expected;
    };
    const Case cases[] = {
        {"read",
         [] {
             std::printf("%d", *low_data);
         },
         SIGSEGV, "signal=11 access=0 target=10"},
        {"write",
         [] {
             test_support::write_through_null(1);
         },
         SIGSEGV, "signal=11 access=1 target=0"},
        {"execute",
         [] {
             null_code();
         },
         SIGSEGV, "signal=11 access=2 target=0 ip=0"},
        {"abort",
         [] {
             std::abort();
         },
         SIGABRT, "signal=6 access=none target=0"},
        {"sent",
         [] {
             // The same signal number as a bad access, but sent by a call: the callback must
             // report no access instead of inventing a target.
             raise(SIGSEGV);
         },
         SIGSEGV, "signal=11 access=none target=0"},
        {"trap",
         [] {
             __builtin_trap();
         },
         SIGILL, "signal=4 access=none"},
        {"divide",
         [] {
             std::printf("%d", test_support::divide_by_zero());
         },
         SIGFPE, "signal=8 access=none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildOutcome outcome = crash_in_child(c.crash);
        // The callback returns normally in these cases, yet the child must still die by the signal
        // and not exit with a status.
        EXPECT_FALSE(outcome.exited);
        EXPECT_EQ(outcome.signal, c.signal);
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(outcome.out.rfind(c.expected, 0), 0u) << outcome.out;
    }
}

TEST(CrashHandler, AnUnhandledExceptionPrintsItselfAndAborts) {
    ChildOutcome outcome = crash_in_child([] {
        // The exception leaves the thread's function, which makes the runtime call std::terminate.
        // That prints the message and aborts, and the abort reaches the callback as signal 6.
        std::thread([] {
            throw std::runtime_error("boom");
        }).join();
    });
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.err.find("terminate called after throwing an instance of 'std::runtime_error'"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("what():  boom"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out.rfind("signal=6 ", 0), 0u) << outcome.out;
}

// Each call takes more than 4096 bytes, so an 8 MiB stack is used up in fewer than 2048 calls. The
// volatile frame and the addition after the recursive call keep the compiler from turning the
// recursion into a loop.
int overflow_stack(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (never) {
        return 0;
    }
    return overflow_stack(depth + 1) + frame[0];
}

// A stack overflow leaves no stack to run a handler on: the alternate stack is what lets the
// callback run, on the main thread and on every named thread.
TEST(CrashHandler, AStackOverflowIsHandledOnTheAlternateStack) {
    ChildOutcome main_thread = crash_in_child([] {
        std::printf("%d", overflow_stack(0));
    });
    EXPECT_EQ(main_thread.signal, SIGSEGV);
    // The overflow shows up as a write, since a new frame is stored to before it is read. The
    // target is left unchecked because it depends on where the stack lies.
    EXPECT_EQ(main_thread.out.rfind("signal=11 access=1 ", 0), 0u) << main_thread.out;

    ChildOutcome named_thread = crash_in_child([] {
        std::thread([] {
            // Signal handlers belong to the whole process but an alternate stack to one thread, so
            // this thread has to be named before it overflows.
            platform::set_current_thread_name("Game Thread 9");
            std::printf("%d", overflow_stack(0));
        }).join();
    });
    EXPECT_EQ(named_thread.signal, SIGSEGV);
    EXPECT_EQ(named_thread.out.rfind("signal=11 access=1 ", 0), 0u) << named_thread.out;
}

// The handler stays armed while the callback runs: a fault inside it enters it again.
TEST(CrashHandler, AFaultInsideTheCallbackEntersItAgain) {
    ChildOutcome outcome = test_support::run_in_child([] {
        no_core_files();
        platform::install_crash_signal_handlers([](const platform::CrashContext& crash) {
            // Static, because the callback has no captures and the count must outlast the first
            // entry, which is interrupted and not finished.
            static volatile int entries = 0;
            entries = entries + 1;
            print_crash(crash);
            // Traps on the first entry alone; trapping on each one would nest handlers without
            // end. The second entry returns and lets the process die.
            if (entries == 1) {
                __builtin_trap();
            }
        });
        test_support::write_through_null(1);
    });
    EXPECT_EQ(outcome.signal, SIGILL);  // the second fault's signal ends the process
    EXPECT_EQ(outcome.out.rfind("signal=11 access=1 target=0 ", 0), 0u) << outcome.out;
    // The leading newline shows that the trap's line came after the first one.
    EXPECT_NE(outcome.out.find("\nsignal=4 "), std::string::npos) << outcome.out;
}

// A dump read back by its documented layout.
struct Dump {
    uint32_t version = 0;
    // Pairs of section kind and contents, in file order.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sections;
};

// Copies the bytes because offsets need not be aligned for T. It does no bounds check: the caller
// must make sure that offset + sizeof(T) fits.
template <typename T>
T read_at(const std::vector<uint8_t>& bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Expects a 16-byte header, with the magic in bytes 0 to 7 and the version at 8, then sections
// that each have a 16-byte header of their own: kind at 0, content size at 8. A first section of
// 64 bytes fills 16 to 95, so the next header starts at 96.
Dump parse_dump(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Dump dump;
    if (bytes.size() < 16 || std::memcmp(bytes.data(), platform::crash_dump_magic, 8) != 0) {
        ADD_FAILURE() << "no dump header in " << path;
        return dump;
    }
    dump.version = read_at<uint32_t>(bytes, 8);
    std::size_t at = 16;
    while (at + 16 <= bytes.size()) {
        uint32_t kind = read_at<uint32_t>(bytes, at);
        uint64_t size = read_at<uint64_t>(bytes, at + 8);
        if (at + 16 + size > bytes.size()) {
            ADD_FAILURE() << "section " << kind << " runs past the end";
            break;
        }
        dump.sections.emplace_back(kind, std::vector<uint8_t>(bytes.begin() + static_cast<long>(at + 16),
                                                              bytes.begin() + static_cast<long>(at + 16 + size)));
        at += 16 + size;
    }
    // Fails on leftover bytes too short to form another section header, as well as after a section
    // that was cut off.
    EXPECT_EQ(at, bytes.size());
    return dump;
}

// A global because the crash callback cannot capture. It is set before the fork, so the child
// inherits the finished path and has no string to build while crashing.
fs::path dump_path_for_child;

TEST(CrashDump, HoldsTheCrashTheRegistersTheStackAndTheMemoryMap) {
    test_support::TemporaryFolder folder;
    dump_path_for_child = folder.path() / "crash.dmp";
    ChildOutcome outcome = test_support::run_in_child([] {
        no_core_files();
        platform::install_crash_signal_handlers([](const platform::CrashContext& crash) {
            platform::SignalSafeFile file = platform::SignalSafeFile::create_replacing(dump_path_for_child.c_str());
            bool written = platform::write_crash_dump(file, crash, platform::executable_image());
            platform::SignalSafeText text;
            // The child reports its ids through the pipe, giving the parent values to compare with
            // those in the dump.
            text.text(written ? "written pid=" : "failed pid=").decimal(platform::current_process_id());
            text.text(" tid=").decimal(static_cast<uint32_t>(platform::current_native_thread_id()));
            ssize_t ignored = write(STDOUT_FILENO, text.c_str(), text.size());
            (void)ignored;
        });
        volatile uint64_t marker = 0x5AFE57AC4B00C0DEull;  // lies on the crashing function's stack
        test_support::write_through_null(static_cast<int>(marker));
    });
    ASSERT_EQ(outcome.signal, SIGSEGV);
    ASSERT_EQ(outcome.out.rfind("written pid=", 0), 0u) << outcome.out;
    // "written pid=" is 12 characters long, so the id runs from index 12 to the next space. The
    // thread id takes the rest, as no newline is printed.
    const std::string pid = outcome.out.substr(12, outcome.out.find(' ', 12) - 12);
    const std::string tid = outcome.out.substr(outcome.out.find("tid=") + 4);
    EXPECT_EQ(pid, tid);  // the main thread crashed

    Dump dump = parse_dump(dump_path_for_child);
    EXPECT_EQ(dump.version, platform::crash_dump_version);
    ASSERT_EQ(dump.sections.size(), 4u);
    EXPECT_EQ(dump.sections[0].first, 1u);
    EXPECT_EQ(dump.sections[1].first, 2u);
    EXPECT_EQ(dump.sections[2].first, 3u);
    EXPECT_EQ(dump.sections[3].first, 4u);

    const std::vector<uint8_t>& crash = dump.sections[0].second;
    // Stops the test on a wrong size, since the reads below use fixed offsets; the last field
    // occupies bytes 56 to 63.
    ASSERT_EQ(crash.size(), 64u);
    EXPECT_EQ(read_at<uint32_t>(crash, 0), static_cast<uint32_t>(SIGSEGV));
    EXPECT_EQ(std::to_string(read_at<uint32_t>(crash, 8)), pid);
    EXPECT_EQ(std::to_string(read_at<uint32_t>(crash, 12)), tid);
    const uint64_t instruction_pointer = read_at<uint64_t>(crash, 16);
    const uint64_t stack_pointer = read_at<uint64_t>(crash, 24);
    const platform::ImageRange image = platform::executable_image();  // the same in the forked child
    EXPECT_EQ(read_at<uint64_t>(crash, 32), image.base);
    EXPECT_EQ(read_at<uint64_t>(crash, 40), image.size);
    EXPECT_TRUE(image.contains(instruction_pointer));
    EXPECT_EQ(read_at<uint32_t>(crash, 48), 1u);  // an access fault
    EXPECT_EQ(read_at<uint32_t>(crash, 52), 1u);  // a write
    EXPECT_EQ(read_at<uint64_t>(crash, 56), 0u);  // to address 0

    const std::vector<uint8_t>& registers = dump.sections[1].second;
    // 23 values of 8 bytes, 184 in total. The stack and instruction pointers must equal those in
    // the crash section, which ties the two sections together.
    ASSERT_EQ(registers.size(), 23u * 8);
    EXPECT_EQ(read_at<uint64_t>(registers, 15 * 8), stack_pointer);        // rsp
    EXPECT_EQ(read_at<uint64_t>(registers, 16 * 8), instruction_pointer);  // rip

    const std::vector<uint8_t>& stack = dump.sections[2].second;
    // The section opens with the 8-byte address of its first stack byte. The copy starts 128 bytes
    // below the stack pointer, so a larger size proves that it reaches above the pointer, where
    // the callers' frames lie.
    ASSERT_GT(stack.size(), 8u + 128u);
    EXPECT_EQ(read_at<uint64_t>(stack, 0), stack_pointer - 128);
    bool marker_found = false;
    // Starts after the address field and moves one byte at a time, so the marker is found at any
    // alignment.
    for (std::size_t at = 8; at + 8 <= stack.size(); ++at) {
        marker_found = marker_found || read_at<uint64_t>(stack, at) == 0x5AFE57AC4B00C0DEull;
    }
    EXPECT_TRUE(marker_found);

    const std::string map(dump.sections[3].second.begin(), dump.sections[3].second.end());
    // The kernel labels the main thread's stack this way in a process's memory map; the
    // executable's path must appear there too.
    EXPECT_NE(map.find("[stack]"), std::string::npos);
    EXPECT_NE(map.find(platform::running_executable_path()->string()), std::string::npos);
}

}  // namespace

}  // namespace crash_handler_test
