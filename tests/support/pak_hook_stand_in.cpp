/*
 * Answers recompiled code's raw controller-pak calls from in-memory images and records each call
 * for the test to inspect. The hook entries are static functions, so they reach the live object
 * through one pointer that the constructor sets and the destructor clears. Each entry turns the
 * console arguments into a record and lets a queued answer, or for reads and writes a per-block
 * one, replace the normal answer. Otherwise the port is checked before an image is touched. The
 * finished record is logged and shown to the observer, and its result goes back to the console
 * context last.
 */
#include "support/pak_hook_stand_in.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "recomp/calls.h"
#include "recomp/memory.h"

namespace test_support {
namespace {

constexpr uint32_t port_count = 4;
constexpr uint32_t memory_blocks = pak_image_bytes / pak_block_bytes;  // 1,024
constexpr uint32_t address_blocks = 2048;
// 0x400 is 1,024, the first block past an image, so selecting a bank never overlaps stored data.
constexpr uint32_t bank_select_block = 0x400;
constexpr uint32_t protected_first = 1;
constexpr uint32_t protected_last = 6;

constexpr uint32_t no_controller = 1;
constexpr uint32_t no_pak = 4;
constexpr uint32_t out_of_range = 5;

PakHookStandIn* installed = nullptr;

// Only the low 16 bits count: an argument of 0x10400 names block 0x400.
uint32_t block_argument(const uint8_t* rdram, const recomp_context* ctx) {
    return recomp::argument(rdram, ctx, 2) & 0xFFFF;
}

}  // namespace

// The table in place is saved in the initialiser list, before the body replaces it, so that the
// destructor can put it back.
PakHookStandIn::PakHookStandIn() : previous_(generated::controller_pak_hooks()) {
    EXPECT_EQ(installed, nullptr) << "another pak hook stand-in is still installed";
    installed = this;
    generated::install_controller_pak_hooks({.read_block = read_block, .write_block = write_block, .probe = probe});
}

PakHookStandIn::~PakHookStandIn() {
    generated::install_controller_pak_hooks(previous_);
    installed = nullptr;
}

std::vector<uint32_t> PakHookStandIn::committed_blocks(uint32_t port) const {
    std::vector<uint32_t> blocks;
    for (const PakCommit& commit : commits) {
        if (commit.port == port) {
            blocks.push_back(commit.block);
        }
    }
    return blocks;
}

// Refused, forced and failing reads count too, since the log takes calls whatever their result.
std::size_t PakHookStandIn::reads_of(uint32_t port, uint32_t block) const {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const PakHookCall& call) {
        return call.hook == PakHook::read && call.port == port && call.block == block;
    }));
}

// The range check must come first, as the arrays hold four ports. A port with neither controller
// nor pak answers 1, not 4.
uint32_t PakHookStandIn::port_refusal(uint32_t port) const {
    if (port >= port_count) {
        return out_of_range;
    }
    if (!controllers[port]) {
        return no_controller;
    }
    return paks[port] ? 0 : no_pak;
}

std::optional<uint32_t> PakHookStandIn::failing_answer(const PakHookCall& call) const {
    auto failing = failing_.find({call.hook, call.port, call.block});
    if (failing == failing_.end()) {
        return std::nullopt;
    }
    return failing->second;
}

// Codes leave from the front, so several queued for one hook answer its next calls in order.
std::optional<uint32_t> PakHookStandIn::forced_answer(PakHook hook) {
    std::deque<uint32_t>& codes = forced_[hook];
    if (codes.empty()) {
        return std::nullopt;
    }
    uint32_t code = codes.front();
    codes.pop_front();
    return code;
}

// The port must have passed port_refusal, because bank 0 dereferences its pak. Bank n sits at
// index n - 1: with two upper images, bank 2 gives index 1 and bank 3 gives null.
PakImage* PakHookStandIn::addressed_image(uint32_t port) {
    uint32_t bank = selected_banks_[port];
    if (bank == 0) {
        return &*paks[port];
    }
    return bank <= upper_banks[port].size() ? &upper_banks[port][bank - 1] : nullptr;
}

// A block of mixed bytes leaves the selection as it was.
void PakHookStandIn::select_bank(uint32_t port, const PakBlock& bytes) {
    bool uniform = std::all_of(bytes.begin(), bytes.end(), [&](uint8_t byte) {
        return byte == bytes[0];
    });
    if (!upper_banks[port].empty() && uniform) {
        selected_banks_[port] = bytes[0];
    }
}

uint32_t PakHookStandIn::read(uint8_t* rdram, PakHookCall& call) {
    if (uint32_t refusal = port_refusal(call.port); refusal != 0) {
        return refusal;
    }
    if (call.block >= address_blocks) {
        return out_of_range;
    }
    // Set only after the refusals, so a refused call is logged with bank 0 whatever bank is
    // selected.
    call.bank = selected_banks_[call.port];
    const PakImage* image = addressed_image(call.port);
    if (call.block < memory_blocks && image != nullptr) {
        call.bytes = pak_block(*image, call.block);
    }
    // The record's bytes start as zeros, so a block with no memory behind it still overwrites the
    // console buffer.
    recomp::copy_to_console(rdram, call.buffer, call.bytes.data(), pak_block_bytes);
    return 0;
}

uint32_t PakHookStandIn::write(uint8_t* rdram, PakHookCall& call) {
    if (uint32_t refusal = port_refusal(call.port); refusal != 0) {
        return refusal;
    }
    if (call.block >= address_blocks) {
        return out_of_range;
    }
    // Noted before the selection changes: a write that switches from bank 0 to bank 2 is logged
    // with bank 0.
    call.bank = selected_banks_[call.port];
    recomp::copy_from_console(call.bytes.data(), rdram, call.buffer, pak_block_bytes);
    if (call.block == bank_select_block) {
        select_bank(call.port, call.bytes);
        return 0;
    }
    PakImage* image = addressed_image(call.port);
    // A write dropped here still answers 0, so only the missing commit shows it.
    bool writable = call.block < memory_blocks && image != nullptr &&
                    (call.block < protected_first || call.block > protected_last || call.force == 1);
    if (writable && pak_block(*image, call.block) != call.bytes) {
        set_pak_block(*image, call.block, call.bytes);
        commits.push_back({call.port, call.block});
    }
    return 0;
}

void PakHookStandIn::read_block(uint8_t* rdram, recomp_context* ctx) {
    PakHookStandIn& self = *installed;
    PakHookCall call{PakHook::read,
                     recomp::argument(rdram, ctx, 1),
                     block_argument(rdram, ctx),
                     recomp::argument(rdram, ctx, 3),
                     0,
                     0,
                     0,
                     {}};
    if (self.before_each) {
        self.before_each(rdram, call.hook, call.port);
    }
    // A queued code is used up even when the block is also set to fail. Either answer skips the
    // read, leaving the console buffer untouched.
    std::optional<uint32_t> forced = self.forced_answer(call.hook);
    if (!forced) {
        forced = self.failing_answer(call);
    }
    call.result = forced ? *forced : self.read(rdram, call);
    self.calls.push_back(call);
    // The observer gets the local record, not the element in the log, so it may clear the log.
    if (self.after_each) {
        self.after_each(call);
    }
    recomp::set_result(ctx, call.result);
}

void PakHookStandIn::write_block(uint8_t* rdram, recomp_context* ctx) {
    PakHookStandIn& self = *installed;
    PakHookCall call{PakHook::write,
                     recomp::argument(rdram, ctx, 1),
                     block_argument(rdram, ctx),
                     recomp::argument(rdram, ctx, 3),
                     recomp::argument(rdram, ctx, 4),
                     0,
                     0,
                     {}};
    if (self.before_each) {
        self.before_each(rdram, call.hook, call.port);
    }
    std::optional<uint32_t> forced = self.forced_answer(call.hook);
    if (!forced) {
        forced = self.failing_answer(call);
    }
    // A forced or failing write changes neither an image nor the selected bank, and its record
    // keeps zero bytes.
    call.result = forced ? *forced : self.write(rdram, call);
    self.calls.push_back(call);
    if (self.after_each) {
        self.after_each(call);
    }
    recomp::set_result(ctx, call.result);
}

void PakHookStandIn::probe(uint8_t* rdram, recomp_context* ctx) {
    PakHookStandIn& self = *installed;
    PakHookCall call{PakHook::probe, recomp::argument(rdram, ctx, 1), 0, 0, 0, 0, 0, {}};
    if (self.before_each) {
        self.before_each(rdram, call.hook, call.port);
    }
    // Probes ask only the queue, not the per-block failures.
    call.result = self.forced_answer(call.hook).value_or(self.port_refusal(call.port));
    self.calls.push_back(call);
    if (self.after_each) {
        self.after_each(call);
    }
    recomp::set_result(ctx, call.result);
}

}  // namespace test_support
