// Small lookups of the unit code: a unit's animation record, model and animation definitions,
// the clearing of a TargetRecord, the search of a placement by id and of a unit in play by id,
// and the behaviour routine of a (row, column) of unit_kind_params.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;

namespace {

uint32_t unit_slot(const uint8_t* rdram, uint32_t unit) {
    return load_u8(rdram, unit + unit_object::slot);
}

}  // namespace

// The UnitAnimRecord of unit a0: v0 its address, v1 the slot, and a0 left at the pool's start.
extern "C" void func_80059C6C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    set_result(ctx, anim_record_of(rdram, unit));
    ctx->r3 = sign_extend(unit_slot(rdram, unit));
    ctx->r4 = sign_extend(unit_anim_records);
}

// The model definition of unit a0: the entry of model_def_table its record's model id names.
extern "C" void func_80059C2C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t model = load_u16(rdram, anim_record_of(rdram, unit) + anim_record::model_id);
    set_result(ctx, load_u32(rdram, model_def_table + 4 * model));
}

// The animation definition of unit a0's current animation.
extern "C" void func_80059C94(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    set_result(ctx, load_u32(rdram, anim_def_table + 4 * load_u32(rdram, unit + unit_object::animation)));
}

// Clears the TargetRecord at a0 field by field (its words and halfwords; the 20 bytes hold no
// others).
extern "C" void func_80059CB0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    store_u32(rdram, record + target_record::distance, 0);
    store_u16(rdram, record + target_record::bearing, 0);
    store_u16(rdram, record + target_record::elevation, 0);
    store_u32(rdram, record + target_record::last_seen, 0);
    store_u32(rdram, record + target_record::target, 0);
    store_u16(rdram, record + target_record::seen_x, 0);
    store_u16(rdram, record + target_record::seen_z, 0);
}

// The first 64-byte placement from a0 whose id word is a1, walking until an entry whose first
// word is 0; 0 when none matches or a0 is 0 (then nothing is read).
extern "C" void func_80059D70(uint8_t* rdram, recomp_context* ctx) {
    uint32_t entry = argument(rdram, ctx, 0);
    uint32_t key = argument(rdram, ctx, 1);
    if (entry != 0) {
        for (; load_u32(rdram, entry + placement::type) != 0; entry += placement::size) {
            if (load_u32(rdram, entry + placement::id) == key) {
                set_result(ctx, entry);
                return;
            }
        }
    }
    set_result(ctx, 0);
}

// The first unit of active_unit_list, in list order, whose 16-bit id is a0's low halfword; 0
// when none is.
extern "C" void func_80059DAC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = argument(rdram, ctx, 0) & 0xFFFF;
    int32_t count = load_s32(rdram, active_unit_count);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t unit = load_u32(rdram, active_unit_list + 4 * static_cast<uint32_t>(i));
        if (load_u16(rdram, unit + unit_object::id) == id) {
            set_result(ctx, unit);
            return;
        }
    }
    set_result(ctx, 0);
}

// The behaviour routine of row a0, column a1 of unit_kind_params.
extern "C" void func_80056E04(uint8_t* rdram, recomp_context* ctx) {
    uint32_t row = argument(rdram, ctx, 0);
    uint32_t column = argument(rdram, ctx, 1);
    set_result(ctx, load_u32(rdram, unit_kind_params + unit_kind_row_size * row + 4 * column));
}
