// The return-value accessors of return hooks, exported to mods.
#include <cstring>

#include "recomp/arithmetic.h"
#include "recomp/mods/mod_hooks.h"
#include "recomp/overlays.h"
#include "saved_contexts.h"

namespace recomp::mods {
namespace {

uint32_t low_word(gpr value) {
    return static_cast<uint32_t>(value);
}

// Runs `copy` with the innermost hook's saved register file; nothing when no hook runs.
template <typename Copy>
void from_saved(recomp_context* ctx, Copy&& copy) {
    if (const recomp_context* saved = innermost_saved_context()) {
        copy(*saved, *ctx);
    }
}

// Odd float register f1 of a register file, by its own FR mode: with FR clear it is the high
// word of f0 (a double result fills both), with FR set the low word of its own slot. The
// file's pointer to its odd registers is not used, as a saved copy's still points into the
// live file.
uint32_t odd_register_f1(const recomp_context& file) {
    return file.fr_mode != 0 ? file.f1.u32l : static_cast<uint32_t>(file.f0.u64 >> 32);
}

void set_odd_register_f1(recomp_context& file, uint32_t word) {
    std::memcpy(file.f_odd, &word, sizeof(word));
}

}  // namespace

void recomphook_get_return_s32(uint8_t*, recomp_context* ctx) {
    from_saved(ctx, [](const recomp_context& saved, recomp_context& out) {
        out.r2 = sign_extend(low_word(saved.r2));
    });
}

void recomphook_get_return_u32(uint8_t* rdram, recomp_context* ctx) {
    recomphook_get_return_s32(rdram, ctx);
}

void recomphook_get_return_ptr(uint8_t* rdram, recomp_context* ctx) {
    recomphook_get_return_s32(rdram, ctx);
}

void recomphook_get_return_s16(uint8_t*, recomp_context* ctx) {
    from_saved(ctx, [](const recomp_context& saved, recomp_context& out) {
        out.r2 = static_cast<gpr>(static_cast<int64_t>(static_cast<int16_t>(saved.r2)));
    });
}

void recomphook_get_return_u16(uint8_t*, recomp_context* ctx) {
    from_saved(ctx, [](const recomp_context& saved, recomp_context& out) {
        out.r2 = static_cast<uint16_t>(saved.r2);
    });
}

void recomphook_get_return_s8(uint8_t*, recomp_context* ctx) {
    from_saved(ctx, [](const recomp_context& saved, recomp_context& out) {
        out.r2 = static_cast<gpr>(static_cast<int64_t>(static_cast<int8_t>(saved.r2)));
    });
}

void recomphook_get_return_u8(uint8_t*, recomp_context* ctx) {
    from_saved(ctx, [](const recomp_context& saved, recomp_context& out) {
        out.r2 = static_cast<uint8_t>(saved.r2);
    });
}

void recomphook_get_return_s64(uint8_t*, recomp_context* ctx) {
    from_saved(ctx, [](const recomp_context& saved, recomp_context& out) {
        out.r2 = sign_extend(low_word(saved.r2));
        out.r3 = sign_extend(low_word(saved.r3));
    });
}

void recomphook_get_return_u64(uint8_t* rdram, recomp_context* ctx) {
    recomphook_get_return_s64(rdram, ctx);
}

void recomphook_get_return_float(uint8_t*, recomp_context* ctx) {
    from_saved(ctx, [](const recomp_context& saved, recomp_context& out) {
        out.f0.u32l = saved.f0.u32l;
    });
}

void recomphook_get_return_double(uint8_t*, recomp_context* ctx) {
    from_saved(ctx, [](const recomp_context& saved, recomp_context& out) {
        out.f0.u32l = saved.f0.u32l;
        set_odd_register_f1(out, odd_register_f1(saved));
    });
}

void register_hook_exports() {
    struct Export {
        const char* name;
        recomp_func_t* function;
    };
    static constexpr Export exports[] = {
        {"recomphook_get_return_s32", recomphook_get_return_s32},
        {"recomphook_get_return_u32", recomphook_get_return_u32},
        {"recomphook_get_return_ptr", recomphook_get_return_ptr},
        {"recomphook_get_return_s16", recomphook_get_return_s16},
        {"recomphook_get_return_u16", recomphook_get_return_u16},
        {"recomphook_get_return_s8", recomphook_get_return_s8},
        {"recomphook_get_return_u8", recomphook_get_return_u8},
        {"recomphook_get_return_s64", recomphook_get_return_s64},
        {"recomphook_get_return_u64", recomphook_get_return_u64},
        {"recomphook_get_return_float", recomphook_get_return_float},
        {"recomphook_get_return_double", recomphook_get_return_double},
    };
    for (const Export& entry : exports) {
        overlays::register_base_export(entry.name, entry.function);
    }
}

}  // namespace recomp::mods
