#pragma once
// The map from console addresses to the host functions of recompiled routines that every call
// through a pointer consults: a two-level table. The top level has one entry per 64 KiB of the
// address space (address >> 16) pointing at a page of 16,384 function slots, one per word of
// that range ((address >> 2) & 0x3FFF). The game's code lies in a few dense ranges, so a few
// pages hold it all, and a lookup is two dependent loads with no hashing, probing or test for a
// missing page: every top entry without routines points at one shared page of null slots.
// Routine entries are word-aligned; an address that is not (a mod may register one) lives in a
// small side list, reached only when the address's low bits say so.
// Every routine file includes this header (through recomp/function_lookup.h), so it includes no
// more of the standard library than the kit already does: a container it added would be
// compiled again in each of them.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "recomp/context.h"

namespace recomp::overlays {

class FunctionMap {
public:
    FunctionMap();
    FunctionMap(const FunctionMap&) = delete;
    FunctionMap& operator=(const FunctionMap&) = delete;

    void clear();
    // Maps `address` to `function`, replacing an earlier function at that address (null removes
    // it). The only writer: the map is written while no console thread runs and read without a
    // lock.
    void insert(uint32_t address, recomp_func_t* function);
    // The function at exactly `address`; null when none.
    recomp_func_t* find(uint32_t address) const {
        if ((address & 3) == 0) [[likely]] {
            return top_[address >> page_shift][(address >> 2) & (page_slots - 1)];
        }
        return find_unaligned(address);
    }
    // How many addresses hold a function.
    std::size_t size() const {
        return size_;
    }

private:
    static constexpr unsigned page_shift = 16;
    static constexpr std::size_t page_slots = std::size_t{1} << (page_shift - 2);
    static constexpr std::size_t top_entries = std::size_t{1} << (32 - page_shift);

    void insert_unaligned(uint32_t address, recomp_func_t* function);
    // Reads the side list and nothing else, so callers keep what they loaded across it.
    [[gnu::pure]] recomp_func_t* find_unaligned(uint32_t address) const;
    recomp_func_t** writable_page(uint32_t address);

    // One entry per 64 KiB of the address space: the first slot of a page of `pages_`, or of the
    // shared empty page.
    std::vector<recomp_func_t**> top_;
    // The pages written so far (a page's slots stay where they are as pages are added).
    std::vector<std::vector<recomp_func_t*>> pages_;
    // The unaligned addresses and their functions, sorted by address.
    std::vector<std::pair<uint32_t, recomp_func_t*>> unaligned_;
    std::size_t size_ = 0;
};

}  // namespace recomp::overlays
