#pragma once
// The SaveBlock's steps inside the save and the load: packing the live settings into it,
// putting right what a block read from a pak cannot hold, and unpacking it into the live
// settings.
#include <cstdint>

#include "recomp/context.h"

namespace generated::levels {

// The address of the SaveBlock, as the SaveDescriptor gives it.
uint32_t save_block_address(const uint8_t* rdram);

// Packs the live settings and the four live ButtonMaps into the SaveBlock.
void pack_save_block(uint8_t* rdram);

// A block read from a pak is the user's file: values the game would index tables with or walk
// past are replaced by the default block's (level 1, option word 0, on/off option 0, the
// default ButtonMap for a map without its ending entry), with one line on standard error.
void replace_bad_save_values(uint8_t* rdram);

// Unpacks the SaveBlock into the live settings, points the controller update at the live
// ButtonMaps and applies the volumes, music first.
void unpack_save_block(uint8_t* rdram, recomp_context* ctx);

}  // namespace generated::levels
