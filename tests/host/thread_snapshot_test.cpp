// The thread snapshot: the return-address walk, and the printed snapshot of a child process
// whose threads are named like the runtime's.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/crash_handler.h"
#include "platform/process.h"
#include "platform/thread_names.h"
#include "support/child_process.h"

namespace thread_snapshot_test {

namespace {

using Offsets = std::vector<uint64_t>;

// Lays the words out in the host's byte order, eight bytes each, as they would lie in a sample of
// a stack.
std::vector<uint8_t> stack_of(const std::vector<uint64_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 8);
    if (!words.empty()) {  // an empty vector's data() may be null, which memcpy must not get
        std::memcpy(bytes.data(), words.data(), bytes.size());
    }
    return bytes;
}

TEST(ReturnAddressOffsets, WordsInsideTheImageBecomeOffsetsWithoutRepeatsAndAtMostTwenty) {
    // The image covers 0x1000 up to but not including 0x1100, so 0x10FF is kept as 0xFF and 0x1100
    // is skipped.
    const platform::ImageRange image{0x1000, 0x100};
    struct Case {
        const char* name;
        std::vector<uint64_t> words;
        Offsets expected;
    };
    std::vector<uint64_t> many;
    Offsets first_twenty;
    // The 25 addresses end at 0x1060, well inside the image, and none repeats, so only the limit
    // of twenty can shorten the result.
    for (uint64_t i = 0; i < 25; ++i) {
        many.push_back(0x1000 + i * 4);
        if (i < 20) {
            first_twenty.push_back(i * 4);
        }
    }
    const Case cases[] = {
        {"outside words skipped", {0x0, 0xFFF, 0x1000, 0x10FF, 0x1100, 0xFFFFFFFFFFFFFFFF}, {0x0, 0xFF}},
        {"a repeat of the last candidate is dropped", {0x1010, 0x1010, 0x1010, 0x1020, 0x1010}, {0x10, 0x20, 0x10}},
        {"also across words outside the image", {0x1010, 0x5, 0x1010, 0x1020}, {0x10, 0x20}},
        {"the first twenty of many", many, first_twenty},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::return_address_offsets(stack_of(c.words), image), c.expected);
    }
    // A word cut off at the end of the sample is not read.
    std::vector<uint8_t> cut = stack_of({0x1010, 0x1020});
    // Leaves 15 of 16 bytes, so the second word lacks its last byte and only the first is
    // reported.
    cut.pop_back();
    EXPECT_EQ(host::return_address_offsets(cut, image), (Offsets{0x10}));
}

// A function of the test binary whose address the parked threads keep on their stacks.
void planted_code() {}

// The child prints each thread's id and name to stdout and the snapshot to stderr; the parent then
// matches the two by thread id. The threads stay blocked on a pipe while the snapshot is taken, so
// their stacks hold still.
TEST(ThreadSnapshotLog, EveryOtherThreadIsListedByItsFullNameWithTheReturnAddressesOnItsStack) {
    // The third name is longer than the 15 characters Linux keeps for a thread, so a shortened one
    // would fail. The empty one is never set and must show as "(unnamed)".
    const std::vector<std::string> names = {"Game Thread 5", "VI Thread", "Ulvo Present Worker Thread", ""};
    test_support::ChildOutcome outcome = test_support::run_in_child([&] {
        int park[2];
        if (pipe(park) != 0) {
            return;
        }
        std::atomic<int> parked = 0;
        std::vector<std::thread> threads;
        for (const std::string& name : names) {
            // The name is copied into the thread; the rest is shared by reference and outlives it
            // because the threads are joined below.
            threads.emplace_back([&, name] {
                if (!name.empty()) {
                    platform::set_current_thread_name(name);
                }
                // Volatile makes the compiler really store the address, which nothing else uses.
                // It lies inside the executable, so the walk takes it for a return address.
                volatile uint64_t planted = reinterpret_cast<uint64_t>(&planted_code);
                std::printf("thread %d %s\n", platform::current_native_thread_id(), name.c_str());
                std::fflush(stdout);
                // Raised only after the address is planted and the line flushed, so a full count
                // means both are done for every thread.
                parked.fetch_add(1);
                char byte = 0;
                // The system call itself, not read(): under AddressSanitizer read() is its
                // interceptor, whose frames would push the planted address past the sampled top.
                long got = syscall(SYS_read, park[0], &byte, 1);
                (void)got;
                (void)planted;
            });
        }
        while (parked.load() < static_cast<int>(names.size())) {
            std::this_thread::yield();
        }
        std::printf("caller %d\n", platform::current_native_thread_id());
        host::log_thread_snapshot();
        // One byte releases one thread, so the literal must hold at least as many characters as
        // there are names; with fewer, a join would never return.
        ssize_t written = write(park[1], "xxxx", names.size());
        (void)written;
        for (std::thread& thread : threads) {
            thread.join();
        }
    });
    ASSERT_TRUE(outcome.exited) << outcome.err;

    std::map<std::string, std::string> name_of;  // thread id -> name as the snapshot shows it
    std::string caller;
    std::istringstream out(outcome.out);
    // Names contain spaces, so only the first two words are split off and the rest of the line is
    // read whole.
    for (std::string word, id; out >> word >> id;) {
        if (word == "caller") {
            caller = id;
            continue;
        }
        std::string name;
        std::getline(out, name);
        // What remains starts with the separating space: " VI Thread" loses it, while a lone space
        // means the thread had no name.
        name_of[id] = name.size() > 1 ? name.substr(1) : "(unnamed)";
    }
    ASSERT_EQ(name_of.size(), names.size()) << outcome.out;

    const platform::ImageRange image = platform::executable_image();  // the same in the forked child
    char planted_offset[24];
    // Upper-case digits without leading zeros, the spelling the stack line's pattern expects,
    // since the offset is searched for as text.
    std::snprintf(planted_offset, sizeof(planted_offset), "0x%llX",
                  static_cast<unsigned long long>(reinterpret_cast<uint64_t>(&planted_code) - image.base));
    const std::regex thread_line(
        "\\[threads\\] id=(\\d+) name=(.+) rip=0x([0-9A-F]{16}) rva=0x([0-9A-F]+) rsp=0x([0-9A-F]{16})");
    const std::regex stack_line("\\[threads-stack\\] id=(\\d+) rvas=(0x[0-9A-F]+(,0x[0-9A-F]+)*)");
    std::map<std::string, std::string> listed;
    std::map<std::string, std::string> return_offsets;
    std::istringstream err(outcome.err);
    for (std::string line; std::getline(err, line);) {
        std::smatch match;
        if (std::regex_match(line, match, thread_line)) {
            listed[match[1]] = match[2];
            const uint64_t rip = std::stoull(match[3], nullptr, 16);
            // An instruction pointer below the image must be shown with offset 0, not with a
            // difference that wrapped around.
            EXPECT_EQ(std::stoull(match[4], nullptr, 16), rip >= image.base ? rip - image.base : 0) << line;
        } else if (std::regex_match(line, match, stack_line)) {
            // Commas at both ends let a search match whole offsets only: ",0x10," is not found in
            // ",0x104,".
            return_offsets[match[1]] = "," + match[2].str() + ",";
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    // The thread that takes the snapshot must leave itself out.
    EXPECT_EQ(listed.count(caller), 0u);
    for (const auto& [id, name] : name_of) {
        SCOPED_TRACE(name);
        // A thread missing from the snapshot yields an empty string here, which fails the
        // comparison.
        EXPECT_EQ(listed[id], name);
        EXPECT_NE(return_offsets[id].find(std::string(",") + planted_offset + ","), std::string::npos)
            << return_offsets[id];
    }
}

}  // namespace

}  // namespace thread_snapshot_test
