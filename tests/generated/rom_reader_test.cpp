// The ROM device driver and the ROM reader behind it. The driver's small operations run on
// their own; reads run under the real runtime, each in a child process, from a synthetic
// cartridge with a file directory, on a console thread above the reader's priority (so each
// step of a request can be seen before the reader thread runs) or below it (as the game's
// threads are).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "support/cartridge_files.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/synthetic_cartridge.h"
#include "support/temporary_folder.h"

namespace rom_reader_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u32;

// The console address of the driver routine, which is handed to the file layer when the driver is
// registered. The tests also call the same routine directly as func_8007B414.
constexpr uint32_t rom_driver = 0x8007B414;
constexpr uint32_t allocator = 0x8007C214;
// The modules get their memory from the region between these two words. Making them equal leaves
// nothing to allocate, which the mount test uses to force a failure.
constexpr uint32_t bump_top = 0x8007CAD8;
constexpr uint32_t bump_end = 0x8007CADC;
constexpr uint32_t hash_table = 0x800B30C0;
constexpr uint32_t directory_root = 0x8016B280;
constexpr uint32_t directory_end = 0x8016B284;
// A buffer and its capacity may be set here between the directory module's two calls. The mount
// then copies at most that many bytes and allocates nothing.
constexpr uint32_t directory_buffer = 0x8016B288;
constexpr uint32_t directory_capacity = 0x8016B28C;

// The reader's state.
constexpr uint32_t reader = 0x8016B290;
constexpr uint32_t reader_flags = reader + 0x04;
constexpr uint32_t cache_buffer = reader + 0x08;
// The range of cartridge addresses whose bytes the cache holds, end exclusive. A request that lies
// inside it can be served without a DMA.
constexpr uint32_t cache_start = reader + 0x10;
constexpr uint32_t cache_end = reader + 0x14;
// The length of the latest DMA. It keeps its value once the DMA is done, so a nonzero value alone
// does not mean that a transfer is still running.
constexpr uint32_t dma_length = reader + 0x24;
constexpr uint32_t reader_stack = reader + 0x3C;
constexpr uint32_t reader_stack_size = reader + 0x40;
constexpr uint32_t reader_thread = reader + 0x48;
constexpr uint32_t completion_queue = reader + 0x1F8;
constexpr uint32_t idle = 0x01;
// Set when the latest DMA went to the cache buffer, clear when it went straight to the caller's
// memory.
constexpr uint32_t to_cache = 0x20;

// The test's console thread, its completion queue and its memory.
constexpr uint32_t test_thread = 0x80580000;
constexpr uint32_t test_stack_top = 0x805F0000;
// Console addresses that stand for native functions. run_with_cartridge maps both, so console code
// can start the thread and call the completion through ordinary function pointers.
constexpr uint32_t test_entry = test_routine_base;
constexpr uint32_t completion = test_routine_base + 0x10;
constexpr uint32_t test_queue = 0x80590000;
// The modules get at most 0x10000 bytes from here, up to 0x80510000, which stays clear of the
// test's thread, queue and stack above and of its destinations and texts below.
constexpr uint32_t region_start = 0x80500000;
constexpr uint32_t destination = 0x80400000;
constexpr uint32_t second_destination = 0x80420000;
constexpr uint32_t record = 0x80480000;
constexpr uint32_t path_text = 0x80480100;
constexpr uint8_t guard = 0xEE;

// The files of the synthetic cartridge: offsets chosen for their alignment.
struct ImageFile {
    // A file is a range of the cartridge's own bytes, so what a read should deliver can be looked
    // up in image() at the same offset.
    const char* path;
    uint32_t offset;
    uint32_t size;
};
constexpr ImageFile twenty{"data/twenty.bin", 0x140000, 20};      // 8-aligned
constexpr ImageFile small{"data/small.bin", 0x141003, 12};        // under 16 bytes
constexpr ImageFile odd{"data/odd.bin", 0x142005, 3000};          // unaligned, several cache blocks
constexpr ImageFile aligned{"data/aligned.bin", 0x144000, 5000};  // mostly straight to the destination

// The contents given for the files are the bytes already at their offsets, so adding the directory
// gives those bytes names without the test having to supply data. The image is built on first use
// and kept.
const std::vector<uint8_t>& image() {
    static const std::vector<uint8_t> cartridge = [] {
        std::vector<uint8_t> bytes = test_support::make_cartridge_image("Korvel Tamsk", 27);
        std::vector<test_support::StoredFile> files;
        for (ImageFile file : {twenty, small, odd, aligned}) {
            files.push_back({file.path,
                             std::vector<uint8_t>(bytes.begin() + file.offset, bytes.begin() + file.offset + file.size),
                             file.offset});
        }
        test_support::add_file_directory(bytes, files);
        return bytes;
    }();
    return cartridge;
}
// The same address serves as the file's handle: offset 0x142005 gives 0xB0142005, which the open
// tests expect back.
uint32_t pi_address(ImageFile file) {
    return test_support::cartridge_pi_base + file.offset;
}

// Lines are gathered in the order they are written and compared as one text at the end, so the
// order of events is part of what the tests check.
void trace(const std::string& line) {
    game_runtime()->trace(line);
}
// Upper-case digits without a prefix or leading zeros: 20 shows as 14, 3000 as BB8 and 5000 as
// 1388.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%X", value);
    return text;
}

// 1 when the `size` bytes at `address` are the file's first bytes.
int holds_file(const uint8_t* rdram, uint32_t address, ImageFile file, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        if (load_u8(rdram, address + i) != image()[file.offset + i]) {
            return 0;
        }
    }
    return 1;
}
// Looks at the 32 bytes from the address on. guard_area fills that many past the requested size,
// so the two must change together.
int guard_intact(const uint8_t* rdram, uint32_t address) {
    for (uint32_t i = 0; i < 32; ++i) {
        if (load_u8(rdram, address + i) != guard) {
            return 0;
        }
    }
    return 1;
}
// Fills the destination itself as well as the 32 bytes after it, so bytes that were not delivered
// stand out just as bytes written too far do.
void guard_area(uint8_t* rdram, uint32_t address, uint32_t size) {
    recomp::fill_console(rdram, address, guard, size + 32);
}

// The word at offset 8 of a console message queue is its count of waiting messages. Here there is
// one for each finished DMA that the reader has not yet taken up.
uint32_t queued_dmas(const uint8_t* rdram) {
    return load_u32(rdram, completion_queue + 0x08);
}
// The operation code goes first. The tests use 2 for the status, 12 to wait, 13 to abort and 16
// for the progress.
uint32_t driver(uint8_t* rdram, recomp_context* ctx, uint32_t code, uint32_t a = 0, uint32_t b = 0) {
    return recomp::call_routine(rdram, ctx, func_8007B414, code, a, b);
}

// Traces the completion (device, destination, length, status) and tells the test's queue.
void trace_completion(uint8_t* rdram, recomp_context* ctx) {
    trace("completion " + hex(recomp::argument(rdram, ctx, 0)) + " " + hex(recomp::argument(rdram, ctx, 1)) + " " +
          hex(recomp::argument(rdram, ctx, 2)) + " " + hex(recomp::argument(rdram, ctx, 3)));
    // The message stays in the queue until the test receives it, so a completion that runs inside
    // the request itself is not lost to a later wait.
    send(rdram, ctx, test_queue, 1);
}

// Starts a read request and traces what it left: its result, the DMAs waiting for the reader,
// the DMA in flight and the reader's status.
void request(uint8_t* rdram, recomp_context* ctx, uint32_t address, uint32_t target, uint32_t length) {
    // A request that finishes inside this call runs its completion before the line below is
    // written. In the expected texts "completion" then stands above "request", and otherwise below
    // it.
    uint32_t result = recomp::call_routine(rdram, ctx, func_8007B2AC, address, target, length, completion);
    // Status B goes with a request that is still outstanding and status 3 with none.
    trace("request " + hex(result) + ": " + hex(queued_dmas(rdram)) + " queued, in flight " +
          hex(load_u32(rdram, dma_length)) + (load_u32(rdram, reader_flags) & to_cache ? " to the cache" : " direct") +
          ", status " + hex(driver(rdram, ctx, 2)) + ", progress " + hex(driver(rdram, ctx, 16)));
}
void wait_for_completion(uint8_t* rdram, recomp_context* ctx) {
    receive(rdram, ctx, test_queue);
}

// The reader module started from the bump region [region_start, end); the module's result.
uint32_t start_reader(uint8_t* rdram, recomp_context* ctx, uint32_t end) {
    // The region is set before the module starts, as the module allocates its stack and cache from
    // it. The first routine puts the defaults in place and the second acts on them, so a default
    // can be changed between the two calls.
    store_u32(rdram, bump_top, region_start);
    store_u32(rdram, bump_end, end);
    recomp::call_routine(rdram, ctx, func_8007ABA8);
    return recomp::call_routine(rdram, ctx, func_8007AC34, allocator, 0);
}

// A thread entry has a fixed signature with no room for the test's own function, so it is passed
// through this variable, which must be set before the boot.
void (*test_body)(uint8_t* rdram, recomp_context* ctx) = nullptr;

void test_thread_entry(uint8_t* rdram, recomp_context* ctx) {
    start_idle_thread(rdram, ctx);
    // The queue has to exist before the body runs, because completions send to it. Its 8 slots
    // hold more messages than these tests ever leave waiting.
    make_queue(rdram, ctx, test_queue, 8);
    // The weights are copied by hand from the synthetic image, since looking up a path needs them
    // in console memory.
    for (uint32_t i = 0; i < 31; ++i) {
        store_u32(rdram, hash_table + 4 * i, test_support::name_hash_table(image())[i]);
    }
    test_body(rdram, ctx);
    // Comes after the body, so the whole trace has been written by the time wait_finished returns
    // in the child.
    game_runtime()->finish_and_wait(rdram, ctx);
}

// Runs `body` on a console thread of `priority` with the synthetic cartridge; the trace.
test_support::ChildOutcome run_with_cartridge(int32_t priority, void (*body)(uint8_t*, recomp_context*)) {
    // Declared outside the child's function, so the folder lasts until the child has ended and its
    // outcome has been collected.
    test_support::TemporaryFolder folder;
    return test_support::run_in_child([&] {
        test_body = body;
        recomp::set_config_path(folder.path());
        // The runtime is not deleted and lives until the child process ends, so console threads
        // left waiting after the test do not outlast it. The expected digest is that of the
        // synthetic image, which lets the dump written below pass validation.
        GameRuntime& runtime =
            *new GameRuntime({.routines = {{test_entry, test_thread_entry}, {completion, trace_completion}},
                              .cartridge_digest = test_support::expected_cartridge_digest(image())});
        test_support::write_cartridge(folder.path() / "dump.z64", image(), test_support::CartridgeByteOrder::z64);
        recomp::validate_and_store_rom(folder.path() / "dump.z64", GameRuntime::game_id);
        // If loading fails, the printed line takes the place of the trace and the comparison with
        // the expected text shows why.
        if (!recomp::load_stored_rom(GameRuntime::game_id)) {
            std::printf("the cartridge was not loaded\n");
            return;
        }
        // The reader thread has priority 150. A test at 200 keeps it from running until the test
        // thread waits; a test at 10 gives way to it as soon as it has work.
        runtime.boot(test_thread, test_entry, priority, test_stack_top);
        bool finished = runtime.wait_finished();
        std::printf("%s%s", runtime.trace_text().c_str(), finished ? "" : "did not finish\n");
    });
}

// --- the driver's small operations -------------------------------------------------------------------

using RomDevice = test_support::ConsoleTest;

TEST_F(RomDevice, RegistrationAndTheNamesItClaims) {
    EXPECT_EQ(call(func_8007B414, {0, 3, 0x80100000}), 1u);
    // The first word of the reader's state keeps the device number given at registration, which
    // completions later get as their first argument.
    EXPECT_EQ(load_u32(rdram, reader), 3u);
    EXPECT_EQ(load_u32(rdram, 0x80100000), 0u);
    EXPECT_EQ(call(func_8007B414, {0, 4, 0}), 1u);  // no state word to fill
    struct Case {
        const char* name;
        uint32_t claimed;
    };
    // The prefixes are compared with their case here, so "ROM:" is refused, although the path
    // routine that skips "rom:" accepts it in any case.
    for (Case c : {Case{"rom:", 1}, Case{"ms:", 1}, Case{"ROM:", 0}, Case{"MS:", 0}, Case{"rom", 0}, Case{"romx", 0},
                   Case{"msx:", 0}, Case{"m:", 0}, Case{"bk0:", 0}}) {
        // The copy below leaves out the NUL, so these zeros end the name and also remove what is
        // left of a longer one before it.
        recomp::fill_console(rdram, 0x80100000, 0, 16);
        recomp::copy_to_console(rdram, 0x80100000, c.name, static_cast<uint32_t>(std::strlen(c.name)));
        // With 0x55 in both words the test can tell a stored zero from no store: a claimed name
        // clears the first word, a refused one leaves it, and the second is cleared either way.
        store_u32(rdram, 0x80100100, 0x55);
        store_u32(rdram, 0x80100104, 0x55);
        EXPECT_EQ(call(func_8007B414, {1, 0x80100000, 0x80100100, 0x80100104}), c.claimed) << c.name;
        EXPECT_EQ(load_u32(rdram, 0x80100100), c.claimed ? 0u : 0x55u) << c.name;
        EXPECT_EQ(load_u32(rdram, 0x80100104), 0u) << c.name;  // the prefix is never kept
    }
}

TEST_F(RomDevice, OperationsWithoutWorkAnswerAsTheirCodeSays) {
    struct Case {
        uint32_t code;
        uint32_t answer;
    };
    // Only the answers are compared. Code 0x40 lies well above the other codes used here and is
    // answered with 0.
    for (Case c : {Case{3, 0}, Case{4, 1}, Case{6, 0}, Case{7, 1}, Case{8, 0}, Case{11, 0}, Case{14, 0}, Case{15, 0},
                   Case{17, 0}, Case{0x40, 0}}) {
        EXPECT_EQ(call(func_8007B414, {c.code, 0x80100000, 0x80100100, 0x80100200, 0x80100300, 0}), c.answer) << c.code;
    }
}

TEST_F(RomDevice, OpenLooksThePathUpAndSeekCompletesAtOnce) {
    for (uint32_t i = 0; i < 31; ++i) {
        store_u32(rdram, hash_table + 4 * i, test_support::name_hash_table(image())[i]);
    }
    // Mounts the directory by hand, without the module: its bytes are cut from the image, the two
    // bounds are stored, and the relocation runs last because it depends on both.
    std::vector<uint8_t> directory(
        image().begin() + test_support::file_directory_offset,
        image().begin() + test_support::file_directory_offset + test_support::file_directory_size);
    recomp::copy_to_console(rdram, 0x80200000, directory.data(), static_cast<uint32_t>(directory.size()));
    store_u32(rdram, directory_root, 0x80200000);
    store_u32(rdram, directory_end, 0x80200000 + test_support::file_directory_size);
    call(func_8007A430);

    // Twelve characters and the NUL. The upper case and the backslash show that open uses the same
    // forgiving lookup as the directory tests.
    recomp::copy_to_console(rdram, path_text, "DATA\\ODD.BIN", 13);
    EXPECT_EQ(call(func_8007B414, {5, 0, path_text, 2, 0x80100000}), pi_address(odd));
    EXPECT_EQ(load_u32(rdram, 0x80100000), odd.size);
    EXPECT_EQ(call(func_8007B414, {5, 0, path_text, 0, 0}), pi_address(odd));  // no size word
    recomp::copy_to_console(rdram, path_text, "data", 5);
    // A directory has no address to give, so open answers 0, just as for a path that is not there.
    EXPECT_EQ(call(func_8007B414, {5, 0, path_text, 2, 0x80100000}), 0u);

    // Seek: the completion hears (device, 1) at once.
    install_function_map({{completion, [](uint8_t* memory, recomp_context* context) {
                               // A function without captures has to leave what it heard in console
                               // memory, where the checks below read it.
                               store_u32(memory, 0x80100010, recomp::argument(memory, context, 0));
                               store_u32(memory, 0x80100014, recomp::argument(memory, context, 1));
                           }}});
    store_u32(rdram, reader, 2);
    EXPECT_EQ(call(func_8007B414, {9, pi_address(odd), 40, 40, 0, completion}), 1u);
    EXPECT_EQ(load_u32(rdram, 0x80100010), 2u);
    EXPECT_EQ(load_u32(rdram, 0x80100014), 1u);
    // Without a completion the seek still answers 1.
    EXPECT_EQ(call(func_8007B414, {9, pi_address(odd), 40, 40, 0, 0}), 1u);
}

// --- reads under the runtime ----------------------------------------------------------------------------

TEST(RomReader, TheModulesMountTheDirectoryAndStartTheReaderThread) {
    // At priority 10 the test thread runs below the reader, so reads are carried out by the reader
    // thread while the test waits.
    auto outcome = run_with_cartridge(10, [](uint8_t* rdram, recomp_context* ctx) {
        store_u32(rdram, bump_top, region_start);
        store_u32(rdram, bump_end, region_start + 0x10000);
        recomp::call_routine(rdram, ctx, func_8007A498);
        // The result is the number of bytes taken from the region. The directory is 0x5AC long and
        // takes 0x5B0, so the reader's stack, allocated next, starts at 0x805005B0.
        uint32_t mounted = recomp::call_routine(rdram, ctx, func_8007A4E8, allocator, 0);
        uint32_t root = load_u32(rdram, directory_root);
        trace("mount " + hex(mounted) + ": root " + hex(root) + ", length " +
              hex(load_u32(rdram, directory_end) - root) + ", buffer is root " +
              std::to_string(load_u32(rdram, directory_buffer) == root) + ", relocated " +
              std::to_string(load_u32(rdram, root) == root + 12));
        recomp::call_routine(rdram, ctx, func_8007ABA8);
        uint32_t started = recomp::call_routine(rdram, ctx, func_8007AC34, allocator, 0);
        // Offsets 0x14 and 0x04 of a console thread are its id and priority; 96 in hexadecimal is
        // 150. The stack and the cache take 0x400 bytes each, which gives the result 800 and a
        // cache at 0x805009B0.
        trace("reader " + hex(started) + ": flags " + hex(load_u32(rdram, reader_flags)) + ", thread " +
              hex(load_u32(rdram, reader_thread + 0x14)) + " priority " + hex(load_u32(rdram, reader_thread + 0x04)) +
              ", stack " + hex(load_u32(rdram, reader_stack)) + ", cache " + hex(load_u32(rdram, cache_buffer)));

        // Through the file layer, as the game reads.
        recomp::call_routine(rdram, ctx, func_80076284);
        // Once registered, the driver is chosen by the "rom:" at the start of a path.
        recomp::call_routine(rdram, ctx, func_800762CC, rom_driver);
        for (ImageFile file : {aligned, odd}) {
            std::string path = std::string("rom:") + file.path;
            recomp::copy_to_console(rdram, path_text, path.c_str(), static_cast<uint32_t>(path.size() + 1));
            uint32_t opened = recomp::call_routine(rdram, ctx, func_80076674, record, path_text);
            guard_area(rdram, destination, file.size);
            // Asks for 65536 bytes, more than either file has. The count that comes back is the
            // file's size, and the guard shows that nothing was written after it.
            uint32_t count = recomp::call_routine(rdram, ctx, func_80076A8C, record, destination, 0x10000);
            uint32_t handle = load_u32(rdram, record + 0x08);
            uint32_t closed = recomp::call_routine(rdram, ctx, func_800768DC, record);
            trace(path + ": open " + hex(opened) + ", handle " + hex(handle) + ", read " + hex(count) + " " +
                  std::to_string(holds_file(rdram, destination, file, file.size)) + " " +
                  std::to_string(guard_intact(rdram, destination + file.size)) + ", close " + hex(closed));
        }
        recomp::copy_to_console(rdram, path_text, "rom:data/none.bin", 18);
        trace("missing file: open " + hex(recomp::call_routine(rdram, ctx, func_80076674, record, path_text)));

        // A given buffer smaller than the image takes only what fits.
        recomp::call_routine(rdram, ctx, func_8007A498);
        // Has to follow the call above, which resets the buffer words. The last mount of this test
        // relies on that reset: it tries to allocate again instead of using this buffer.
        store_u32(rdram, directory_buffer, 0x80460000);
        store_u32(rdram, directory_capacity, 0x100);
        guard_area(rdram, 0x80460000, 0x100);
        mounted = recomp::call_routine(rdram, ctx, func_8007A4E8, allocator, 0);
        // The mount returns 0 because nothing came from the region, and its end is start + 0x100
        // although the stored directory is 0x5AC bytes long.
        trace("given buffer " + hex(mounted) + ": length " + hex(load_u32(rdram, directory_end) - 0x80460000) +
              ", past it untouched " + std::to_string(guard_intact(rdram, 0x80460100)));

        // Nothing left to allocate.
        store_u32(rdram, bump_end, load_u32(rdram, bump_top));
        recomp::call_routine(rdram, ctx, func_8007A498);
        mounted = recomp::call_routine(rdram, ctx, func_8007A4E8, allocator, 0);
        trace("full region: mount " + hex(mounted) + ", root " + hex(load_u32(rdram, directory_root)));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "mount 5B0: root 80500000, length 5AC, buffer is root 1, relocated 1\n"
              "reader 800: flags D, thread 524F4D20 priority 96, stack 805005B0, cache 805009B0\n"
              "rom:data/aligned.bin: open 1, handle B0144000, read 1388 1 1, close 1\n"
              "rom:data/odd.bin: open 1, handle B0142005, read BB8 1 1, close 1\n"
              "missing file: open 0\n"
              "given buffer 0: length 100, past it untouched 1\n"
              "full region: mount FFFFFFFF, root 0\n");
}

TEST(RomReader, AlignedStretchesGoStraightToTheDestinationAndTheRestThroughTheCache) {
    // Above the reader's priority, so each request line shows the state the call itself left,
    // before the reader thread has handled a DMA.
    auto outcome = run_with_cartridge(200, [](uint8_t* rdram, recomp_context* ctx) {
        trace("started " + hex(start_reader(rdram, ctx, region_start + 0x10000)));
        guard_area(rdram, destination, 20);
        request(rdram, ctx, pi_address(twenty), destination, 20);
        // Of 20 bytes, the 16 that make whole blocks of 16 go straight to the destination and are
        // there already. The other 4 have to come through the cache, which happens once the reader
        // thread gets to run.
        trace("first 16 bytes " + std::to_string(holds_file(rdram, destination, twenty, 16)) + ", then untouched " +
              std::to_string(load_u8(rdram, destination + 16) == guard));
        wait_for_completion(rdram, ctx);
        // The rest begins at file offset 0x10, so the cache was filled from there with one block
        // of 0x400 bytes and ends at 0x410.
        trace("after: in flight " + hex(load_u32(rdram, dma_length)) + ", cache from file + " +
              hex(load_u32(rdram, cache_start) - pi_address(twenty)) + " to + " +
              hex(load_u32(rdram, cache_end) - pi_address(twenty)) + ", status " + hex(driver(rdram, ctx, 2)) +
              ", progress " + hex(driver(rdram, ctx, 16)) + ", bytes " +
              std::to_string(holds_file(rdram, destination, twenty, 20)) + " " +
              std::to_string(guard_intact(rdram, destination + 20)));

        // A file under 16 bytes: read through the cache, then again from it without a DMA.
        for (uint32_t target : {destination, second_destination}) {
            guard_area(rdram, target, small.size);
            // The first pass queues a DMA into the cache. The second finds the 12 bytes there, so
            // its completion runs inside the request and no DMA is queued.
            request(rdram, ctx, pi_address(small), target, small.size);
            wait_for_completion(rdram, ctx);
            trace("bytes " + std::to_string(holds_file(rdram, target, small, small.size)) + " " +
                  std::to_string(guard_intact(rdram, target + small.size)));
        }
        // Nothing to read: done inside the request.
        request(rdram, ctx, pi_address(small), destination, 0);
        wait_for_completion(rdram, ctx);

        // Unaligned file and destination: cache block after cache block.
        guard_area(rdram, destination + 1, odd.size);
        // Neither address suits a direct DMA, since the console's memory side must be 8-aligned.
        // The 3000 bytes therefore take at least three cache blocks of 0x400, each copied on to
        // the destination, yet the completion is heard once with the full length BB8.
        request(rdram, ctx, pi_address(odd), destination + 1, odd.size);
        wait_for_completion(rdram, ctx);
        trace("odd bytes " + std::to_string(holds_file(rdram, destination + 1, odd, odd.size)) + " " +
              std::to_string(guard_intact(rdram, destination + 1 + odd.size)));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "started 800\n"
              "request 1: 1 queued, in flight 10 direct, status B, progress 0\n"
              "first 16 bytes 1, then untouched 1\n"
              "completion 0 80400000 14 1\n"
              "after: in flight 400, cache from file + 10 to + 410, status 3, progress 0, bytes 1 1\n"
              "request 1: 1 queued, in flight 400 to the cache, status B, progress 0\n"
              "completion 0 80400000 C 1\n"
              "bytes 1 1\n"
              "completion 0 80420000 C 1\n"
              "request 1: 0 queued, in flight 400 to the cache, status 3, progress 0\n"
              "bytes 1 1\n"
              "completion 0 80400000 0 1\n"
              "request 1: 0 queued, in flight 400 to the cache, status 3, progress 0\n"
              "request 1: 1 queued, in flight 400 to the cache, status B, progress 0\n"
              "completion 0 80400001 BB8 1\n"
              "odd bytes 1 1\n");
}

TEST(RomReader, ANewRequestAbortsTheOutstandingOneWhoseDmaIsThenPassedOver) {
    // The high priority matters here: the first request must still be outstanding when the second
    // one arrives.
    auto outcome = run_with_cartridge(200, [](uint8_t* rdram, recomp_context* ctx) {
        start_reader(rdram, ctx, region_start + 0x10000);
        // Of 5000 bytes, 4992 (0x1380) make whole blocks of 16 and go out as one direct DMA; 8 are
        // left for the cache.
        request(rdram, ctx, pi_address(aligned), second_destination, aligned.size);
        guard_area(rdram, destination, 20);
        // The first request is told at once that it ended, with length 0 and status 0. Its DMA
        // message is still in the queue, hence 2 queued; the reader must drop that one and not
        // count it towards the new request.
        request(rdram, ctx, pi_address(twenty), destination, 20);
        // Two waits, one for the aborted request and one for the new one. The first message is
        // already there, while the second wait lets the reader run.
        wait_for_completion(rdram, ctx);
        wait_for_completion(rdram, ctx);
        trace("bytes " + std::to_string(holds_file(rdram, destination, twenty, 20)) + " " +
              std::to_string(guard_intact(rdram, destination + 20)) + ", queued " + hex(queued_dmas(rdram)) +
              ", flags " + hex(load_u32(rdram, reader_flags)));

        // The driver's abort and wait.
        request(rdram, ctx, pi_address(aligned), second_destination, aligned.size);
        // The last argument says whether to block. Without blocking, the answer is 0 while a
        // request is outstanding and 1 when there is none.
        trace("wait without blocking " + hex(driver(rdram, ctx, 12, 0, 0)));
        trace("abort " + hex(driver(rdram, ctx, 13)));
        // After the abort nothing is outstanding, so the blocking wait returns as well, and the
        // test would not finish if it did not.
        trace("wait without blocking " + hex(driver(rdram, ctx, 12, 0, 0)) + ", blocking " +
              hex(driver(rdram, ctx, 12, 0, 1)));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "request 1: 1 queued, in flight 1380 direct, status B, progress 0\n"
              "completion 0 80420000 0 0\n"
              "request 1: 2 queued, in flight 10 direct, status B, progress 0\n"
              "completion 0 80400000 14 1\n"
              "bytes 1 1, queued 0, flags 2D\n"
              "request 1: 1 queued, in flight 1380 direct, status B, progress 0\n"
              "wait without blocking 0\n"
              "completion 0 80420000 0 0\n"
              "abort 0\n"
              "wait without blocking 1, blocking 1\n");
}

TEST(RomReader, WithoutACacheARequestThatNeedsOneEndsAsAbortedWithoutADma) {
    auto outcome = run_with_cartridge(200, [](uint8_t* rdram, recomp_context* ctx) {
        // A region of 0x500 bytes has room for the stack of 0x400 but not for the cache of 0x400
        // after it. The module reports FFFFFFFF, yet the reader thread is there and serves the
        // second request below.
        trace("started " + hex(start_reader(rdram, ctx, region_start + 0x500)) + ", cache " +
              hex(load_u32(rdram, cache_buffer)));
        // With 12 bytes no direct block is possible, so the request answers 0 and its completion
        // hears length 0 and status 0 before any DMA is started.
        request(rdram, ctx, pi_address(small), destination, small.size);
        wait_for_completion(rdram, ctx);
        guard_area(rdram, destination, 20);
        // Here the direct 16 bytes arrive first. The reader then finds no cache for the last 4 and
        // ends the request with status 0 and length 10, the part that was delivered.
        request(rdram, ctx, pi_address(twenty), destination, 20);
        wait_for_completion(rdram, ctx);
        trace("first 16 bytes " + std::to_string(holds_file(rdram, destination, twenty, 16)) + ", then untouched " +
              std::to_string(guard_intact(rdram, destination + 16)) + ", flags " + hex(load_u32(rdram, reader_flags)));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "started FFFFFFFF, cache 0\n"
              "completion 0 80400000 0 0\n"
              "request 0: 0 queued, in flight 0 direct, status 3, progress 0\n"
              "request 1: 1 queued, in flight 10 direct, status B, progress 0\n"
              "completion 0 80400000 10 0\n"
              "first 16 bytes 1, then untouched 1, flags D\n");
}

TEST(RomReader, WithoutAReaderThreadTheRequestFinishesInsideTheCall) {
    auto outcome = run_with_cartridge(10, [](uint8_t* rdram, recomp_context* ctx) {
        store_u32(rdram, bump_top, region_start);
        store_u32(rdram, bump_end, region_start + 0x10000);
        recomp::call_routine(rdram, ctx, func_8007ABA8);
        // Must stand between the two module calls: the first sets the default size and the second
        // reads it. With 0 no thread is made, and the result 400 is the cache alone.
        store_u32(rdram, reader_stack_size, 0);
        trace("started " + hex(recomp::call_routine(rdram, ctx, func_8007AC34, allocator, 0)));
        for (ImageFile file : {twenty, aligned}) {
            guard_area(rdram, destination, file.size);
            // With no thread to hand the DMAs to, the call handles each of them itself. The
            // completion line therefore comes before the request line, and nothing is queued when
            // the request returns.
            request(rdram, ctx, pi_address(file), destination, file.size);
            wait_for_completion(rdram, ctx);
            // The flags read 21 here and 2D after a cached read with a reader thread, so the bits
            // 0x0C are set only when there is one.
            trace("bytes " + std::to_string(holds_file(rdram, destination, file, file.size)) + " " +
                  std::to_string(guard_intact(rdram, destination + file.size)) + ", flags " +
                  hex(load_u32(rdram, reader_flags)));
        }
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "started 400\n"
              "completion 0 80400000 14 1\n"
              "request 1: 0 queued, in flight 400 to the cache, status 3, progress 0\n"
              "bytes 1 1, flags 21\n"
              "completion 0 80400000 1388 1\n"
              "request 1: 0 queued, in flight 400 to the cache, status 3, progress 0\n"
              "bytes 1 1, flags 21\n");
}

}  // namespace

}  // namespace rom_reader_test
