#pragma once
// The decoders' handler tables: opcode and handler pairs installed into a decoder record.
#include <cstddef>
#include <cstdint>

#include "ulvo/gbi.h"

namespace Ulvo {

struct OpcodeHandler {
    uint8_t opcode;
    GBIHandler handler;  // null removes the record's handler
};

template <size_t N>
void installHandlers(GBI* gbi, const OpcodeHandler (&table)[N]) {
    for (const OpcodeHandler& entry : table) {
        gbi->handlers[entry.opcode] = entry.handler;
    }
}

}  // namespace Ulvo
