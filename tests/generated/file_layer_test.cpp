// The file layer against test drivers in the function map that log every call and answer as
// each test chooses (completing transfers inside the request or only when waited for), with
// the ROM device driver as the cartridge device where paths need it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "recomp/indirect_calls.h"
#include "support/console_fixture.h"

namespace file_layer_test {

namespace {

using generated_test::test_routine_base;
using recomp::load_u32;
using recomp::store_u32;
using Log = std::vector<std::string>;

// The file layer's state.
constexpr uint32_t current_device = 0x8016ABF0;
constexpr uint32_t current_state = 0x8016ABF4;
constexpr uint32_t device_count = 0x8016ABF8;
// One driver address per device index. The table ends where the next word starts, 0x28 bytes on,
// which makes room for ten devices.
constexpr uint32_t device_drivers = 0x8016ABFC;
constexpr uint32_t last_count = 0x8016AC24;
constexpr uint32_t last_status = 0x8016AC28;
// The text has 128 bytes up to its length word, which is kept separately and has to agree with it.
constexpr uint32_t current_dir = 0x8016AC2C;
constexpr uint32_t current_dir_length = 0x8016ACAC;
constexpr uint32_t find_device = 0x8016ACB0;
constexpr uint32_t search_list = 0x8016AD34;
constexpr uint32_t pending_owner = 0x8016ADB8;
constexpr uint32_t progress_hook = 0x8016AE58;
constexpr uint32_t state_block = 0x8016ABF0;
// 620 bytes reach from the current device to the end of the progress hook word at 0x8016AE58, so a
// fill or a snapshot covers every state word named above.
constexpr uint32_t state_block_size = 620;
constexpr uint32_t rom_driver = 0x8007B414;
// Marks "no device" both in the state words and in a record's device word.
constexpr uint32_t none = 0xFFFFFFFF;

// FileHandle words.
constexpr uint32_t device_word = 0x00;
constexpr uint32_t state_word = 0x04;
constexpr uint32_t handle_word = 0x08;
constexpr uint32_t size_word = 0x0C;
constexpr uint32_t position_word = 0x10;

// The two records lie 0x100 bytes apart, well beyond the 72 bytes that the tests fill in one.
constexpr uint32_t record_a = 0x80100000;
constexpr uint32_t record_b = 0x80100100;
// Every path a test passes is written here, so a new one overwrites the last.
constexpr uint32_t path_text = 0x80100200;
constexpr uint32_t out_words = 0x80100400;
constexpr uint32_t prefix_texts = 0x80100500;
constexpr uint32_t prefix_list = 0x80100700;
// Only this address matters: the test drivers move no data, they just report counts.
constexpr uint32_t buffer = 0x80110000;

// The test routines are plain functions without an object of their own, so the log, the drivers
// and the chosen answers are globals. SetUp resets them for each test.
Log calls;

// Numbers in the log are uppercase hex without a prefix: position 90 shows as 5A and length 40 as
// 28.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%X", value);
    return text;
}
std::string text_at(const uint8_t* rdram, uint32_t address) {
    std::string value;
    for (uint8_t c; (c = recomp::load_u8(rdram, address)) != 0; ++address) {
        value += static_cast<char>(c);
    }
    return value;
}

// A device driver of the test: logs each call and answers as configured.
struct TestDriver {
    uint32_t address = 0;
    uint32_t index = 0;  // from its registration
    // 0 makes the driver refuse to become current, though it still takes up a device index.
    uint32_t register_answer = 1;
    uint32_t register_state = 0x5151;
    std::string name = "tt:";  // the device name it claims
    bool keep_prefix = false;
    // Handed out when a prefix is claimed. It differs from the registration state, so the log
    // shows which of the two reached the driver: 7777 came through a prefix, 5151 through the
    // current device.
    uint32_t match_state = 0x7777;
    uint32_t uses_current_dir = 0;
    uint32_t handle = 0x4000;  // 0: every open refused
    // An open in another mode is refused. With 0, a first try in mode 2 fails and the next one in
    // mode 0 succeeds.
    uint32_t accepted_mode = 0;
    uint32_t size = 100;
    bool deferred = false;  // transfers finish when waited for (or at the n-th poll), not inside the request
    // Counts only the polls that do not block; a blocking wait finishes the transfer at once.
    uint32_t polls_until_done = 1;
    // 0 refuses the transfer: nothing becomes outstanding and the completion is never called.
    uint32_t transfer_answer = 1;
    // Bytes missing from the reported count: a request for 40 with 3 here completes with 37.
    uint32_t count_short_by = 0;
    uint32_t progress = 7;
    uint32_t close_answer = 1;
    // Used up from the front, one per find call. Once the list is empty the answer is 0, nothing
    // found.
    std::vector<uint32_t> find_answers;
    uint32_t path_answer = 0x88;

    // The transfer outstanding: its completion routine (0 = none outstanding), kind and words.
    uint32_t completion = 0;
    bool seek = false;
    uint32_t completed_buffer = 0;
    uint32_t completed_count = 0;
    uint32_t polls = 0;
};
TestDriver drivers[3];

void finish_outstanding(uint8_t* rdram, recomp_context* ctx, TestDriver& driver, uint32_t status) {
    uint32_t completion = driver.completion;
    // Cleared before the call, because the completion can lead to a new request on this same
    // driver. Clearing it afterwards would wipe out that new transfer.
    driver.completion = 0;
    // The two kinds of completion take different arguments: a seek's gets the device index and
    // status, a read's or write's also gets the buffer and the count between them. A failed
    // transfer reports a count of 0.
    if (driver.seek) {
        recomp::call_indirect(rdram, ctx, completion, driver.index, status);
    } else {
        recomp::call_indirect(rdram, ctx, completion, driver.index, driver.completed_buffer,
                              status != 0 ? driver.completed_count : 0, status);
    }
}

void start_transfer(uint8_t* rdram, recomp_context* ctx, TestDriver& driver, bool seek, uint32_t target,
                    uint32_t length, uint32_t completion) {
    if (driver.transfer_answer == 0 || completion == 0) {
        return;
    }
    driver.completion = completion;
    driver.seek = seek;
    driver.completed_buffer = target;
    driver.completed_count = length - driver.count_short_by;
    driver.polls = 0;
    // Without deferral the completion runs here, inside the request, before the driver has
    // returned to the file layer.
    if (!driver.deferred) {
        finish_outstanding(rdram, ctx, driver, 1);
    }
}

// Each instance is bound to one entry of `drivers`, since a routine in the function map cannot
// carry a pointer to its own state.
template <int N>
void test_driver(uint8_t* rdram, recomp_context* ctx) {
    TestDriver& driver = drivers[N];
    uint32_t code = recomp::argument(rdram, ctx, 0);
    uint32_t a = recomp::argument(rdram, ctx, 1);
    uint32_t b = recomp::argument(rdram, ctx, 2);
    uint32_t c = recomp::argument(rdram, ctx, 3);
    uint32_t result = 0;
    switch (code) {
        case 0:
            calls.push_back("register " + hex(a));
            driver.index = a;
            // The state is written even when the driver goes on to refuse.
            store_u32(rdram, b, driver.register_state);
            result = driver.register_answer;
            break;
        case 1:
            calls.push_back("match " + text_at(rdram, a));
            // The comparison is case-sensitive, so a prefix typed as "UU:" matches only because
            // the file layer asks with it in lower case.
            if (text_at(rdram, a) == driver.name) {
                store_u32(rdram, b, driver.match_state);
                store_u32(rdram, c, driver.keep_prefix ? 1 : 0);
                result = 1;
            }
            break;
        case 4:
            calls.push_back("uses current directory");
            result = driver.uses_current_dir;
            break;
        case 5:
            calls.push_back("open " + hex(a) + " " + text_at(rdram, b) + " mode " + hex(c));
            // The size is written only on success, which lets a test see that a refused open
            // leaves the record's size word alone.
            if (driver.handle != 0 && c == driver.accepted_mode) {
                store_u32(rdram, recomp::argument(rdram, ctx, 4), driver.size);
                result = driver.handle;
            }
            break;
        case 6:
            calls.push_back("create " + hex(a) + " " + text_at(rdram, b));
            store_u32(rdram, c, driver.size);
            result = driver.handle;
            break;
        case 7:
            calls.push_back("close " + hex(a));
            result = driver.close_answer;
            break;
        case 8:
            calls.push_back("path operation " + hex(a) + " " + text_at(rdram, b));
            result = driver.path_answer;
            break;
        case 9: {
            uint32_t origin = recomp::argument(rdram, ctx, 4);
            uint32_t completion = recomp::argument(rdram, ctx, 5);
            // The driver is given the resolved position as well as the caller's raw offset and
            // origin; all three are logged so that the clamping can be checked.
            calls.push_back("seek " + hex(a) + " to " + hex(b) + " (" + hex(c) + " from " + hex(origin) + ") then " +
                            hex(completion));
            start_transfer(rdram, ctx, driver, true, 0, 0, completion);
            result = driver.transfer_answer;
            break;
        }
        case 10:
        case 11: {
            uint32_t length = recomp::argument(rdram, ctx, 4);
            uint32_t completion = recomp::argument(rdram, ctx, 5);
            calls.push_back(std::string(code == 10 ? "read " : "write ") + hex(a) + " at " + hex(b) + ": " +
                            hex(length) + " at " + hex(c) + " then " + hex(completion));
            start_transfer(rdram, ctx, driver, false, c, length, completion);
            // Logged after the transfer has started, so a completion that ran inside the request
            // appears before this entry and anything issued after the driver returned appears
            // behind it.
            calls.push_back(code == 10 ? "end of read" : "end of write");
            result = driver.transfer_answer;
            break;
        }
        case 12:
            calls.push_back("wait " + hex(a) + " block " + hex(b));
            // A nonzero b blocks and finishes the transfer without counting a poll. Otherwise each
            // call counts one: with polls_until_done at 2, the first poll leaves the transfer
            // outstanding and the second completes it.
            if (driver.completion != 0 && (b != 0 || ++driver.polls >= driver.polls_until_done)) {
                finish_outstanding(rdram, ctx, driver, 1);
            }
            // Looked at after the completion has run, so the answer is 1 only if nothing is
            // outstanding by then.
            result = driver.completion == 0 ? 1 : 0;
            break;
        case 13:
            calls.push_back("abort " + hex(a));
            if (driver.completion != 0) {
                // Status 0 makes the completion report failure with a count of 0, whatever length
                // was asked for.
                finish_outstanding(rdram, ctx, driver, 0);
            }
            break;
        case 14:
        case 15: {
            calls.push_back(code == 14 ? "find first " + hex(a) + " " + text_at(rdram, b) + " " + hex(c)
                                       : "find next " + hex(a));
            if (!driver.find_answers.empty()) {
                result = driver.find_answers.front();
                driver.find_answers.erase(driver.find_answers.begin());
            }
            break;
        }
        case 16:
            calls.push_back("progress " + hex(a));
            // Once the transfer is done the answer drops to 0, so the final count has to come from
            // the completion instead.
            result = driver.completion != 0 ? driver.progress : 0;
            break;
        default:
            // A code without a case still leaves an entry, so it breaks the comparison with an
            // expected log.
            calls.push_back("code " + hex(code));
            break;
    }
    recomp::set_result(ctx, result);
}

// Completion and hook routines of the tests.
constexpr uint32_t logging_completion = test_routine_base + 0x100;
constexpr uint32_t chaining_completion = test_routine_base + 0x110;
constexpr uint32_t hook = test_routine_base + 0x120;
constexpr uint32_t chaining_seek_completion = test_routine_base + 0x130;
constexpr uint32_t logging_seek_completion = test_routine_base + 0x140;
// Run once by a chaining completion, so that a test can issue requests from inside one.
std::function<void(uint8_t*, recomp_context*)> on_completion;
std::vector<uint32_t> hook_answers;

// The four arguments are the record, buffer, count and status, as the file layer passes them on;
// the driver itself only knew the device index.
void log_completion(uint8_t* rdram, recomp_context* ctx) {
    calls.push_back("completion " + hex(recomp::argument(rdram, ctx, 0)) + " " + hex(recomp::argument(rdram, ctx, 1)) +
                    " " + hex(recomp::argument(rdram, ctx, 2)) + " " + hex(recomp::argument(rdram, ctx, 3)));
}
// A seek's completion receives only the record.
void log_seek_completion(uint8_t* rdram, recomp_context* ctx) {
    calls.push_back("seek completion " + hex(recomp::argument(rdram, ctx, 0)));
}
template <recomp_func_t* Logger>
void chain_completion(uint8_t* rdram, recomp_context* ctx) {
    Logger(rdram, ctx);
    if (on_completion) {
        // Taken out and cleared before it runs, so a completion reached from within the action
        // does not start it again. The explicit null is needed because a moved-from function need
        // not be empty.
        auto action = std::move(on_completion);
        on_completion = nullptr;
        action(rdram, ctx);
    }
}
void log_hook(uint8_t* rdram, recomp_context* ctx) {
    calls.push_back("hook " + hex(recomp::argument(rdram, ctx, 0)) + " " + hex(recomp::argument(rdram, ctx, 1)) + " " +
                    hex(recomp::argument(rdram, ctx, 2)) + " " + hex(recomp::argument(rdram, ctx, 3)));
    // With no answers chosen the hook lets the transfer go on; a 0 asks for it to be aborted.
    uint32_t answer = 1;
    if (!hook_answers.empty()) {
        answer = hook_answers.front();
        hook_answers.erase(hook_answers.begin());
    }
    recomp::set_result(ctx, answer);
}

class FileLayer : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // These globals outlive the fixture, so leftovers from an earlier test would otherwise
        // show up in this one.
        calls.clear();
        on_completion = nullptr;
        hook_answers.clear();
        for (int n = 0; n < 3; ++n) {
            drivers[n] = TestDriver{};
            drivers[n].address = test_routine_base + 0x10 * n;
        }
        drivers[1].name = "uu:";
        drivers[2].name = "bk1:";
        // This driver wants the path with its prefix still in front, unlike the other two.
        drivers[2].keep_prefix = true;
        generated_test::install_function_map({{drivers[0].address, test_driver<0>},
                                              {drivers[1].address, test_driver<1>},
                                              {drivers[2].address, test_driver<2>},
                                              {logging_completion, log_completion},
                                              {chaining_completion, chain_completion<log_completion>},
                                              {logging_seek_completion, log_seek_completion},
                                              {chaining_seek_completion, chain_completion<log_seek_completion>},
                                              {hook, log_hook}});
        // The state is filled with junk first, so words that read as zero or "no device"
        // afterwards were really set by the clearing routine called next.
        recomp::fill_console(rdram, state_block, 0xAA, state_block_size);
        call(func_80076284);
    }

    void register_driver(uint32_t driver) {
        call(func_800762CC, {driver});
    }
    // The test driver as device 0, the current device.
    void register_test_driver() {
        register_driver(drivers[0].address);
        // Drops the registration entry, so expected logs start with the test's own calls.
        calls.clear();
    }

    uint32_t place_text(uint32_t address, const std::string& value) {
        // The extra byte copies the terminating zero, without which the text would run on into
        // whatever an earlier one left behind.
        recomp::copy_to_console(rdram, address, value.c_str(), static_cast<uint32_t>(value.size() + 1));
        return address;
    }
    uint32_t path(const std::string& value) {
        return place_text(path_text, value);
    }

    uint32_t open(uint32_t record, const std::string& value) {
        return call(func_80076540, {record, path(value)});
    }
    // Opens `record` on the test driver (device 0) and forgets the calls.
    void open_test_file(uint32_t record, uint32_t size) {
        drivers[0].size = size;
        // A failed assertion here ends only this helper, not the test that called it.
        ASSERT_EQ(open(record, "file"), 1u);
        calls.clear();
    }
    uint32_t position(uint32_t record) {
        return load_u32(rdram, record + position_word);
    }
};

// --- devices and paths ---------------------------------------------------------------------------

TEST_F(FileLayer, ClearingLeavesNoDevicesAndRegistrationMakesTheFirstAcceptingDeviceCurrent) {
    EXPECT_EQ(load_u32(rdram, current_device), none);
    EXPECT_EQ(load_u32(rdram, find_device), none);
    EXPECT_EQ(load_u32(rdram, device_count), 0u);
    // The words are combined with OR, so the result is 0 only if each of the three is 0.
    EXPECT_EQ(load_u32(rdram, search_list) | load_u32(rdram, progress_hook) | load_u32(rdram, current_dir_length), 0u);

    // A refusing driver still gets index 0 and is counted, but the current device stays unset
    // until one accepts.
    drivers[0].register_answer = 0;
    register_driver(drivers[0].address);
    EXPECT_EQ(load_u32(rdram, device_count), 1u);
    EXPECT_EQ(load_u32(rdram, current_device), none);
    register_driver(rom_driver);
    EXPECT_EQ(v0(), 0u);
    register_driver(drivers[1].address);
    // The ROM driver took index 1 without an entry here, since only the test drivers write to this
    // log.
    EXPECT_EQ(calls, (Log{"register 0", "register 2"}));
    EXPECT_EQ(load_u32(rdram, device_count), 3u);
    EXPECT_EQ(load_u32(rdram, current_device), 1u);  // the ROM device, which accepts with state 0
    EXPECT_EQ(load_u32(rdram, current_state), 0u);
    EXPECT_EQ(load_u32(rdram, 0x8016B290), 1u);  // the ROM reader keeps its device index
    // The third table entry, for device 2.
    EXPECT_EQ(load_u32(rdram, device_drivers + 8), drivers[1].address);
}

TEST_F(FileLayer, AcceptingDeviceHandsOnItsStateAndAnEleventhRegistrationChangesNothing) {
    drivers[0].register_answer = 0;
    register_driver(drivers[0].address);
    register_driver(drivers[1].address);  // accepts with state 0x5151
    EXPECT_EQ(load_u32(rdram, current_device), 1u);
    EXPECT_EQ(load_u32(rdram, current_state), 0x5151u);
    // Eight more on top of the two above bring the count to ten, which fills the table.
    for (int n = 2; n < 10; ++n) {
        register_driver(drivers[1].address);
    }
    calls.clear();
    // Comparing the whole block before and after shows that a registration beyond the limit writes
    // to none of it, and the empty log shows that the refused driver is not even called.
    std::vector<uint8_t> before(state_block_size);
    recomp::copy_from_console(before.data(), rdram, state_block, state_block_size);
    register_driver(drivers[2].address);
    std::vector<uint8_t> after(state_block_size);
    recomp::copy_from_console(after.data(), rdram, state_block, state_block_size);
    EXPECT_EQ(load_u32(rdram, device_count), 10u);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(calls.empty());
}

TEST_F(FileLayer, APathPrefixChoosesTheDeviceThatClaimsItAndAPathWithoutOneGoesToTheCurrentDevice) {
    register_driver(rom_driver);          // device 0, current, state 0
    register_driver(drivers[1].address);  // device 1 claims "uu:"
    register_driver(drivers[2].address);  // device 2 claims "bk1:" and keeps the prefix
    struct Case {
        std::string path;
        uint32_t device;
        uint32_t rest;  // offset in the path
        uint32_t state;
        Log asked;
    };
    // Devices are asked in index order until one claims the prefix, which is why "bk1:" appears
    // twice: device 1 declines, then device 2 accepts. Device 0 logs nothing. Eight characters
    // before the colon still make a prefix, but with nine the whole text goes to the current
    // device as a plain path. A prefix that nobody claims leaves the state word unwritten.
    const Case cases[] = {
        {"ROM:DATA\\FILE.BIN", 0, 4, 0, {}},
        {"ms:x", 0, 3, 0, {}},
        {"UU:file", 1, 3, 0x7777, {"match uu:"}},
        {"bk1:SAVE", 2, 0, 0x7777, {"match bk1:", "match bk1:"}},
        {"abcdefgh:x", none, 9, 0xCCCCCCCC, {"match abcdefgh:", "match abcdefgh:"}},
        {":x", none, 1, 0xCCCCCCCC, {"match :", "match :"}},
        {"abcdefghi:x", 0, 0, 0, {}},
        {"data\\file.bin", 0, 0, 0, {}},
        {"", 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        calls.clear();
        // Twelve bytes cover the three output words, so 0xCCCCCCCC marks any the routine left
        // alone.
        recomp::fill_console(rdram, out_words, 0xCC, 12);
        call(func_80076050, {path(c.path), out_words, out_words + 4, out_words + 8});
        EXPECT_EQ(load_u32(rdram, out_words), c.device) << c.path;
        EXPECT_EQ(load_u32(rdram, out_words + 4), c.state) << c.path;
        EXPECT_EQ(load_u32(rdram, out_words + 8), path_text + c.rest) << c.path;
        EXPECT_EQ(calls, c.asked) << c.path;
    }

    // The current device's state goes with it, and the remaining path is optional.
    store_u32(rdram, current_state, 0x1234);
    recomp::fill_console(rdram, out_words, 0xCC, 12);
    call(func_80076050, {path("plain"), out_words, out_words + 4, 0});
    EXPECT_EQ(load_u32(rdram, out_words + 4), 0x1234u);
    // A null address for the remaining path means that it is not stored, so the word keeps its
    // fill.
    EXPECT_EQ(load_u32(rdram, out_words + 8), 0xCCCCCCCCu);
}

TEST_F(FileLayer, TheCurrentDirectoryIsJoinedOnlyInFrontOfRelativePaths) {
    struct Case {
        std::string directory;
        std::string path;
        std::string joined;
    };
    // A separator is added only if the directory lacks one at its end, and "/" counts as well as
    // "\". A path that starts with a separator or names a device is used as it stands, and an
    // empty directory adds nothing, not even a separator.
    const Case cases[] = {
        {"saves", "file", "saves\\file"},
        {"saves\\", "file", "saves\\file"},
        {"saves/", "file", "saves/file"},
        {"saves", "\\file", "\\file"},
        {"saves", "/file", "/file"},
        {"saves", "c:file", "c:file"},
        {"", "file", "file"},
    };
    for (const Case& c : cases) {
        place_text(current_dir, c.directory);
        // The length is set along with the text, because the file layer keeps the two apart.
        store_u32(rdram, current_dir_length, static_cast<uint32_t>(c.directory.size()));
        call(func_800761C4, {out_words, path(c.path)});
        EXPECT_EQ(text_at(rdram, out_words), c.joined) << c.directory << " + " << c.path;
    }
}

// --- open, create, close ---------------------------------------------------------------------------

TEST_F(FileLayer, OpenTriesModeTwoThenZeroAndFillsTheRecord) {
    register_test_driver();
    // Junk in the record shows which words the open really writes.
    recomp::fill_console(rdram, record_a, 0xAA, 72);
    EXPECT_EQ(open(record_a, "file"), 1u);
    // The driver accepts only mode 0, so the refused try in mode 2 comes first. The path has no
    // prefix, so the state is the one from registration.
    EXPECT_EQ(calls, (Log{"uses current directory", "open 5151 file mode 2", "open 5151 file mode 0"}));
    EXPECT_EQ(load_u32(rdram, record_a + device_word), 0u);
    EXPECT_EQ(load_u32(rdram, record_a + state_word), 0x5151u);
    EXPECT_EQ(load_u32(rdram, record_a + handle_word), 0x4000u);
    EXPECT_EQ(load_u32(rdram, record_a + size_word), 100u);
    for (uint32_t cleared : {0x10u, 0x14u, 0x18u, 0x24u, 0x28u, 0x34u, 0x38u}) {
        EXPECT_EQ(load_u32(rdram, record_a + cleared), 0u) << cleared;
    }
    EXPECT_EQ(load_u32(rdram, record_a + 0x1C), 0xAAAAAAAAu);  // queued lengths are left as they were

    // A driver that uses the current directory gets it joined in.
    drivers[0].uses_current_dir = 1;
    place_text(current_dir, "saves");
    store_u32(rdram, current_dir_length, 5);
    calls.clear();
    EXPECT_EQ(open(record_a, "file"), 1u);
    // Entry 0 is the question about the current directory, so the first open is entry 1.
    EXPECT_EQ(calls[1], "open 5151 saves\\file mode 2");
}

TEST_F(FileLayer, ARefusedOpenKeepsTheDeviceAndAnUnclaimedPrefixNamesNone) {
    register_test_driver();
    drivers[0].handle = 0;
    recomp::fill_console(rdram, record_a, 0xAA, 72);
    EXPECT_EQ(open(record_a, "file"), 0u);
    EXPECT_EQ(load_u32(rdram, record_a + device_word), 0u);
    EXPECT_EQ(load_u32(rdram, record_a + handle_word), 0u);
    // The handle is set to 0 on a refusal, but the size keeps its old content.
    EXPECT_EQ(load_u32(rdram, record_a + size_word), 0xAAAAAAAAu);
    calls.clear();
    EXPECT_EQ(call(func_800768DC, {record_a}), 1u);  // the driver's close, with handle 0
    EXPECT_EQ(calls, (Log{"close 0"}));

    calls.clear();
    EXPECT_EQ(open(record_b, "zz:file"), 0u);
    EXPECT_EQ(load_u32(rdram, record_b + device_word), none);
    EXPECT_EQ(call(func_800768DC, {record_b}), 0u);
    // Only the prefix was asked about: neither the open nor the close reached the driver, because
    // the record names no device.
    EXPECT_EQ(calls, (Log{"match zz:"}));
    EXPECT_EQ(load_u32(rdram, record_b + device_word), none);
    EXPECT_EQ(load_u32(rdram, record_b + handle_word), 0u);
}

TEST_F(FileLayer, CreateAsksTheDriverOnceAndCloseAbortsWhatTheRecordHasOutstanding) {
    register_test_driver();
    EXPECT_EQ(call(func_800767E0, {record_a, path("new")}), 1u);
    // Unlike an open, a create makes a single request without trying modes.
    EXPECT_EQ(calls, (Log{"uses current directory", "create 5151 new"}));
    EXPECT_EQ(load_u32(rdram, record_a + size_word), 100u);

    // With deferral the read below is still outstanding when the file is closed.
    drivers[0].deferred = true;
    drivers[0].close_answer = 0x31;
    ASSERT_EQ(call(func_80077144, {record_a, buffer, 10, logging_completion}), 1u);
    calls.clear();
    EXPECT_EQ(call(func_800768DC, {record_a}), 0x31u);
    // The abort has to come before the close, so that the completion, with count 0 and status 0,
    // runs while the handle is still open. The driver's own answer, 0x31, is what the caller gets.
    EXPECT_EQ(calls, (Log{"abort 4000", "completion 80100000 80110000 0 0", "close 4000"}));
    EXPECT_EQ(load_u32(rdram, pending_owner), 0u);
}

TEST_F(FileLayer, OpenThroughTheSearchListTriesEachPrefixJoinedToThePath) {
    register_test_driver();
    // Refusing every open forces the search through the whole list.
    drivers[0].handle = 0;
    const std::vector<std::string> prefixes = {"tt:a", "tt:b\\", "tt:c/", "tt:", ""};
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        store_u32(rdram, prefix_list + 4 * static_cast<uint32_t>(i),
                  place_text(prefix_texts + 0x20 * static_cast<uint32_t>(i), prefixes[i]));
    }
    // A zero word ends the list.
    store_u32(rdram, prefix_list + 4 * static_cast<uint32_t>(prefixes.size()), 0);
    store_u32(rdram, search_list, prefix_list);
    struct Case {
        std::string path;
        std::vector<std::string> tried;  // what the device is given behind each prefix
    };
    // Exactly one separator ends up at the join: "tt:a" and "file" give "a\file", while "tt:b\"
    // gets no second one. If the path brings its own it replaces the prefix's, so "tt:c/" and
    // "\file" give "c\file". A bare "tt:" adds none.
    const Case cases[] = {
        {"\\file", {"a\\file", "b\\file", "c\\file", "\\file", "\\file"}},
        {"file", {"a\\file", "b\\file", "c/file", "file", "file"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        EXPECT_EQ(call(func_80076674, {record_a, path(c.path)}), 0u);
        // Each prefix with a device name adds four entries and the empty one adds three, so a full
        // search logs 19.
        Log expected;
        for (std::size_t i = 0; i < c.tried.size(); ++i) {
            bool has_prefix = !prefixes[i].empty();  // else the path goes to the current device
            if (has_prefix) {
                expected.push_back("match tt:");
            }
            expected.push_back("uses current directory");
            for (const char* mode : {"2", "0"}) {
                expected.push_back(std::string("open ") + (has_prefix ? "7777 " : "5151 ") + c.tried[i] + " mode " +
                                   mode);
            }
        }
        EXPECT_EQ(calls, expected) << c.path;
    }

    // The first prefix that opens ends the search.
    drivers[0].handle = 0x4000;
    calls.clear();
    EXPECT_EQ(call(func_80076674, {record_a, path("file")}), 1u);
    EXPECT_EQ(calls,
              (Log{"match tt:", "uses current directory", "open 7777 a\\file mode 2", "open 7777 a\\file mode 0"}));

    // Without a list (or with an empty one) it is a plain open.
    store_u32(rdram, prefix_list, 0);
    calls.clear();
    EXPECT_EQ(call(func_80076674, {record_a, path("file")}), 1u);
    EXPECT_EQ(calls, (Log{"uses current directory", "open 5151 file mode 2", "open 5151 file mode 0"}));
}

// --- transfers ---------------------------------------------------------------------------------------

TEST_F(FileLayer, ReadsStopAtTheEndOfTheFileAndSeeksClampToIt) {
    register_test_driver();
    open_test_file(record_a, 100);
    EXPECT_EQ(call(func_800769D8, {record_a, 90, 0}), 1u);
    EXPECT_EQ(calls, (Log{"seek 4000 to 5A (5A from 0) then 80076EF0", "wait 4000 block 0"}));
    calls.clear();
    // At position 90 of 100 only 10 bytes are left, so the driver is asked for A instead of the
    // full 100.
    EXPECT_EQ(call(func_80076A8C, {record_a, buffer, 100}), 10u);
    EXPECT_EQ(calls, (Log{"read 4000 at 5A: A at 80110000 then 800770DC", "end of read", "progress 4000",
                          "wait 4000 block 0"}));
    EXPECT_EQ(position(record_a), 100u);
    EXPECT_EQ(load_u32(rdram, last_count), 10u);

    calls.clear();
    // Junk values show that a read at the end of the file resets both words even though the driver
    // is not called.
    store_u32(rdram, last_count, 0x99);
    store_u32(rdram, last_status, 0x99);
    EXPECT_EQ(call(func_80076A8C, {record_a, buffer, 100}), 0u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(load_u32(rdram, last_count) | load_u32(rdram, last_status), 0u);

    struct Seek {
        uint32_t from;
        int32_t offset;
        uint32_t origin;
        uint32_t to;
    };
    // Origin 0 counts from the start, 1 from the current position and 2 from the end. 5 past the
    // end clamps to 100. -4 from the start also lands on 100, as it would if compared as the
    // unsigned value 0xFFFFFFFC. An unknown origin, 7, stays at 50.
    for (Seek s : {Seek{0, 5, 2, 100}, Seek{50, -4, 0, 100}, Seek{50, -30, 1, 20}, Seek{50, 30, 1, 80},
                   Seek{50, -10, 2, 90}, Seek{50, 12, 7, 50}}) {
        store_u32(rdram, record_a + position_word, s.from);
        calls.clear();
        call(func_800769D8, {record_a, static_cast<uint32_t>(s.offset), s.origin});
        EXPECT_EQ(position(record_a), s.to) << s.offset << " from " << s.origin;
        EXPECT_EQ(calls[0], "seek 4000 to " + hex(s.to) + " (" + hex(static_cast<uint32_t>(s.offset)) + " from " +
                                hex(s.origin) + ") then 80076EF0");
    }
    calls.clear();
    store_u32(rdram, record_a + position_word, 100);
    // The request answers 0, as no transfer was started, yet its completion still runs with count
    // 0 and success status, so a caller waiting for it is not left hanging.
    EXPECT_EQ(call(func_80077144, {record_a, buffer, 100, logging_completion}), 0u);
    EXPECT_EQ(calls, (Log{"completion 80100000 80110000 0 1"}));  // nothing left: at once, no driver
}

TEST_F(FileLayer, WritesGoToTheDriverWhateverTheirLength) {
    register_test_driver();
    open_test_file(record_a, 100);
    store_u32(rdram, record_a + position_word, 100);
    // The write starts at the end of a 100-byte file and is not cut short: all 50 bytes count and
    // the position moves to 150.
    EXPECT_EQ(call(func_80076BB0, {record_a, buffer, 50}), 50u);
    EXPECT_EQ(position(record_a), 150u);
    // A write of length 0 still reaches the driver, where a read with nothing left would complete
    // without it.
    EXPECT_EQ(call(func_80077340, {record_a, buffer, 0, logging_completion}), 1u);
    EXPECT_EQ(calls, (Log{"write 4000 at 64: 32 at 80110000 then 800772D8", "end of write", "progress 4000",
                          "wait 4000 block 0", "write 4000 at 96: 0 at 80110000 then 800772D8",
                          "completion 80100000 80110000 0 1", "end of write"}));
}

TEST_F(FileLayer, ARequestFromACompletionIsQueuedAndIssuedAfterTheDriverReturns) {
    register_test_driver();
    open_test_file(record_a, 100);
    // The completion runs while the driver is still inside the first read, so these requests
    // cannot be issued yet; there is room for just one to wait.
    on_completion = [&](uint8_t* memory, recomp_context* context) {
        // Two more reads: the second replaces the first.
        recomp::call_routine(memory, context, func_80077144, record_a, buffer + 0x100, 5, logging_completion);
        recomp::call_routine(memory, context, func_80077144, record_a, buffer + 0x200, 6, logging_completion);
    };
    EXPECT_EQ(call(func_80077144, {record_a, buffer, 4, chaining_completion}), 1u);
    // The read of 5 bytes never shows up, and the read of 6 is issued only after the first "end of
    // read". It starts at 4, where the first read stopped, so the position ends at 10.
    EXPECT_EQ(calls,
              (Log{"read 4000 at 0: 4 at 80110000 then 800770DC", "completion 80100000 80110000 4 1", "end of read",
                   "read 4000 at 4: 6 at 80110200 then 800770DC", "completion 80100000 80110200 6 1", "end of read"}));
    EXPECT_EQ(position(record_a), 10u);

    calls.clear();
    on_completion = [&](uint8_t* memory, recomp_context* context) {
        recomp::call_routine(memory, context, func_80076F40, record_a, 2, 0, logging_seek_completion);
    };
    EXPECT_EQ(call(func_80076F40, {record_a, 50, 0, chaining_seek_completion}), 1u);
    // The queued seek reaches the driver after the first one's completion, and the record ends at
    // the later target, 2.
    EXPECT_EQ(calls, (Log{"seek 4000 to 32 (32 from 0) then 80076EF0", "seek completion 80100000",
                          "seek 4000 to 2 (2 from 0) then 80076EF0", "seek completion 80100000"}));
    EXPECT_EQ(position(record_a), 2u);
}

TEST_F(FileLayer, ANewRequestWaitsForTheOneOutstandingOnItsDevice) {
    register_test_driver();
    drivers[0].deferred = true;
    open_test_file(record_a, 100);
    open_test_file(record_b, 100);
    EXPECT_EQ(call(func_80077144, {record_a, buffer, 8, logging_completion}), 1u);
    EXPECT_EQ(load_u32(rdram, pending_owner), record_a);
    // The second record uses the same device, so this call first waits for the first record's read
    // with blocking on, then issues its own.
    EXPECT_EQ(call(func_80077144, {record_b, buffer + 0x100, 9, logging_completion}), 1u);
    EXPECT_EQ(calls,
              (Log{"read 4000 at 0: 8 at 80110000 then 800770DC", "end of read", "wait 4000 block 1",
                   "completion 80100000 80110000 8 1", "read 4000 at 0: 9 at 80110100 then 800770DC", "end of read"}));
    // The device now belongs to the second record. Its position is still 0 because a position
    // moves only on completion, while the first record has advanced by 8.
    EXPECT_EQ(load_u32(rdram, pending_owner), record_b);
    EXPECT_EQ(position(record_a), 8u);
    EXPECT_EQ(position(record_b), 0u);
}

TEST_F(FileLayer, ABlockingReadPollsRunningTheProgressHookUntilTheDriverIsDone) {
    register_test_driver();
    drivers[0].deferred = true;
    drivers[0].polls_until_done = 2;
    drivers[0].count_short_by = 3;
    open_test_file(record_a, 100);
    store_u32(rdram, progress_hook, hook);
    EXPECT_EQ(call(func_80076A8C, {record_a, buffer, 40}), 37u);
    // The hook gets the record, buffer, length and the bytes moved so far. It runs before each
    // poll, first with 0, then with the 7 the driver reported, and once more after the end with
    // the final count, 37 (hex 25).
    EXPECT_EQ(calls, (Log{"read 4000 at 0: 28 at 80110000 then 800770DC", "end of read", "hook 80100000 80110000 28 0",
                          "progress 4000", "wait 4000 block 0", "hook 80100000 80110000 28 7", "progress 4000",
                          "wait 4000 block 0", "hook 80100000 80110000 28 25"}));
    EXPECT_EQ(load_u32(rdram, last_status), 1u);
    EXPECT_EQ(position(record_a), 37u);
}

TEST_F(FileLayer, AHookAnsweringZeroAbortsTheTransfer) {
    register_test_driver();
    drivers[0].deferred = true;
    drivers[0].polls_until_done = 5;
    open_test_file(record_a, 100);
    store_u32(rdram, progress_hook, hook);
    // The first hook call lets the read go on and the second stops it, long before the fifth poll
    // that would have finished it.
    hook_answers = {1, 0};
    EXPECT_EQ(call(func_80076A8C, {record_a, buffer, 40}), 0u);
    // The abort completes the read with count 0. The loop still asks for progress and polls once
    // more, finds the driver idle and ends without another hook call.
    EXPECT_EQ(calls, (Log{"read 4000 at 0: 28 at 80110000 then 800770DC", "end of read", "hook 80100000 80110000 28 0",
                          "progress 4000", "wait 4000 block 0", "hook 80100000 80110000 28 7", "abort 4000",
                          "progress 4000", "wait 4000 block 0"}));
    EXPECT_EQ(position(record_a), 0u);
    EXPECT_EQ(load_u32(rdram, pending_owner), 0u);

    // The blocking seek stops the same way.
    calls.clear();
    hook_answers = {0};
    // The hook is given zeros for buffer, length and count, as a seek moves no data. The call
    // still answers 1 after the abort.
    EXPECT_EQ(call(func_800769D8, {record_a, 10, 0}), 1u);
    EXPECT_EQ(calls, (Log{"seek 4000 to A (A from 0) then 80076EF0", "hook 80100000 0 0 0", "abort 4000",
                          "wait 4000 block 0"}));
}

TEST_F(FileLayer, ARefusedRequestFreesTheDeviceAndTheBlockingCallReportsNothing) {
    register_test_driver();
    drivers[0].transfer_answer = 0;
    open_test_file(record_a, 100);
    store_u32(rdram, last_count, 0x99);
    store_u32(rdram, last_status, 0x99);
    EXPECT_EQ(call(func_80076A8C, {record_a, buffer, 40}), 0u);
    // Both words are reset from their junk values, so results of an earlier transfer cannot be
    // taken for this one's.
    EXPECT_EQ(load_u32(rdram, last_count) | load_u32(rdram, last_status), 0u);
    // If the record stayed the owner after a refusal, later requests on the device would find it
    // busy with a transfer that never completes.
    EXPECT_EQ(load_u32(rdram, pending_owner), 0u);
    EXPECT_EQ(call(func_800769D8, {record_a, 10, 0}), 0u);
    EXPECT_EQ(calls, (Log{"read 4000 at 0: 28 at 80110000 then 800770DC", "end of read",
                          "seek 4000 to A (A from 0) then 80076EF0"}));
    call(func_800774F0, {record_a});  // nothing outstanding: the driver is not asked
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(FileLayer, WholeFilesLoadAndSaveWhenEveryByteMovesAndTheCloseSucceeds) {
    register_test_driver();
    struct Case {
        uint32_t handle;
        uint32_t short_by;
        uint32_t close_answer;
        uint32_t loaded;
        uint32_t saved;
    };
    // In turn: everything succeeds, one byte is missing (31 of 32), the close fails, and the open
    // is refused. A load answers the byte count or 0, and a save answers 1 or 0.
    for (Case c :
         {Case{0x4000, 0, 1, 32, 1}, Case{0x4000, 1, 1, 0, 0}, Case{0x4000, 0, 0, 0, 0}, Case{0, 0, 1, 0, 0}}) {
        drivers[0].handle = c.handle;
        drivers[0].count_short_by = c.short_by;
        drivers[0].close_answer = c.close_answer;
        drivers[0].size = 32;
        EXPECT_EQ(call(func_80076CBC, {path("file"), buffer}), c.loaded);
        EXPECT_EQ(call(func_80076E70, {path("file"), buffer, 32}), c.saved);
    }
}

TEST_F(FileLayer, EnumerationRunsOnTheDeviceOfItsPathUntilTheDriverFindsNoMore) {
    register_test_driver();
    // No enumeration is active, so the answer is 0 and the driver is not asked, as the log below
    // confirms.
    EXPECT_EQ(call(func_800777B0, {0x77}), 0u);  // nothing started
    // The first answer goes to the start, the second to the first "next", and the final 0 ends the
    // enumeration.
    drivers[0].find_answers = {1, 1, 0};
    EXPECT_EQ(call(func_80077718, {path("tt:dir"), 0x77}), 1u);
    EXPECT_EQ(load_u32(rdram, find_device), 0u);
    EXPECT_EQ(call(func_800777B0, {0x77}), 1u);
    EXPECT_EQ(call(func_800777B0, {0x77}), 0u);
    // The failed "next" clears the device, so the call after it answers 0 without reaching the
    // driver; only two "find next" entries are logged.
    EXPECT_EQ(load_u32(rdram, find_device), none);
    EXPECT_EQ(call(func_800777B0, {0x77}), 0u);
    EXPECT_EQ(calls, (Log{"match tt:", "find first 7777 dir 77", "find next 77", "find next 77"}));

    calls.clear();
    EXPECT_EQ(call(func_80077718, {path("zz:dir"), 0x77}), 0u);
    // The list of answers is used up, so the driver reports nothing found. The failed start leaves
    // no active device behind.
    EXPECT_EQ(call(func_80077718, {path("dir"), 0x77}), 0u);  // the driver finds nothing
    EXPECT_EQ(load_u32(rdram, find_device), none);
    EXPECT_EQ(calls, (Log{"match zz:", "find first 5151 dir 77"}));
}

TEST_F(FileLayer, ThePathOperationGoesToThePathsDevice) {
    register_test_driver();
    EXPECT_EQ(call(func_80076970, {path("tt:thing")}), 0x88u);
    EXPECT_EQ(call(func_80076970, {path("zz:thing")}), 0u);
    // The driver gets the path without its prefix. When nobody claims the prefix the operation is
    // not called and the result is 0.
    EXPECT_EQ(calls, (Log{"match tt:", "path operation 7777 thing", "match zz:"}));
}

TEST_F(FileLayer, TheExtensionIsTheLastDotOfTheFinalNameElseTheEnd) {
    struct Case {
        std::string path;
        uint32_t at;
    };
    // The dot in "a.b\c" belongs to the directory, so the result is the end of the text. A dot
    // that opens the whole text, as in ".abc", is not counted either, but one right after a device
    // prefix is: "rom:.z" gives 4.
    for (Case c : {Case{"a\\b.c", 3}, Case{"a.b\\c", 5}, Case{".abc", 4}, Case{"x.tar.gz", 5}, Case{"rom:.z", 4},
                   Case{"", 0}, Case{"name.", 4}}) {
        EXPECT_EQ(call(func_8007765C, {path(c.path)}), path_text + c.at) << c.path;
    }
    // The result register is set beforehand to show that this routine leaves it untouched.
    ctx.r2 = 0x1234;
    call(func_80076040);
    EXPECT_EQ(v0(), 0x1234u);
}

}  // namespace

}  // namespace file_layer_test
