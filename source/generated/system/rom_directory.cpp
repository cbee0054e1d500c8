// The cartridge's file directory: a start-up module that loads the directory image from the
// cartridge and relocates it, and the lookup of a path by hashed components.
#include "generated/routines.h"
#include "oslib/message_layout.h"
#include "recomp/recomp.h"
#include "system/file_layer_layout.h"
#include "system/records.h"

using namespace recomp;
using namespace generated::system;

namespace {

constexpr uint32_t rom_directory_root = 0x8016B280;  // the loaded image; 0 = not mounted
constexpr uint32_t rom_directory_end = 0x8016B284;
constexpr uint32_t rom_directory_buffer = 0x8016B288;  // may be given before the mount
constexpr uint32_t rom_directory_capacity = 0x8016B28C;

// The directory image in the cartridge, and the buffer it needs (its length rounded up to 16).
constexpr uint32_t directory_cartridge_address = 0xB0138480;
constexpr uint32_t directory_length = 0x5AC;
constexpr uint32_t directory_buffer_size = 0x5B0;
constexpr uint32_t directory_buffer_alignment = 16;

// The weights of the name hash: 31 words of the game's data.
constexpr uint32_t name_hash_table = 0x800B30C0;
constexpr uint32_t name_hash_weights = 31;

// RomDirEntry: three words.
namespace directory_entry {
constexpr uint32_t size_of = 12;
constexpr uint32_t location = 0x0;  // a file's cartridge address; a directory's first child
constexpr uint32_t info = 0x4;
constexpr uint32_t hash = 0x8;
constexpr uint32_t is_directory = 0x80000000;
constexpr uint32_t flag = 0x40000000;
constexpr uint32_t length_mask = 0x3FFFFFFF;  // a file's size, a directory's bytes of children
}  // namespace directory_entry

// A component's base name keeps its first 32 characters; with its extension it has at most 65.
constexpr uint32_t base_name_limit = 32;
constexpr uint32_t name_limit = 65;
constexpr uint32_t fold_case = 1;

constexpr uint32_t allocate_aligned = 4;  // the allocator callback's operations
constexpr uint32_t free_last = 2;
constexpr uint32_t allocation_failed = 0xFFFFFFFF;
constexpr uint32_t dma_priority = 0;
constexpr uint32_t dma_read = 0;

// The mount's frame: the transfer call's stack arguments, the reply queue and its one slot,
// the I/O message and the received message.
namespace mount_frame {
constexpr uint32_t queue = 0x20;
constexpr uint32_t queue_slot = queue + generated::oslib::message_queue_size;
constexpr uint32_t io_message = 0x40;
constexpr uint32_t message = io_message + generated::oslib::io_message_size;
constexpr uint32_t size = message + 4;
}  // namespace mount_frame

// A component's frame: its name (at most 65 characters) and the NUL that ends it.
namespace component_frame {
constexpr uint32_t name = 0x10;
constexpr uint32_t size = name + name_limit + 1;
}  // namespace component_frame

// The lookup's frame: the hash each component's parse writes.
namespace lookup_frame {
constexpr uint32_t hash = 0x10;
constexpr uint32_t size = hash + 4;
}  // namespace lookup_frame

bool ends_component(uint8_t c) {
    return c == 0 || is_path_separator(c);
}

}  // namespace

// Relocates the loaded directory: each directory entry's first-child offset becomes an address.
extern "C" void func_8007A430(uint8_t* rdram, recomp_context* /*ctx*/) {
    uint32_t root = load_u32(rdram, rom_directory_root);
    uint32_t end = load_u32(rdram, rom_directory_end);
    for (uint32_t entry = root; entry < end; entry += directory_entry::size_of) {
        if ((load_u32(rdram, entry + directory_entry::info) & directory_entry::is_directory) != 0) {
            store_u32(rdram, entry + directory_entry::location,
                      load_u32(rdram, entry + directory_entry::location) + root);
        }
    }
}

// Registration of the directory module: not mounted, no buffer, the capacity the image needs.
extern "C" void func_8007A498(uint8_t* rdram, recomp_context* /*ctx*/) {
    for (uint32_t word : {rom_directory_root, rom_directory_end, rom_directory_buffer, rom_directory_capacity}) {
        store_u32(rdram, word, 0);
    }
    store_u32(rdram, rom_directory_capacity, directory_buffer_size);
}

// Initialisation of the directory module (a0 the allocator callback, a1 its context): reads
// the directory image from the cartridge into the given buffer, or one it allocates, and
// relocates it. v0 = the bytes allocated, 0 when the buffer was given, -1 when the allocation
// failed. A smaller given buffer takes only what fits.
extern "C" void func_8007A4E8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t allocator = argument(rdram, ctx, 0);
    uint32_t allocator_context = argument(rdram, ctx, 1);
    uint32_t length = directory_length;
    uint32_t dma_size = directory_buffer_size;
    uint32_t capacity = load_u32(rdram, rom_directory_capacity);
    uint32_t buffer = load_u32(rdram, rom_directory_buffer);
    if (capacity < directory_buffer_size) {
        if (buffer == 0) {
            capacity = directory_buffer_size;
            store_u32(rdram, rom_directory_capacity, capacity);
        } else {
            dma_size = capacity;
            length = capacity;
        }
    }
    bool allocated = buffer == 0;
    uint32_t result = 0;
    if (allocated) {
        buffer = call_indirect(rdram, ctx, allocator, allocate_aligned, allocator_context, capacity,
                               directory_buffer_alignment);
        if (buffer == 0) {
            set_result(ctx, allocation_failed);
            return;
        }
        store_u32(rdram, rom_directory_buffer, buffer);
        result = capacity;
    }

    StackFrame frame(rdram, ctx, mount_frame::size);
    uint32_t queue = frame.address(mount_frame::queue);
    uint32_t queue_slot = frame.address(mount_frame::queue_slot);
    uint32_t io_message = frame.address(mount_frame::io_message);
    uint32_t message = frame.address(mount_frame::message);
    call_routine(rdram, ctx, func_80087670, queue, queue_slot, 1);
    store_u32(rdram, rom_directory_root, buffer);
    store_u32(rdram, rom_directory_end, buffer + length);
    call_routine(rdram, ctx, func_80087440, buffer, dma_size);  // data cache
    if (frame.call(func_80092F40, io_message, dma_priority, dma_read, directory_cartridge_address, buffer, dma_size,
                   queue) == 0) {
        call_routine(rdram, ctx, func_80088730, queue, message, message_block);
        call_routine(rdram, ctx, func_8007A430);
    } else {
        if (allocated) {
            call_indirect(rdram, ctx, allocator, free_last, allocator_context, buffer);
            store_u32(rdram, rom_directory_buffer, 0);
        }
        store_u32(rdram, rom_directory_root, 0);
        store_u32(rdram, rom_directory_end, 0);
    }
    set_result(ctx, result);
}

// The path a0 after a leading "rom:" (the letters in any case), else a0.
extern "C" void func_8007A6E4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t path = argument(rdram, ctx, 0);
    static constexpr char device_name[] = "ROM";
    for (uint32_t i = 0; i < 3; ++i) {
        if (call_routine(rdram, ctx, func_8007B948, load_u8(rdram, path + i)) != static_cast<uint8_t>(device_name[i])) {
            set_result(ctx, path);
            return;
        }
    }
    set_result(ctx, load_u8(rdram, path + 3) == ':' ? path + 4 : path);
}

// Parses one path component at a0 (after one leading separator): its first 32 base-name
// characters and its extension, at most 65 characters, are hashed without regard to case and
// the hash stored at a1. v0 = the address of the separator or NUL that ends the component.
extern "C" void func_8007A764(uint8_t* rdram, recomp_context* ctx) {
    uint32_t text = argument(rdram, ctx, 0);
    uint32_t hash_out = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, component_frame::size);
    uint32_t name = frame.address(component_frame::name);
    if (is_path_separator(load_u8(rdram, text))) {
        ++text;
    }
    uint32_t length = 0;
    for (uint8_t c = load_u8(rdram, text); c != '.' && !ends_component(c); c = load_u8(rdram, ++text)) {
        if (length < base_name_limit) {
            store_u8(rdram, name + length++, c);
        }
    }
    if (load_u8(rdram, text) != 0) {
        for (uint8_t c = load_u8(rdram, text); !ends_component(c) && length < name_limit; c = load_u8(rdram, ++text)) {
            store_u8(rdram, name + length++, c);
        }
    }
    store_u8(rdram, name + length, 0);
    while (!ends_component(load_u8(rdram, text))) {
        ++text;
    }
    store_u32(rdram, hash_out, call_routine(rdram, ctx, func_8007AA70, name, fold_case));
    set_result(ctx, text);
}

// The first child of directory entry a0 whose name hash is a1; 0 when there is none or a0 is
// not a directory.
extern "C" void func_8007A920(uint8_t* rdram, recomp_context* ctx) {
    uint32_t entry = argument(rdram, ctx, 0);
    uint32_t hash = argument(rdram, ctx, 1);
    uint32_t info = load_u32(rdram, entry + directory_entry::info);
    if ((info & directory_entry::is_directory) != 0) {
        uint32_t first = load_u32(rdram, entry + directory_entry::location);
        uint32_t end = first + (info & directory_entry::length_mask);
        for (uint32_t child = first; child < end; child += directory_entry::size_of) {
            if (load_u32(rdram, child + directory_entry::hash) == hash) {
                set_result(ctx, child);
                return;
            }
        }
    }
    set_result(ctx, 0);
}

// Looks path a0 up in the mounted directory: 1 when it names a file, whose cartridge address
// goes to the word at a1, its size to a2 and its flag (0 or 1) to a3 when a3 is not 0; else 0.
extern "C" void func_8007A97C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t path = argument(rdram, ctx, 0);
    uint32_t address_out = argument(rdram, ctx, 1);
    uint32_t size_out = argument(rdram, ctx, 2);
    uint32_t flag_out = argument(rdram, ctx, 3);
    if (flag_out != 0) {
        store_u32(rdram, flag_out, 0);
    }
    uint32_t text = call_routine(rdram, ctx, func_8007A6E4, path);
    uint32_t entry = load_u32(rdram, rom_directory_root);
    if (entry == 0) {
        set_result(ctx, 0);
        return;
    }
    StackFrame frame(rdram, ctx, lookup_frame::size);
    uint32_t hash = frame.address(lookup_frame::hash);
    while (load_u8(rdram, text) != 0) {
        text = call_routine(rdram, ctx, func_8007A764, text, hash);
        entry = call_routine(rdram, ctx, func_8007A920, entry, load_u32(rdram, hash));
        if (entry == 0) {
            set_result(ctx, 0);
            return;
        }
    }
    uint32_t info = load_u32(rdram, entry + directory_entry::info);
    if ((info & directory_entry::is_directory) != 0) {
        set_result(ctx, 0);
        return;
    }
    store_u32(rdram, address_out, load_u32(rdram, entry + directory_entry::location));
    store_u32(rdram, size_out, info & directory_entry::length_mask);
    if (flag_out != 0) {
        store_u32(rdram, flag_out, (info & directory_entry::flag) != 0 ? 1 : 0);
    }
    set_result(ctx, 1);
}

// The name hash of text a0: the sum of its bytes (lower-cased when a1 is set) times the
// game's 31 weights in turn, in 32-bit arithmetic.
extern "C" void func_8007AA70(uint8_t* rdram, recomp_context* ctx) {
    uint32_t text = argument(rdram, ctx, 0);
    uint32_t fold = argument(rdram, ctx, 1);
    uint32_t sum = 0;
    uint32_t weight = 0;
    for (uint8_t c = load_u8(rdram, text); c != 0; c = load_u8(rdram, ++text)) {
        uint32_t value = fold != 0 ? call_routine(rdram, ctx, func_8007B930, c) & 0xFF : c;
        sum += value * load_u32(rdram, name_hash_table + 4 * weight);
        weight = weight + 1 == name_hash_weights ? 0 : weight + 1;
    }
    set_result(ctx, sum);
}
