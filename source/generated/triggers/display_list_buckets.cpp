// The display-list bucket table: the level-data overlay registers the first command of each
// block it builds, one bucket per distinct called list, and marks the command with its bucket
// number. Two sorts regroup a frame's run of block calls by bucket, so that calls of blocks
// sharing a set-up command follow each other and only the first issues it. The sorts have no
// caller in the game's code; they are reached, if at all, through addresses in its data.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "system/game_state_layout.h"
#include "triggers/display_list_bucket_layout.h"

using namespace recomp;
using namespace generated::triggers;

namespace {

// The frame commands the sorts recognise by their first byte, and the branch they write.
namespace frame_command {
inline constexpr uint32_t size = 8;
inline constexpr uint8_t move_memory = 0xDC;         // G_MOVEMEM: a group of three precedes an element
inline constexpr uint8_t call_list = 0xDE;           // G_DL: the called list at word 1
inline constexpr uint8_t set_scissor = 0xED;         // G_SETSCISSOR: starts a view's group of three
inline constexpr uint32_t branch_word = 0xDE010000;  // G_DL without return
inline uint8_t opcode_at(const uint8_t* rdram, uint32_t command) {
    return static_cast<uint8_t>(load_u32(rdram, command) >> 24);
}
// The bucket number a registered command carries: the low byte of its first word.
inline uint32_t bucket_mark_address(uint32_t command) {
    return command + 3;
}
}  // namespace frame_command

constexpr uint32_t group_size = 3 * frame_command::size;
constexpr uint32_t element_size = 2 * frame_command::size;
// The element counting starts one command into the list, the copy one group in with one player.
constexpr uint32_t first_counted = frame_command::size;
constexpr uint32_t single_view_first_copied = group_size;
constexpr uint32_t single_view_branch = 0x18;
constexpr uint32_t commands_per_element = 2;
constexpr uint32_t commands_per_player = 3;  // the repeated scissor group

uint32_t entry_word(const uint8_t* rdram, uint32_t index, uint32_t field) {
    return load_u32(rdram, dl_bucket_entry(index) + field);
}
void set_entry_word(uint8_t* rdram, uint32_t index, uint32_t field, uint32_t value) {
    store_u32(rdram, dl_bucket_entry(index) + field, value);
}

// Whether a refused key has been reported since the table was last emptied: one line per level.
bool full_table_reported = false;

void report_full_table() {
    if (!full_table_reported) {
        full_table_reported = true;
        std::fprintf(stderr,
                     "[graphics] the display-list bucket table holds %u keys already: further keys get no bucket\n",
                     dl_bucket_key_capacity);
    }
}

// The find-or-append walk over the used entries: the index of the entry holding `key`; when
// there is none, the key is stored in the entry where the walk stopped, whose in-use word
// becomes `appended_in_use`, and the entry after it becomes the end marker. The game walks
// without a bound and would write the end marker past the table for a 128th key; here that key
// is refused (nothing is written) and reported once per emptying of the table.
std::optional<uint32_t> find_or_append(uint8_t* rdram, uint32_t key, uint32_t appended_in_use) {
    uint32_t index = 0;
    bool in_use = entry_word(rdram, 0, dl_bucket::in_use) != 0;
    while (in_use) {
        if (entry_word(rdram, index, dl_bucket::key) == key) {
            return index;
        }
        ++index;
        in_use = index < dl_bucket_key_capacity && entry_word(rdram, index, dl_bucket::in_use) != 0;
    }
    if (index >= dl_bucket_key_capacity) {
        report_full_table();
        return std::nullopt;
    }
    set_entry_word(rdram, index, dl_bucket::key, key);
    set_entry_word(rdram, index, dl_bucket::in_use, appended_in_use);
    set_entry_word(rdram, index + 1, dl_bucket::in_use, 0);
    return index;
}

// Where a sort finds each element's bucket while counting.
enum class BucketSource {
    called_block_mark,  // the mark the registration left in the called block's first command
    assigned_here,      // found or appended by the called block's key; written into the G_DL
};

// The run a sort works on: from the list start up to `display_list_head`.
struct FrameRun {
    uint32_t start;
    uint32_t end;
};

// A bucket the assigning sort found for the G_DL at `call`.
struct CallMark {
    uint32_t call;
    uint32_t bucket;
};

// The bucket of the element whose G_DL is at `call`, or nothing when it has none in the table.
// The assigning sort notes the mark it owes the G_DL in `marks`.
std::optional<uint32_t> element_bucket(uint8_t* rdram, uint32_t call, BucketSource source,
                                       std::vector<CallMark>& marks) {
    uint32_t block = load_u32(rdram, call + 4);
    if (source == BucketSource::assigned_here) {
        std::optional<uint32_t> bucket = find_or_append(rdram, load_u32(rdram, block + 4), 0);
        if (bucket) {
            marks.push_back({call, *bucket});
        }
        return bucket;
    }
    // The game indexes the table by the mark as it is; a mark beyond the table would move
    // words outside it, so such a list is left as it is.
    uint32_t mark = load_u8(rdram, frame_command::bucket_mark_address(block));
    return mark < dl_bucket_count ? std::optional<uint32_t>(mark) : std::nullopt;
}

// The counting pass: two commands per element in its bucket's count. False, with the list to be
// left unchanged, when something other than a G_DL stands where an element is expected (after
// an optional G_MOVEMEM group) or an element has no bucket. The assigning sort marks the G_DLs
// once the whole run has been counted, so that a list it refuses keeps its bytes too.
bool count_elements(uint8_t* rdram, FrameRun run, BucketSource source) {
    for (uint32_t i = 0; i < dl_bucket_count; ++i) {
        set_entry_word(rdram, i, dl_bucket::count, 0);
    }
    std::vector<CallMark> marks;
    for (uint32_t position = run.start + first_counted; position < run.end; position += element_size) {
        if (frame_command::opcode_at(rdram, position) == frame_command::move_memory) {
            position += group_size;
        }
        if (frame_command::opcode_at(rdram, position) != frame_command::call_list) {
            return false;
        }
        std::optional<uint32_t> bucket = element_bucket(rdram, position, source, marks);
        if (!bucket) {
            return false;
        }
        set_entry_word(rdram, *bucket, dl_bucket::count,
                       entry_word(rdram, *bucket, dl_bucket::count) + commands_per_element);
    }
    for (const CallMark& mark : marks) {
        store_u8(rdram, frame_command::bucket_mark_address(mark.call), static_cast<uint8_t>(mark.bucket));
    }
    return true;
}

// The placement pass: the non-empty buckets in order, each given room for its elements (and for
// one scissor group per player when several play) from `output_base` on. The last bucket placed,
// or nothing when no element was counted.
std::optional<uint32_t> place_buckets(uint8_t* rdram, uint32_t output_base, uint32_t players) {
    uint32_t placed_commands = 0;
    std::optional<uint32_t> last;
    for (uint32_t i = 0; i < dl_bucket_count; ++i) {
        uint32_t count = entry_word(rdram, i, dl_bucket::count);
        if (count == 0) {
            continue;
        }
        if (players > 1) {
            count += commands_per_player * players;
            set_entry_word(rdram, i, dl_bucket::count, count);
        }
        set_entry_word(rdram, i, dl_bucket::output, output_base + frame_command::size * placed_commands);
        set_entry_word(rdram, i, dl_bucket::first_pending, 1);
        placed_commands += count;
        last = i;
    }
    return last;
}

// Copies `size` bytes to the bucket's output position and advances it; the copy's address.
uint32_t append_to_bucket(uint8_t* rdram, uint32_t bucket, uint32_t from, uint32_t size) {
    uint32_t to = entry_word(rdram, bucket, dl_bucket::output);
    copy_within_console(rdram, to, from, size);
    set_entry_word(rdram, bucket, dl_bucket::output, to + size);
    return to;
}

// A view's scissor group goes to every bucket from bucket 0 on while the counts are non-zero.
void repeat_scissor_group(uint8_t* rdram, uint32_t group) {
    for (uint32_t i = 0; i < dl_bucket_count && entry_word(rdram, i, dl_bucket::count) != 0; ++i) {
        append_to_bucket(rdram, i, group, group_size);
    }
}

// An element goes to the bucket its second command (the G_DL) is marked with. Every element of
// a bucket after its first calls the block 8 bytes on, past the set-up command the first already
// issued. The game copies an element whose bucket was not placed to that bucket's stale output
// position; here such an element is left out of the run.
void move_element(uint8_t* rdram, uint32_t element) {
    uint32_t call = element + frame_command::size;
    uint32_t bucket = load_u8(rdram, frame_command::bucket_mark_address(call));
    if (bucket >= dl_bucket_count || entry_word(rdram, bucket, dl_bucket::count) == 0) {
        return;
    }
    uint32_t copy = append_to_bucket(rdram, bucket, element, element_size);
    if (entry_word(rdram, bucket, dl_bucket::first_pending) == 1) {
        set_entry_word(rdram, bucket, dl_bucket::first_pending, 0);
        return;
    }
    uint32_t copied_call = copy + frame_command::size;
    store_u32(rdram, copied_call + 4, load_u32(rdram, copied_call + 4) + frame_command::size);
}

// The copy pass: with one player from the first element after the view's group, else from the
// list start, where the view's scissor group stands.
void copy_elements(uint8_t* rdram, FrameRun run, uint32_t players) {
    uint32_t position = players == 1 ? run.start + single_view_first_copied : run.start;
    while (position < run.end) {
        if (frame_command::opcode_at(rdram, position) == frame_command::set_scissor) {
            repeat_scissor_group(rdram, position);
            position += group_size;
        } else {
            move_element(rdram, position);
            position += element_size;
        }
    }
}

// Both sorts: count, place and copy the run from `start` to `display_list_head`, then make the
// list branch to the sorted run. The game places the run at the head less 8 while its branch
// targets the head; here the run starts at the head, where the branch goes. A run without
// elements is left as it is (the game would set the head from a bucket it never placed).
void sort_by_bucket(uint8_t* rdram, uint32_t start, BucketSource source) {
    FrameRun run{start, load_u32(rdram, generated::rendering::display_list_head)};
    if (!count_elements(rdram, run, source)) {
        return;
    }
    uint32_t players = load_u32(rdram, generated::system::player_count);
    std::optional<uint32_t> last = place_buckets(rdram, run.end, players);
    if (!last) {
        return;
    }
    copy_elements(rdram, run, players);
    uint32_t branch = players == 1 ? run.start + single_view_branch : run.start;
    store_u32(rdram, branch, frame_command::branch_word);
    store_u32(rdram, branch + 4, run.end);
    store_u32(rdram, generated::rendering::display_list_head, entry_word(rdram, *last, dl_bucket::output));
}

}  // namespace

// Empties the bucket table: entry 0 becomes the end marker.
extern "C" void func_8002423C(uint8_t* rdram, recomp_context*) {
    set_entry_word(rdram, 0, dl_bucket::in_use, 0);
    full_table_reported = false;
}

// Registers a0 = a display-list command: its second word gets a bucket (the same for the same
// key, numbered from 0 in order of first registration), whose number replaces the low byte of
// the command's first word. A key beyond the table's 127 gets none and the command keeps its
// byte.
extern "C" void func_80024248(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    std::optional<uint32_t> bucket = find_or_append(rdram, load_u32(rdram, command + 4), 1);
    if (bucket) {
        store_u8(rdram, frame_command::bucket_mark_address(command), static_cast<uint8_t>(*bucket));
    }
}

// Sorts the run of block calls from a0 = the list start to `display_list_head` by the bucket
// marks the registration left in the called blocks.
extern "C" void func_800242B4(uint8_t* rdram, recomp_context* ctx) {
    sort_by_bucket(rdram, argument(rdram, ctx, 0), BucketSource::called_block_mark);
}

// Sorts as func_800242B4, assigning the buckets itself by the key of each called block's first
// command and marking each G_DL with its bucket.
extern "C" void func_80023F54(uint8_t* rdram, recomp_context* ctx) {
    sort_by_bucket(rdram, argument(rdram, ctx, 0), BucketSource::assigned_here);
}
