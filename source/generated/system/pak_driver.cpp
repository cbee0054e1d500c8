// The controller-pak driver of the file layer: the devices "bk0:" to "bk3:", one per
// controller port, whose operations map onto the save service and its transfer engine.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/file_layer_layout.h"
#include "system/save_service_layout.h"

using namespace recomp;
using namespace generated::system;
namespace field = generated::system::save_field;
namespace flag = generated::system::save_flag;
namespace operation = generated::system::file_operation;

namespace {

constexpr uint32_t device_status = 2;
constexpr uint32_t free_space = 3;

constexpr uint32_t old_entry_kind = 12;  // the kind that func_800067E8 tells apart
constexpr uint32_t entry_kind = 0x0E;    // 16-bit little-endian
constexpr uint32_t entry_record_size = 54;

// The answer of the wait operation for handle `handle`: 1 unless the open file's transfer is
// still in progress. A transfer runs in the thread that starts it, or in the service thread
// that the start's request wakes (it runs above every game thread that transfers), so it has
// ended before its start returns and the wait flag has nothing to wait for.
uint32_t wait_answer(const uint8_t* rdram, uint32_t handle) {
    if (!is_open_handle(rdram, handle)) {
        return 1;
    }
    return save_has(rdram, flag::transferring) ? 0 : 1;
}

}  // namespace

// The device-name match: the name at a0 names a pak device when it is "bk", a port digit
// 0 to 3 and ":" (the file layer lowers names first); the port is stored at a1. v0 = 1 / 0.
// Unlike the game, which takes any third character and so indexes past the four ports'
// records, only the digits 0 to 3 match.
extern "C" void func_800064B8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t name = argument(rdram, ctx, 0);
    uint32_t state_word = argument(rdram, ctx, 1);
    uint8_t port_digit = load_u8(rdram, name + 2);
    bool matches = load_u8(rdram, name + 3) == ':' && load_u8(rdram, name) == 'b' && load_u8(rdram, name + 1) == 'k' &&
                   port_digit >= '0' && port_digit <= '3';
    if (matches) {
        store_u32(rdram, state_word, port_digit - '0');
    }
    set_result(ctx, matches ? 1 : 0);
}

// The driver: a0 the file layer's operation code, then the operation's arguments (a1, a2, a3,
// then the caller's stack words). The state word of a pak device is its port.
extern "C" void func_800064FC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t code = argument(rdram, ctx, 0);
    uint32_t first = argument(rdram, ctx, 1);
    uint32_t second = argument(rdram, ctx, 2);
    uint32_t third = argument(rdram, ctx, 3);
    uint32_t result = 0;
    switch (code) {
        case operation::register_device:
            set_save_word(rdram, field::driver_index, first);  // never the default device: 0
            break;
        case operation::match_name:
            result = call_routine(rdram, ctx, func_800064B8, first, second);
            if (result != 0 && third != 0) {
                store_u32(rdram, third, 0);  // the path goes on without its device name
            }
            break;
        case device_status:
            call_routine(rdram, ctx, func_8000439C);
            result = call_routine(rdram, ctx, func_800045C4, first);
            break;
        case free_space:
            call_routine(rdram, ctx, func_8000439C);
            result = call_routine(rdram, ctx, func_80004B78, first);
            break;
        case operation::open:  // the mode (a3) does not matter
            result = call_routine(rdram, ctx, func_80005D28, first, second, argument(rdram, ctx, 4));
            break;
        case operation::create:
            result = call_routine(rdram, ctx, func_80005F38, first, second, third);
            break;
        case operation::close:
            result = call_routine(rdram, ctx, func_80005C0C, first);
            break;
        case operation::path_operation:  // deletes a file; a2: a directory entry in place of the rest of the path
            result = call_routine(rdram, ctx, func_80004F24, first, second);
            break;
        case operation::read:  // the position (a2) follows from the reads before
            result =
                call_routine(rdram, ctx, func_80005678, first, third, argument(rdram, ctx, 4), argument(rdram, ctx, 5));
            break;
        case operation::write:
            result =
                call_routine(rdram, ctx, func_800058A0, first, third, argument(rdram, ctx, 4), argument(rdram, ctx, 5));
            break;
        case operation::wait:
            result = wait_answer(rdram, first);
            break;
        case operation::abort:
            if (is_open_handle(rdram, first)) {
                call_routine(rdram, ctx, func_8000439C);
            }
            break;
        case operation::find_first:  // a2: the path, which does not matter
            result = call_routine(rdram, ctx, func_8000641C, first, second, third);
            break;
        case operation::find_next:
            result = call_routine(rdram, ctx, func_800062A8, first);
            break;
        case operation::progress:
            result = is_open_handle(rdram, first) ? save_word(rdram, field::done) : 0;
            break;
        default:  // 4 (no current directory), 9 (seek) and codes above 16
            break;
    }
    set_result(ctx, result);
}

// Beside the driver, with no caller in the game: stores at the halfword a1 whether the 16-bit
// little-endian value at a0 + 0x0E differs from 12; v0 = a0 + 54.
extern "C" void func_800067E8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t out = argument(rdram, ctx, 1);
    uint32_t kind = load_u8(rdram, record + entry_kind) | load_u8(rdram, record + entry_kind + 1) << 8;
    store_u16(rdram, out, kind != old_entry_kind ? 1 : 0);
    set_result(ctx, record + entry_record_size);
}
