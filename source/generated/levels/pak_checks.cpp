// The save flow's pak checks: the registration of the game's save file with the save service,
// the search for the port of a usable pak, the check of all paks that every decision of the
// flow starts from, the poll for inserted or removed paks and the periodic re-check.
#include "generated/routines.h"
#include "levels/save_layout.h"
#include "oslib/console_time.h"
#include "recomp/recomp.h"
#include "system/save_service_layout.h"
#include "system/serial_access.h"

using namespace recomp;
using namespace generated::levels;
using generated::oslib::console_time;
using generated::system::pak_changed;
namespace status_code = generated::levels::pak_status_code;
using generated::system::accessory_inserted;
using generated::system::check_pak;

namespace {

constexpr uint32_t ports = 4;

// The periodic re-check's period, and the conversion of console time (counts) to microseconds.
constexpr uint64_t recheck_period_microseconds = 5000000;
constexpr uint64_t counts_factor = 64;
constexpr uint64_t counts_divisor = 3000;

// The save page the re-check shows for a status code.
struct StatusPage {
    uint32_t status;
    uint32_t page;
};
constexpr StatusPage pages_of_statuses[] = {{status_code::no_controller, 2},
                                            {status_code::different_pak, 10},
                                            {status_code::no_usable_pak, 8},
                                            {status_code::failed_device_check, 8},
                                            {status_code::damaged_identity, 9}};

void release_port(uint8_t* rdram, recomp_context* ctx, uint32_t port) {
    call_routine(rdram, ctx, func_800047D8, port);
}

// The check of a port the save service may have cached: released first, so the pak is touched.
uint32_t check_port_afresh(uint8_t* rdram, recomp_context* ctx, uint32_t port) {
    release_port(rdram, ctx, port);
    return check_pak(rdram, ctx, port);
}

void set_status(uint8_t* rdram, uint32_t status) {
    store_u32(rdram, pak_status, status);
}

void store_recheck_time(uint8_t* rdram, uint64_t time) {
    store_u32(rdram, pak_recheck_time, static_cast<uint32_t>(time >> 32));
    store_u32(rdram, pak_recheck_time + 4, static_cast<uint32_t>(time));
}

uint64_t recheck_time(const uint8_t* rdram) {
    return static_cast<uint64_t>(load_u32(rdram, pak_recheck_time)) << 32 | load_u32(rdram, pak_recheck_time + 4);
}

}  // namespace

// Registers the game's save file with the save service: the SaveDescriptor's two owner codes
// and the SaveBlock's size as the size of the file it creates.
extern "C" void func_80018404(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_800049C4, save_descriptor + save_descriptor_field::company_code,
                 save_descriptor + save_descriptor_field::game_code);
    call_routine(rdram, ctx, func_80004A60, save_block_size);
}

// Finds the port of a usable pak into the word at a0 (port + 1, 0 = none). A first pass over
// the four ports notes a different pak (taking it, and keeping the ports below it for the
// second pass); after the controller service has re-scanned its ports, the second pass takes
// the first ready or different pak, or a damaged one in a port where the controller service
// sees no ready accessory. v0 = 0.
extern "C" void func_80018CB4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port_word = argument(rdram, ctx, 0);
    store_u32(rdram, port_word, 0);
    uint32_t last = ports;
    for (uint32_t port = 0; port < ports; ++port) {
        if (check_port_afresh(rdram, ctx, port) == status_code::different_pak) {
            last = port;
            store_u32(rdram, pak_changed, 1);
            store_u32(rdram, port_word, port + 1);
        }
    }
    call_routine(rdram, ctx, func_80050620);
    for (uint32_t port = 0; port < last; ++port) {
        uint32_t code = check_port_afresh(rdram, ctx, port);
        bool take = code == status_code::ready || code == status_code::different_pak ||
                    (code == status_code::damaged_identity && call_routine(rdram, ctx, func_80050670, port) == 0);
        if (code == status_code::different_pak) {
            store_u32(rdram, pak_changed, 1);
        }
        if (take) {
            store_u32(rdram, port_word, port + 1);
            break;
        }
    }
    set_result(ctx, 0);
}

// Checks all paks: the pak port, then its status, free space and directory, and the save
// file's row. While a different pak is unconfirmed the status is 2. v0 = the status.
extern "C" void func_80018434(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_800505D0);
    call_routine(rdram, ctx, func_80018CB4, pak_port);
    set_status(rdram, status_code::ready);
    uint32_t port = load_u32(rdram, pak_port);
    if (port != 0) {
        uint32_t code = check_pak(rdram, ctx, port - 1);
        if (code == status_code::ready || code == status_code::different_pak) {
            set_status(rdram, call_routine(rdram, ctx, func_80018DDC, port, pak_free));
            if (load_u32(rdram, pak_status) == status_code::ready) {
                set_status(rdram, call_routine(rdram, ctx, func_80018E20, port));
            }
        } else {
            set_status(rdram, code);
        }
    }
    if (load_u32(rdram, pak_changed) != 0) {
        set_status(rdram, status_code::different_pak);
    }
    uint32_t status = load_u32(rdram, pak_status);
    if (port == 0) {
        store_u32(rdram, save_file_index, no_save_file);
    } else if (status == status_code::ready || status == status_code::different_pak) {
        store_u32(rdram, save_file_index, call_routine(rdram, ctx, func_80018678));
    }
    set_result(ctx, status);
}

// Checks all paks; when a port was found and the pak is ready, loads the save file.
extern "C" void func_800182B4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t status = call_routine(rdram, ctx, func_80018434);
    if (load_u32(rdram, pak_port) != 0 && status == status_code::ready) {
        call_routine(rdram, ctx, func_80018AA4);
    }
}

// Checks all paks; v0 = 1 when a pak port was found, else 0.
extern "C" void func_800183DC(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80018434);
    set_result(ctx, load_u32(rdram, pak_port) != 0 ? 1 : 0);
}

// Polls the four ports for inserted or removed paks: nothing happens while every port shows
// what the last poll saw; otherwise the pak port is searched again, and all paks are checked
// when the pak there is not ready or the port changed.
extern "C" void func_80018514(uint8_t* rdram, recomp_context* ctx) {
    uint32_t status_records = call_routine(rdram, ctx, func_8007B774);
    bool present[ports];
    bool changed = false;
    for (uint32_t port = 0; port < ports; ++port) {
        present[port] = accessory_inserted(rdram, status_records, port);
        changed = changed || present[port] != (load_u32(rdram, pak_present_flags + 4 * port) != 0);
    }
    if (!changed) {
        return;
    }
    uint32_t old_port = load_u32(rdram, pak_port);
    call_routine(rdram, ctx, func_80018CB4, pak_port);
    set_status(rdram, status_code::ready);
    uint32_t port = load_u32(rdram, pak_port);
    uint32_t code = status_code::ready;
    if (port != 0) {
        code = check_port_afresh(rdram, ctx, port - 1);
        if (code == status_code::different_pak) {
            store_u32(rdram, pak_changed, 1);
        }
    }
    if (code != status_code::ready || port != old_port) {
        call_routine(rdram, ctx, func_80018434);
    }
    for (uint32_t i = 0; i < ports; ++i) {
        store_u32(rdram, pak_present_flags + 4 * i, present[i] ? 1 : 0);
    }
}

// The periodic re-check: more than 5 seconds after the last one, checks all paks, restarts the
// period and shows the save page of a status that needs one.
extern "C" void func_80017BC4(uint8_t* rdram, recomp_context* ctx) {
    uint64_t scaled = (console_time(rdram, ctx) - recheck_time(rdram)) * counts_factor;
    call_routine(rdram, ctx, func_800953B0, Word64{scaled}, Word64{counts_divisor});
    if (result_u64(ctx) <= recheck_period_microseconds) {
        return;
    }
    uint32_t status = call_routine(rdram, ctx, func_80018434);
    store_recheck_time(rdram, console_time(rdram, ctx));
    for (const StatusPage& entry : pages_of_statuses) {
        if (entry.status == status) {
            store_u32(rdram, save_page, entry.page);
        }
    }
}

// Starts the re-check period now.
extern "C" void func_800172F0(uint8_t* rdram, recomp_context* ctx) {
    store_recheck_time(rdram, console_time(rdram, ctx));
}
