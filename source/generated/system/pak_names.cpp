// Names on a controller pak: ASCII to the pak's character codes and back, and a listed
// file's directory entry rewritten as its display text. The codes: 0 ends a name, 15 is a
// space, 16 to 25 the digits, 26 to 51 the letters A to Z, 52 to 66 punctuation; the game's
// table at 0x8009BBEC holds the ASCII character of each code from 15 on.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/save_service_layout.h"

using namespace recomp;
using namespace generated::system;

namespace {

constexpr uint32_t character_table = 0x8009BBEC;  // entry i: the character of code i + 15
constexpr uint8_t space_code = 15;
constexpr uint32_t first_punctuation_entry = 37;
constexpr uint32_t last_punctuation_entry = 51;
constexpr uint8_t last_table_code = 65;
constexpr uint8_t last_star_code = 149;

// The pak code of an upper-case ASCII character; 0 when it has none.
uint8_t pak_code_of(const uint8_t* rdram, uint8_t character, bool allow_punctuation) {
    if (character >= '0' && character <= '9') {
        return static_cast<uint8_t>(character - 32);
    }
    if (character >= 'A' && character <= 'Z') {
        return static_cast<uint8_t>(character - 39);
    }
    if (!allow_punctuation) {
        return 0;
    }
    if (character == ' ') {
        return space_code;
    }
    for (uint32_t entry = first_punctuation_entry; entry <= last_punctuation_entry; ++entry) {
        if (load_u8(rdram, character_table + entry) == character) {
            return static_cast<uint8_t>(entry + space_code);
        }
    }
    return 0;
}

// The ASCII character shown for a pak code.
uint8_t character_of(const uint8_t* rdram, uint8_t code) {
    if (code < space_code || code > last_star_code) {
        return ' ';
    }
    return code <= last_table_code ? load_u8(rdram, character_table + code - space_code) : '*';
}

}  // namespace

// Converts at most a2 characters of the ASCII text at a1 (up to its 0) into pak codes at a0,
// upper-cased first; with a3 = 1, spaces and the table's punctuation too, else they are
// dropped (other characters always are). When fewer than a2 characters were read, as many
// zero bytes as are missing follow the codes written.
extern "C" void func_80004808(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t source = argument(rdram, ctx, 1);
    uint32_t count = argument(rdram, ctx, 2);
    bool allow_punctuation = argument(rdram, ctx, 3) != 0;
    uint32_t read = 0;
    while (static_cast<int32_t>(read) < static_cast<int32_t>(count)) {
        uint8_t character = load_u8(rdram, source + read);
        if (character == 0) {
            break;
        }
        ++read;
        auto upper = static_cast<uint8_t>(call_routine(rdram, ctx, func_8007B948, character));
        uint8_t code = pak_code_of(rdram, upper, allow_punctuation);
        if (code != 0) {
            store_u8(rdram, destination++, code);
        }
    }
    while (static_cast<int32_t>(read) < static_cast<int32_t>(count)) {
        store_u8(rdram, destination++, 0);
        ++read;
    }
}

// Converts the pak codes at a1 (up to a 0 code, at most a2) into ASCII at a0 and ends the text
// with a 0 byte: codes below 15 and from 150 on are spaces, codes 66 to 149 "*".
extern "C" void func_80004950(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t source = argument(rdram, ctx, 1);
    uint32_t count = argument(rdram, ctx, 2);
    uint32_t i = 0;
    for (; static_cast<int32_t>(i) < static_cast<int32_t>(count); ++i) {
        uint8_t code = load_u8(rdram, source + i);
        if (code == 0) {
            break;
        }
        store_u8(rdram, destination + i, character_of(rdram, code));
    }
    store_u8(rdram, destination + i, 0);
}

// Rewrites the directory entry at a0 in place as its display text: the name, then a period
// and the extension's character unless the entry has no extension.
extern "C" void func_80004AF0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t entry = argument(rdram, ctx, 0);
    uint8_t extension = load_u8(rdram, entry + pak_directory_entry::extension);
    uint32_t length = 0;
    for (uint8_t character; (character = load_u8(rdram, entry + pak_directory_entry::name + length)) != 0; ++length) {
        store_u8(rdram, entry + length, character);
    }
    if (extension != pak_directory_entry::no_extension) {
        store_u8(rdram, entry + length++, '.');
        store_u8(rdram, entry + length++, character_of(rdram, extension));
    }
    store_u8(rdram, entry + length, 0);
}
