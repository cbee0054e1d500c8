// The save flow's pak checks: the registration of the save file, the search for the pak port,
// the check of all paks with a different pak that stays reported until confirmed, the poll for
// inserted and removed paks, the periodic re-check with the save page of each status, and the
// small entries built on the check.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "save_flow_fixture.h"
#include "support/test_clock.h"

namespace pak_checks_test {

namespace {

using namespace generated_test;
using PakChecks = SaveFlowTest;

// Scratch word in console memory that receives the answer of func_80018CB4: the port counted from
// 1, so 2 means port 1 and 0 means that no port was chosen.
constexpr uint32_t port_word = 0x80300400;

// A pak other than the fixture's whose mount fails with `mount_result` (10 or 11).
SlotPak damaged_pak(uint32_t mount_result) {
    // Anything but 10 gives the unusable device, so a mistyped code is not noticed here.
    return {mount_result == 10 ? PakKind::identity_lost : PakKind::device_unusable, 7};
}

// The seeds are distinct patterns, so finding them in the save service shows that they were
// copied. Their order changes on the way: the halfword at +0x00 arrives at +0x608, the word at
// +0x04 just before it at +0x604. The size of 262 is expected without the test having stored it.
TEST_F(PakChecks, TheRegistrationHandsTheDescriptorsOwnerCodesAndTheBlockSizeToTheSaveService) {
    recomp::store_u16(rdram, save_descriptor + 0x00, 0x1234);
    recomp::store_u32(rdram, save_descriptor + 0x04, 0x56789ABC);
    call(func_80018404, {});
    EXPECT_EQ(recomp::load_u16(rdram, save_service + 0x608), 0x1234u);
    EXPECT_EQ(word(save_service + 0x604), 0x56789ABCu);
    EXPECT_EQ(word(save_service + 0x61C), 262u);
}

TEST_F(PakChecks, ThePortSearchTakesTheFirstUsablePakAndSkipsADamagedOneBehindAReadyAccessory) {
    struct Case {
        const char* name;
        std::array<std::optional<SlotPak>, 4> slots;
        std::array<bool, 4> ready_accessory;  // as the controller service reports it
        uint32_t port;
    };
    // The same damaged pak in port 0 gives two answers. With a ready accessory there the search
    // goes on to port 1 and answers 2; without one it settles on the damaged pak and answers 1. A
    // pak failing its device check is passed over even without the accessory, so port 2 gives 3.
    const Case cases[] = {
        {"usable paks in ports 1 and 3", {std::nullopt, SlotPak{}, std::nullopt, SlotPak{}}, {}, 2},
        {"no pak", {}, {}, 0},
        {"damaged pak behind a ready accessory",
         {damaged_pak(10), SlotPak{}, std::nullopt, std::nullopt},
         {true, false, false, false},
         2},
        {"damaged pak without a ready accessory", {damaged_pak(10), SlotPak{}, std::nullopt, std::nullopt}, {}, 1},
        {"only a damaged pak, behind a ready accessory",
         {std::nullopt, std::nullopt, damaged_pak(10), std::nullopt},
         {false, false, true, false},
         0},
        {"a pak failing its device check", {damaged_pak(11), std::nullopt, SlotPak{}, std::nullopt}, {}, 3},
    };
    for (const Case& c : cases) {
        set_slots(c.slots);
        for (uint32_t port = 0; port < 4; ++port) {
            // Written for all four ports in every case, so that a flag set for one case cannot
            // decide the next.
            set_word(rumble_flags(port), c.ready_accessory[port] ? 3 : 0);
        }
        // A value the search never answers in these cases, so an expected 0 shows that the word
        // was really written.
        set_word(port_word, 0x77);
        refill_rescan_replies();
        EXPECT_EQ(call(func_80018CB4, {port_word}), 0u) << c.name;
        EXPECT_EQ(word(port_word), c.port) << c.name;
        EXPECT_EQ(word(new_pak_flag), 0u) << c.name;
        EXPECT_EQ(rescans(), 1u) << c.name;
    }
}

TEST_F(PakChecks, ADifferentPakIsTakenAndNotedUnlessTheSecondPassFindsALowerUsablePort) {
    struct Case {
        const char* name;
        std::array<std::optional<SlotPak>, 4> slots;
        uint32_t changed;  // the port whose pak is replaced after a first search
        uint32_t port;
    };
    // The last two cases both answer 2, for different reasons. In the second, the replaced pak
    // sits in port 3 and the untouched one in port 1 wins; in the third, the replaced pak is
    // itself the lower one. The flag is expected in all three, so it tells that a different pak
    // was met, not that the chosen port holds it.
    const Case cases[] = {
        {"alone in port 3", {std::nullopt, std::nullopt, std::nullopt, SlotPak{}}, 3, 4},
        {"in port 3 above a usable pak in port 1", {std::nullopt, SlotPak{}, std::nullopt, SlotPak{}}, 3, 2},
        {"in port 1 below a usable pak in port 3", {std::nullopt, SlotPak{}, std::nullopt, SlotPak{}}, 1, 2},
    };
    for (const Case& c : cases) {
        set_slots(c.slots);
        call(func_80018CB4, {port_word});  // mounts the paks
        // Must follow the first search: a pak counts as different only against the one mounted in
        // that port before.
        paks.change_identity(c.changed, 2);
        // Cleared so that the 1 expected below can come only from the second search.
        set_word(new_pak_flag, 0);
        call(func_80018CB4, {port_word});
        EXPECT_EQ(word(port_word), c.port) << c.name;
        EXPECT_EQ(word(new_pak_flag), 1u) << c.name;
        // Done after both searches of a case, so the first case runs on the replies the fixture
        // starts with.
        refill_rescan_replies();
    }
}

TEST_F(PakChecks, CheckingAllPaksReadsTheReadyPaksFreeSpaceDirectoryAndSaveFile) {
    add_game_file(0, 0, "OTHER FILE", 256);
    put_save_file(save_block_bytes({1, 5, 5, 0, 0, 0}), 3);
    for (uint32_t port = 0; port < 4; ++port) {
        set_word(rumble_flags(port), 3);
    }
    // A marker that cannot pass for a found file. The expected index is 1, the second of two
    // directory entries counted from 0, although 3 was passed to put_save_file.
    set_word(save_file_index, 0x55);
    EXPECT_EQ(call(func_80018434, {}), 0u);
    EXPECT_EQ(word(pak_port), 1u);
    EXPECT_EQ(word(pak_status), 0u);
    // Three pages of 256 bytes are taken, one by the other file and two by the save file: 120 *
    // 256 = 30720, and 30716 after the trailer's 4 bytes.
    EXPECT_EQ(word(pak_free), (123u - 3) * 256 - 4);  // less the checksum trailer
    EXPECT_EQ(recomp::load_u8(rdram, directory_count), 2u);
    EXPECT_EQ(word(save_file_index), 1u);
    EXPECT_EQ(rescans(), 1u);
    for (uint32_t port = 0; port < 4; ++port) {
        EXPECT_EQ(word(rumble_flags(port)) & 1, 0u) << port;  // the controller service's ports reset
    }
}

TEST_F(PakChecks, CheckingAllPaksReportsWhatStandsInTheWay) {
    struct Case {
        const char* name;
        std::optional<SlotPak> pak;
        uint32_t port;
        uint32_t status;
        uint32_t save_file_index;  // 0x55: kept
    };
    // Status 0 alone does not mean that a pak is there: without one the status is 0 as well, and
    // only port 0 and an index of all ones tell the difference. The damaged pak keeps its port,
    // and the index stays as it was.
    const Case cases[] = {
        {"no pak", std::nullopt, 0, 0, 0xFFFFFFFF},
        {"a damaged identity", damaged_pak(10), 1, 10, 0x55},
    };
    for (const Case& c : cases) {
        // Only port 0 is given; the other three array elements default to empty slots.
        set_slots({c.pak});
        set_word(save_file_index, 0x55);
        refill_rescan_replies();
        EXPECT_EQ(call(func_80018434, {}), c.status) << c.name;
        EXPECT_EQ(word(pak_port), c.port) << c.name;
        EXPECT_EQ(word(pak_status), c.status) << c.name;
        EXPECT_EQ(word(save_file_index), c.save_file_index) << c.name;
    }
}

TEST_F(PakChecks, ADifferentPakIsReportedByEveryCheckUntilItIsConfirmed) {
    put_save_file(save_block_bytes({1, 5, 5, 0, 0, 0}));
    EXPECT_EQ(call(func_80018434, {}), 0u);
    paks.change_identity(0, 2);
    // Repeated because the first check already meets the new pak; the later ones show that meeting
    // it does not count as accepting it.
    for (int check = 0; check < 3; ++check) {
        EXPECT_EQ(call(func_80018434, {}), 2u) << check;
        EXPECT_EQ(word(pak_status), 2u) << check;
        EXPECT_EQ(word(new_pak_flag), 1u) << check;
        EXPECT_EQ(word(save_file_index), 0u) << check;  // the directory is read all the same
    }
    // Clearing this flag is all that confirmation takes. The pak is still the replaced one, yet
    // the next check answers 0.
    set_word(new_pak_flag, 0);  // the player's confirmation
    EXPECT_EQ(call(func_80018434, {}), 0u);
}

TEST_F(PakChecks, APollActsOnlyWhenAPortsPakPresenceChanged) {
    struct Case {
        const char* name;
        std::array<uint32_t, 4> seen;  // by the last poll; any non-zero word counts as seen
        std::array<bool, 4> inserted;  // now
        uint32_t old_port;
        uint32_t port;
        uint32_t searches;  // 0: nothing happens; 2: the second is the check of all paks
    };
    // Presence is compared as zero against non-zero, so a stored 9 matches an inserted pak and
    // nothing runs. When the port of the current pak changes, the search is followed by the full
    // check, two rescans in all. When only port 3 changes and the search finds the same port 1
    // again, the full check is left out and one rescan remains.
    const Case cases[] = {
        {"the same presence", {1, 9, 1, 1}, {true, true, true, true}, 0x77, 0x77, 0},
        {"a pak inserted in port 0", {0, 1, 1, 1}, {true, true, true, true}, 0, 1, 2},
        {"the pak removed from port 0", {1, 1, 1, 1}, {false, true, true, true}, 1, 0, 2},
        {"another port changed, the pak port ready as before", {1, 1, 1, 0}, {true, true, true, true}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        for (uint32_t port = 0; port < 4; ++port) {
            set_word(pak_present_flags + 4 * port, c.seen[port]);
            set_accessory(port, c.inserted[port]);
        }
        set_word(pak_port, c.old_port);
        set_word(pak_status, 0x55);
        paks.forget_calls();
        refill_rescan_replies();
        call(func_80018514, {});
        EXPECT_EQ(word(pak_port), c.port) << c.name;
        EXPECT_EQ(rescans(), c.searches) << c.name;
        if (c.searches == 0) {
            EXPECT_TRUE(paks.hooks.calls.empty()) << c.name;
            EXPECT_EQ(word(pak_status), 0x55u) << c.name;
            // Tied to the 9 in the first case: an idle poll must not even rewrite it as 1. Another
            // case with 0 searches would need the same 9 in port 1 to pass.
            EXPECT_EQ(word(pak_present_flags + 4), 9u) << c.name;
            continue;
        }
        // After an acting poll all four words are brought to exactly 1 or 0, including those of
        // ports that did not change.
        for (uint32_t port = 0; port < 4; ++port) {
            EXPECT_EQ(word(pak_present_flags + 4 * port), c.inserted[port] ? 1u : 0u) << c.name << " " << port;
        }
    }
}

// Adds a controlled clock to the save flow fixture. The tests compare stored times with a later
// now() for equality, which works only because time stands still until a test advances it.
class PakRecheck : public SaveFlowTest {
protected:
    // The console routine returns a 64-bit count in two registers, the high word in v0 and the low
    // word in v1.
    uint64_t now() {
        call(func_800881F0, {});
        return static_cast<uint64_t>(v0()) << 32 | v1();
    }
    // The time is kept as two words with the high one at the lower address; recheck_time() must
    // join them in the same order.
    void set_recheck_time(uint64_t time) {
        set_word(pak_recheck_time, static_cast<uint32_t>(time >> 32));
        set_word(pak_recheck_time + 4, static_cast<uint32_t>(time));
    }
    uint64_t recheck_time() const {
        return static_cast<uint64_t>(word(pak_recheck_time)) << 32 | word(pak_recheck_time + 4);
    }

    // Twenty seconds are 937,500,000 counts, well above the 300,000,000 that the tests subtract at
    // most, which leaves room to place a last check in the past.
    test_support::TestClock clock{std::chrono::seconds(20)};
};

TEST_F(PakRecheck, ChecksAllPaksOnlyWhenMoreThanFiveSecondsPassed) {
    struct Case {
        uint64_t counts;  // of console time since the last re-check; 46.875 per microsecond
        bool checks;
    };
    const Case cases[] = {
        {234375000, false},  // exactly 5,000,000 microseconds
        {234375046, false},  // 5,000,000.98: still 5,000,000 whole microseconds
        {234375047, true},   // 5,000,001
        {0, false},
    };
    for (const Case& c : cases) {
        uint64_t start = now() - c.counts;
        set_recheck_time(start);
        set_word(pak_status, 0x55);
        refill_rescan_replies();
        call(func_80017BC4, {});
        EXPECT_EQ(rescans(), c.checks ? 1u : 0u) << c.counts;
        EXPECT_EQ(word(pak_status), c.checks ? 0u : 0x55u) << c.counts;
        // A call that comes too early must leave the start alone. If it moved the start forward,
        // frequent calls would put the check off for ever.
        EXPECT_EQ(recheck_time(), c.checks ? now() : start) << c.counts;
    }
}

TEST_F(PakRecheck, StartingThePeriodNowDefersTheNextCheckByFiveSeconds) {
    call(func_800172F0, {});
    EXPECT_EQ(recheck_time(), now());
    // Exactly five seconds is not yet enough, since the limit must be exceeded; the extra
    // millisecond further down does that.
    clock.advance(std::chrono::seconds(5));
    call(func_80017BC4, {});
    EXPECT_EQ(rescans(), 0u);
    clock.advance(std::chrono::milliseconds(1));
    call(func_80017BC4, {});
    EXPECT_EQ(rescans(), 1u);
    EXPECT_EQ(recheck_time(), now());
}

// The controller set-up page's timed poll, with the save flow under it: from one second after
// the page started, every call polls the paks (seen here as the removal of a pak the last poll
// saw noted).
TEST_F(PakRecheck, TheSetUpPagesTimedPollPollsEveryFrameFromOneSecondOn) {
    constexpr uint32_t page_time_high = 0x80163E80;
    constexpr uint32_t page_time_low = 0x80163E84;
    auto set_page_start = [this](uint64_t start) {
        set_word(page_time_high, static_cast<uint32_t>(start >> 32));
        set_word(page_time_low, static_cast<uint32_t>(start));
    };
    // Sets up a pak in port 0 that the last poll saw and that is now gone, then calls the page.
    // Only a poll turns the stored 1 into 0, so the word tells whether one ran. Everything is set
    // again on each use, which lets it be called repeatedly.
    auto polled = [this] {
        for (uint32_t port = 0; port < 4; ++port) {
            set_word(pak_present_flags + 4 * port, port == 0 ? 1 : 0);
            set_accessory(port, false);
        }
        refill_rescan_replies();
        call(func_8003A730, {});
        return word(pak_present_flags) == 0;
    };
    set_page_start(now());
    EXPECT_FALSE(polled());
    // At exactly one second the page does not poll yet; one millisecond more is enough.
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(polled());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(polled());
    // No time passes before this second call, so a poll does not restart the page's second as a
    // re-check restarts its own period.
    EXPECT_TRUE(polled());

    // 2^32 µs and half a second: the elapsed time's high word alone counts as passed.
    set_page_start(now());
    // The low word of this span is 500,000 µs, under the one-second limit. Comparing the low words
    // alone would wrongly find that the time has not passed.
    clock.advance(std::chrono::microseconds((uint64_t{1} << 32) + 500000));
    EXPECT_TRUE(polled());
}

TEST_F(PakRecheck, TheStatusOfTheCheckChoosesTheSavePage) {
    struct Case {
        const char* name;
        std::optional<SlotPak> pak;
        // The pak's answer to the reads of its page table, which the free-space query makes first
        // (the pak is mounted before).
        std::optional<uint32_t> table_read_answer;
        bool different_pak;
        uint32_t status;
        uint32_t page;  // 0x55: unchanged
    };
    // Codes 4 and 11 share page 8, while 1, 2 and 10 have pages of their own. Status 0 and a code
    // without a page, here 3, leave the current page standing.
    const Case cases[] = {
        {"no controller", SlotPak{}, 1, false, 1, 2},
        {"a different pak", SlotPak{}, std::nullopt, true, 2, 10},
        {"no usable pak", SlotPak{}, 4, false, 4, 8},
        {"a failed device check", SlotPak{}, 11, false, 11, 8},
        {"a damaged identity", damaged_pak(10), std::nullopt, false, 10, 9},
        {"ready", SlotPak{}, std::nullopt, false, 0, 0x55},
        {"the pak removed", std::nullopt, std::nullopt, false, 0, 0x55},
        {"another code", SlotPak{}, 3, false, 3, 0x55},
    };
    for (const Case& c : cases) {
        // Ends the read failure of the previous case, which would otherwise spoil this one's
        // mount.
        paks.hooks.stop_failing();
        set_slots({c.pak});
        if (c.table_read_answer) {
            // The mount has to succeed before the failure is planted, or the error would strike
            // the mount instead of the free-space query. The table is then forgotten so that the
            // query must read the pak again.
            call(func_800047D8, {0});
            ASSERT_EQ(status(0), 3u) << c.name;
            paks.hooks.fail_calls_of(test_support::PakHook::read, 0, 8, *c.table_read_answer);
            forget_cached_table();
        }
        set_word(new_pak_flag, c.different_pak ? 1 : 0);
        set_word(save_page, 0x55);
        // 300,000,000 counts are 6.4 seconds, past the five-second limit, so each case runs its
        // check.
        set_recheck_time(now() - 300000000);
        refill_rescan_replies();
        call(func_80017BC4, {});
        EXPECT_EQ(word(pak_status), c.status) << c.name;
        EXPECT_EQ(word(save_page), c.page) << c.name;
        EXPECT_EQ(recheck_time(), now()) << c.name;
    }
}

TEST_F(PakChecks, TheSmallEntriesReportThePortAndLoadOnlyFromAReadyPak) {
    struct Case {
        const char* name;
        std::optional<SlotPak> pak;
        bool different_pak;
        uint32_t found;
        bool loads;
    };
    // The port entry answers 1 for a different pak too, but the load refuses it: a found port is
    // not permission to load.
    const Case cases[] = {
        {"a ready pak", SlotPak{}, false, 1, true},
        {"a different pak", SlotPak{}, true, 1, false},
        {"no pak", std::nullopt, false, 0, false},
    };
    for (const Case& c : cases) {
        set_slots({c.pak});
        if (c.pak) {
            put_save_file(save_block_bytes({3, 4, 5, 1, 0, 1}));
        }
        set_word(new_pak_flag, c.different_pak ? 1 : 0);
        refill_rescan_replies();
        EXPECT_EQ(call(func_800183DC, {}), c.found) << c.name;

        // Values unlike the saved ones, so a refused load shows as an untouched header and a
        // completed one as 3, 4, 5, 1, 0, 1.
        set_live_header({9, 9, 9, 9, 0, 0});
        call(func_800182B4, {});
        EXPECT_EQ(live_header(), (c.loads ? Header{3, 4, 5, 1, 0, 1} : Header{9, 9, 9, 9, 0, 0})) << c.name;
    }
}

}  // namespace

}  // namespace pak_checks_test
