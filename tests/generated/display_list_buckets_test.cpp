// The display-list bucket table: registration of level-block commands, and the two sorts that
// regroup a frame's run of block calls by bucket. The frame lists are planted command by command
// and read back with the display-list reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"
#include "triggers/display_list_bucket_layout.h"

namespace display_list_buckets_test {

namespace {

using recomp::load_u32;
using recomp::store_u32;
using test_support::Command;
using Commands = std::vector<Command>;
namespace triggers = generated::triggers;
namespace bucket = generated::triggers::dl_bucket;

// This word holds the address at which the next command goes, so a sort that appends output must
// leave it just behind what it wrote.
constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t list = 0x80300000;
constexpr uint32_t commands = 0x80310000;  // registered commands
constexpr uint32_t blocks = 0x80320000;    // called blocks, 0x100 apart
// First address behind the table, where the capacity test plants guard words to catch an overrun.
constexpr uint32_t table_end = triggers::dl_bucket_table + bucket::size * triggers::dl_bucket_count;

// Address of a called block. The blocks are 0x100 bytes apart, so block(2) is 0x80320200 and
// block(0) + 8 still lies inside block 0, at its second command.
uint32_t block(uint32_t n) {
    return blocks + 0x100 * n;
}

// Frame commands: the view's group and the command before each call.
const Command scissor{0xED000000, 0x00500078};
// Two of these follow a scissor to make one view's group, three commands or 0x18 bytes in all.
const Command move_memory{0xDC080008, 0x80330000};
Command matrix(uint32_t n) {
    return {0xDA380003, 0x80340000 + 0x40 * n};
}
// A call whose low byte is the bucket mark. The mark is OR-ed in unmasked, so it has to stay below
// 0x100: call_command(block(1), 1) is {0xDE000001, 0x80320100}.
Command call_command(uint32_t target, uint32_t mark = 0) {
    return {0xDE000000 | mark, target};
}

class DisplayListBuckets : public test_support::ConsoleTest {
protected:
    // Stores each command as two consecutive words, 8 bytes per command, which is the step that
    // the offsets in the tests count in.
    void plant(uint32_t address, const Commands& planted) {
        for (const Command& c : planted) {
            store_u32(rdram, address, c.w0);
            store_u32(rdram, address + 4, c.w1);
            address += 8;
        }
    }
    uint32_t entry(uint32_t index, uint32_t field) const {
        return load_u32(rdram, triggers::dl_bucket_entry(index) + field);
    }
    // Plants one command, registers it and returns its first word as read back from memory,
    // because registration reports the bucket by rewriting the low byte in place.
    uint32_t register_command(uint32_t address, Command c) {
        plant(address, {c});
        call(func_80024248, {address});
        return load_u32(rdram, address);
    }
    // A frame list at `list` whose head stands behind it, with `players` in the game.
    uint32_t plant_frame(const Commands& frame, uint32_t players) {
        plant(list, frame);
        uint32_t end = list + 8 * static_cast<uint32_t>(frame.size());
        store_u32(rdram, display_list_head, end);
        store_u32(rdram, player_count, players);
        return end;
    }
};

// The key is a command's second word. A key seen for the first time takes the next free bucket and
// a known key gets its old one, so block 1, block 2, block 1, block 3 yield buckets 0, 1, 0, 2.
TEST_F(DisplayListBuckets, RegistrationGivesEachKeyOneBucketInOrderOfFirstRegistration) {
    // Stale words of an earlier level: the emptied table must not see them.
    for (uint32_t i = 0; i < 5; ++i) {
        // A nonzero in_use marks an occupied entry, so these leftovers would pass for registered
        // keys if emptying the table did not end it at entry 0.
        store_u32(rdram, triggers::dl_bucket_entry(i) + bucket::in_use, 0x55);
    }
    call(func_8002423C);
    EXPECT_EQ(entry(0, bucket::in_use), 0u);

    EXPECT_EQ(register_command(commands, {0xDE123456, block(1)}), 0xDE123400u) << "only the low byte changes";
    EXPECT_EQ(register_command(commands + 8, {0xDE0000FF, block(2)}), 0xDE000001u);
    EXPECT_EQ(register_command(commands + 16, {0xDEABCD77, block(1)}), 0xDEABCD00u) << "the same key";
    EXPECT_EQ(register_command(commands + 24, {0xDE000000, block(3)}), 0xDE000002u);
    EXPECT_EQ(load_u32(rdram, commands + 4), block(1)) << "the key stays";
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entry(i, bucket::key), block(i + 1)) << i;
        EXPECT_EQ(entry(i, bucket::in_use), 1u) << i;
    }
    EXPECT_EQ(entry(3, bucket::in_use), 0u) << "the end marker behind three keys";
    // Each new key moves the end marker one entry on. After three keys entry 3 has been cleared,
    // while entry 4 still holds the 0x55 planted at the start.
    EXPECT_EQ(entry(4, bucket::in_use), 0x55u) << "nothing beyond the end marker";
}

// The table takes 127 keys because the entry behind the last key has to remain free as the end
// marker. The steps run twice: in a child for the error output, then in this process for the
// memory they leave.
TEST_F(DisplayListBuckets, AKeyBeyondTheTablesCapacityIsRefusedWithoutWritingPastTheTable) {
    auto register_beyond_capacity = [this] {
        // Eight guard words, 32 bytes directly behind the table, which must still read 0xA5A5A5A5
        // at the end.
        for (uint32_t i = 0; i < 8; ++i) {
            store_u32(rdram, table_end + 4 * i, 0xA5A5A5A5);
        }
        call(func_8002423C);
        for (uint32_t i = 0; i < triggers::dl_bucket_key_capacity; ++i) {
            register_command(commands + 8 * i, {0xDE000000, block(i)});
        }
        // Blocks 200 and 201 are keys the loop did not use, so both are refused, yet the child
        // must print a single line. Their commands sit at 0x1000, clear of the loop's last one at
        // 8 * 126 = 0x3F0.
        register_command(commands + 0x1000, {0xDE000042, block(200)});
        register_command(commands + 0x1008, {0xDE000043, block(201)});
    };
    // Refused keys are reported once per emptying of the table (the report read in a child).
    test_support::ChildOutcome child = test_support::run_in_child(register_beyond_capacity);
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(test_support::lines_of(child.err),
              std::vector<std::string>{
                  "[graphics] the display-list bucket table holds 127 keys already: further keys get no bucket"});

    register_beyond_capacity();
    EXPECT_EQ(load_u32(rdram, commands + 8 * 126), 0xDE00007Eu) << "the 127th key gets bucket 126";
    EXPECT_EQ(load_u32(rdram, commands + 0x1000), 0xDE000042u) << "the 128th keeps its byte";
    EXPECT_EQ(load_u32(rdram, commands + 0x1008), 0xDE000043u);
    EXPECT_EQ(entry(127, bucket::in_use), 0u) << "the end marker stays";
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(load_u32(rdram, table_end + 4 * i), 0xA5A5A5A5u) << i;
    }
    // A full table refuses new keys only. Block 5 was the sixth key registered, so the lookup
    // still returns bucket 5.
    EXPECT_EQ(register_command(commands + 0x1010, {0xDE000000, block(5)}), 0xDE000005u) << "known keys still found";
}

// A sort has to recognise the whole list before it changes anything: for a malformed frame neither
// the list, nor the memory behind it, nor the head may differ afterwards.
TEST_F(DisplayListBuckets, AListThatIsNotARunOfCallsIsLeftUnchanged) {
    struct Case {
        const char* name;
        recomp_func_t* sort;
        Commands frame;
        uint32_t players;
    };
    const Case cases[] = {
        {"a matrix where the first call belongs",
         func_800242B4,
         {scissor, matrix(0), move_memory, matrix(1), call_command(block(0))},
         1},
        {"a matrix after a G_MOVEMEM group",
         func_800242B4,
         {scissor, move_memory, move_memory, move_memory, matrix(0)},
         2},
        {"a later element without its call",
         func_80023F54,
         {scissor, move_memory, move_memory, matrix(0), call_command(block(0)), matrix(1), matrix(2)},
         1},
        {"a bucket mark beyond the table",
         func_800242B4,
         {scissor, move_memory, move_memory, matrix(0), call_command(block(2), 0x80)},
         1},
        {"no element at all", func_800242B4, {scissor}, 2},
    };
    plant(block(0), {{0xDE000000, 0x80360000}});
    // Block 2's first command carries 0x80 just as the frame's call to it does, so both name
    // bucket 128, while the highest bucket a key can get is 126.
    plant(block(2), {{0xDE000080, 0x80360000}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t end = plant_frame(c.frame, c.players);
        // Sorted output would begin at the end of the list. These eight filler commands lie there
        // and are part of the comparison, so even a partly written result shows up.
        plant(end, Commands(8, Command{0x11111111, 0x22222222}));
        Commands before = test_support::read_commands(rdram, list, c.frame.size() + 8);
        call(c.sort, {list});
        EXPECT_EQ(test_support::read_commands(rdram, list, c.frame.size() + 8), before);
        EXPECT_EQ(load_u32(rdram, display_list_head), end);
    }
}

// One player: the view's group leads the list; the elements are a matrix and a call each. The
// blocks' first commands carry the buckets the registration gave them; the frame's calls carry
// them too.
TEST_F(DisplayListBuckets, OnePlayersElementsAreGroupedByBucketBehindTheListWhichBranchesThere) {
    // Nothing is registered in this test; the marks are planted as registration would leave them,
    // since this sort follows existing buckets instead of assigning them.
    plant(block(0), {{0xDE000000, 0x80360000}});  // bucket 0
    plant(block(1), {{0xDE000001, 0x80370000}});  // bucket 1
    uint32_t end = plant_frame({scissor, move_memory, move_memory, matrix(0), call_command(block(0), 0), matrix(1),
                                call_command(block(1), 1), matrix(2), call_command(block(0), 0)},
                               1);
    call(func_800242B4, {list});

    // The block's first command is itself a call to the address shared by the bucket. The bucket's
    // first element has already run it, so later elements enter at block + 8.
    EXPECT_EQ(test_support::read_commands(rdram, end, 6),
              (Commands{matrix(0), call_command(block(0)), matrix(2), call_command(block(0) + 8), matrix(1),
                        call_command(block(1), 1)}))
        << "bucket 0's second element skips the block's first command";
    // Offset 0x18 is the fourth command, where matrix(0) stood. The three commands of the view's
    // group stay in front and still run before the branch.
    EXPECT_EQ(test_support::read_commands(rdram, list + 0x18, 1), (Commands{{0xDE010000, end}}));
    EXPECT_EQ(load_u32(rdram, display_list_head), end + 6 * 8) << "behind the last bucket";
    // The count is in commands, not elements: two elements of a matrix and a call each make 4.
    EXPECT_EQ(entry(0, bucket::count), 4u);
    EXPECT_EQ(entry(1, bucket::count), 2u);
}

// Two players: every bucket gets room for one scissor group per player, each view's group is
// repeated into every bucket, and the list branches from its start.
TEST_F(DisplayListBuckets, SeveralPlayersRepeatEachViewsScissorGroupInEveryBucket) {
    plant(block(0), {{0xDE000000, 0x80360000}});
    plant(block(1), {{0xDE000001, 0x80370000}});
    const Command second_scissor{0xED000078, 0x005000F0};
    uint32_t end = plant_frame(
        {scissor, move_memory, move_memory, matrix(0), call_command(block(0), 0), matrix(1), call_command(block(1), 1),
         second_scissor, move_memory, move_memory, matrix(2), call_command(block(0), 0)},
        2);
    call(func_800242B4, {list});

    // Two elements give 4 commands and two groups of three give 6, so bucket 0 fills 10 commands
    // or 80 bytes and bucket 1 starts at end + 80.
    EXPECT_EQ(entry(0, bucket::count), 4u + 3 * 2);
    EXPECT_EQ(entry(1, bucket::count), 2u + 3 * 2);
    const Commands bucket_0 = {scissor,        move_memory, move_memory, matrix(0), call_command(block(0)),
                               second_scissor, move_memory, move_memory, matrix(2), call_command(block(0) + 8)};
    // The second view has no element in bucket 1, yet its group is still written there, which is
    // why this bucket ends with a bare group.
    const Commands bucket_1 = {scissor,        move_memory, move_memory, matrix(1), call_command(block(1), 1),
                               second_scissor, move_memory, move_memory};
    EXPECT_EQ(test_support::read_commands(rdram, end, 10), bucket_0);
    EXPECT_EQ(test_support::read_commands(rdram, end + 80, 8), bucket_1);
    // The groups now stand inside the buckets, so the branch replaces the very first command and
    // nothing of the old list runs ahead of it.
    EXPECT_EQ(test_support::read_commands(rdram, list, 1), (Commands{{0xDE010000, end}}));
    EXPECT_EQ(load_u32(rdram, display_list_head), end + 80 + 64);
}

// The variant that assigns the buckets itself: by the key of each called block's first command,
// in order of first appearance, written into the frame's calls.
TEST_F(DisplayListBuckets, TheAssigningSortNumbersTheBucketsFromTheCalledBlocksAndMarksTheCalls) {
    // This sort enters keys into the table itself, so the table has to be empty for the numbering
    // to start at bucket 0.
    call(func_8002423C);
    plant(block(0), {{0xDE000000, 0x80360000}});
    plant(block(1), {{0xDE000000, 0x80370000}});
    plant(block(2), {{0xDE000000, 0x80360000}});  // the same key as block 0
    // The calls start with the mark 0x77, which the sort must overwrite. Block 1 is called first,
    // so its key 0x80370000 becomes bucket 0, and blocks 0 and 2 share bucket 1.
    uint32_t end = plant_frame({scissor, move_memory, move_memory, matrix(0), call_command(block(1), 0x77), matrix(1),
                                call_command(block(0), 0x77), matrix(2), call_command(block(2), 0x77)},
                               1);
    call(func_80023F54, {list});

    EXPECT_EQ(entry(0, bucket::key), 0x80370000u);
    EXPECT_EQ(entry(1, bucket::key), 0x80360000u);
    EXPECT_EQ(entry(0, bucket::count), 2u);
    EXPECT_EQ(entry(1, bucket::count), 4u);
    // Block 2 is entered at + 8 although it is called just once: its first command calls the same
    // address as block 0's, which bucket 1 has already run.
    EXPECT_EQ(test_support::read_commands(rdram, end, 6),
              (Commands{matrix(0), call_command(block(1), 0), matrix(1), call_command(block(0), 1), matrix(2),
                        call_command(block(2) + 8, 1)}));
    // Offset 0x30 is the seventh command, the call to block 0. It lies behind the branch written
    // at 0x18, so it can still be read after the sort.
    EXPECT_EQ(load_u32(rdram, list + 0x30), 0xDE000001u) << "the frame's own call is marked";
    EXPECT_EQ(test_support::read_commands(rdram, list + 0x18, 1), (Commands{{0xDE010000, end}}));
    EXPECT_EQ(load_u32(rdram, display_list_head), end + 6 * 8);
}

}  // namespace

}  // namespace display_list_buckets_test
