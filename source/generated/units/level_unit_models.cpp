// The level's unit models: the model file of every unit class the level's placements use,
// loaded once per level into its word of level_unit_models. A class whose model-file record says
// it takes class 0's shared entries gets class 0's part display lists copied into its model,
// class 0 being loaded for it when no placement uses class 0 itself.
#include <array>
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;

namespace {

uint32_t model_word(uint32_t unit_class) {
    return level_unit_models + 4 * unit_class;
}

uint32_t model_file_record(uint32_t unit_class) {
    return unit_model_files + unit_model_file::size * unit_class;
}

// The class of unit type `type`: word +4 of its type record.
uint32_t class_of_type(const uint8_t* rdram, uint32_t type) {
    return load_u32(rdram, load_u32(rdram, unit_type_table + 4 * type) + unit_type::unit_class);
}

// Loads class `unit_class`'s model file (its record's name and loader parameter) into its word.
void load_class_model(uint8_t* rdram, recomp_context* ctx, uint32_t unit_class) {
    uint32_t record = model_file_record(unit_class);
    uint32_t model = call_routine(rdram, ctx, func_800272D4, load_u32(rdram, record + unit_model_file::name),
                                  static_cast<uint32_t>(load_u16(rdram, record + unit_model_file::loader_parameter)));
    store_u32(rdram, model_word(unit_class), model);
}

}  // namespace

// Level unit models: a0 the level's unit placement table (64-byte entries, ended by an entry
// whose type word is 0) or 0. No result. Clears the eleven model words, loads each placed
// class's model once, then gives the classes that share class 0's entries a copy of them.
extern "C" void func_8005A550(uint8_t* rdram, recomp_context* ctx) {
    uint32_t table = argument(rdram, ctx, 0);
    // The game keeps the eleven "takes class 0's entries" flags in its frame; they are host
    // locals here.
    std::array<bool, unit_class_count> shares_class_0{};
    for (uint32_t c = 0; c < unit_class_count; ++c) {
        store_u32(rdram, model_word(c), 0);
    }
    if (table == 0) {
        return;
    }
    for (uint32_t entry = table; load_u32(rdram, entry + placement::type) != 0; entry += placement::size) {
        uint32_t c = class_of_type(rdram, load_u32(rdram, entry + placement::type));
        if (load_u32(rdram, model_word(c)) != 0) {
            continue;
        }
        load_class_model(rdram, ctx, c);
        // The game sets its flag c whatever c is; a class beyond the eleven (which its data never
        // gives) would write past its flags. Such a class gets no flag here.
        if (c < unit_class_count && load_u16(rdram, model_file_record(c) + unit_model_file::shares_class_0) != 0) {
            shares_class_0[c] = true;
        }
    }
    for (uint32_t c = 1; c < unit_class_count; ++c) {
        if (!shares_class_0[c]) {
            continue;
        }
        if (load_u32(rdram, model_word(0)) == 0) {
            load_class_model(rdram, ctx, 0);
        }
        call_routine(rdram, ctx, func_80027294, load_u32(rdram, model_word(c)), load_u32(rdram, model_word(0)));
    }
}
