#pragma once
// A stand-in for the host's three raw controller-pak hooks (block read, block write, probe),
// installed in the hook table recompiled code calls, over one 32,768-byte image per port and
// with the host's result codes: 5 for a port above 3 or a block of 2,048 or more, 1 for a port
// without a controller, 4 for a port without a pak; blocks 1,024..2,047 read as zeros and
// ignore writes (the bank-select block among them); blocks 1..6 change only with force 1; a
// write that changes nothing is no commit. Every call is logged, and a test can make the next
// call of a hook answer a chosen code, or every read of one block fail.
//
// The host's paks have one bank, and selecting a bank changes nothing. For the file system's own
// tests of chains across banks, a port can also be given the images of banks 1 and up: writing
// 32 bytes that all equal n to block 0x400 then selects bank n of that port, and blocks 0..1023
// address the selected bank (a bank without an image reads as zeros and ignores writes).
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "generated/enhancement_hooks.h"
#include "support/pak_images.h"

namespace test_support {

enum class PakHook {
    read,
    write,
    probe
};

struct PakHookCall {
    PakHook hook;
    uint32_t port;
    uint32_t block;   // 0 for a probe
    uint32_t buffer;  // console address of the 32 bytes; 0 for a probe
    uint32_t force;   // writes only
    uint32_t result;
    uint32_t bank = 0;  // selected when the call was made
    PakBlock bytes{};   // what a successful read returned or a write was given
};

// A write that changed a port's image.
struct PakCommit {
    uint32_t port;
    uint32_t block;
    bool operator==(const PakCommit&) const = default;
};

// Installed for its lifetime (one at a time); the hooks installed before come back afterwards.
class PakHookStandIn {
public:
    PakHookStandIn();
    ~PakHookStandIn();
    PakHookStandIn(const PakHookStandIn&) = delete;
    PakHookStandIn& operator=(const PakHookStandIn&) = delete;

    std::array<std::optional<PakImage>, 4> paks;  // no image: no pak in the port
    std::array<bool, 4> controllers{true, true, true, true};
    // Images of banks 1, 2, ... of each port; none: bank selection changes nothing.
    std::array<std::vector<PakImage>, 4> upper_banks;

    std::vector<PakHookCall> calls;
    std::vector<PakCommit> commits;

    // The next call of `hook` answers `code` and does nothing else.
    void answer_next(PakHook hook, uint32_t code) {
        forced_[hook].push_back(code);
    }
    // From now on every read or write (`hook`) of `block` of `port` answers `code` and does
    // nothing else, until `stop_failing`.
    void fail_calls_of(PakHook hook, uint32_t port, uint32_t block, uint32_t code) {
        failing_[{hook, port, block}] = code;
    }
    void stop_failing() {
        failing_.clear();
    }
    // The bank selected in `port` (0 unless it has images of upper banks).
    uint32_t selected_bank(uint32_t port) const {
        return selected_banks_.at(port);
    }
    // Runs before every hook call does anything, with the port the call names.
    std::function<void(const uint8_t* rdram, PakHook hook, uint32_t port)> before_each;
    // Runs after every hook call, with its record.
    std::function<void(const PakHookCall& call)> after_each;

    // The blocks of `port` committed, in order.
    std::vector<uint32_t> committed_blocks(uint32_t port) const;
    // How often block `block` of `port` was read.
    std::size_t reads_of(uint32_t port, uint32_t block) const;

private:
    static void read_block(uint8_t* rdram, recomp_context* ctx);
    static void write_block(uint8_t* rdram, recomp_context* ctx);
    static void probe(uint8_t* rdram, recomp_context* ctx);

    // The code refusing the port, or 0.
    uint32_t port_refusal(uint32_t port) const;
    std::optional<uint32_t> forced_answer(PakHook hook);
    // The image that blocks 0..1023 of `port` address now; null for a bank without one.
    PakImage* addressed_image(uint32_t port);
    void select_bank(uint32_t port, const PakBlock& bytes);
    uint32_t read(uint8_t* rdram, PakHookCall& call);
    uint32_t write(uint8_t* rdram, PakHookCall& call);

    std::map<PakHook, std::deque<uint32_t>> forced_;
    std::optional<uint32_t> failing_answer(const PakHookCall& call) const;

    std::map<std::tuple<PakHook, uint32_t, uint32_t>, uint32_t> failing_;
    std::array<uint32_t, 4> selected_banks_{};
    generated::ControllerPakHooks previous_;
};

}  // namespace test_support
