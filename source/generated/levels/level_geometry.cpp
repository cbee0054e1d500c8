// The level's geometry: display lists that load vertices and draw triangles, followed by their
// vertices. A plain file stores them ready to use but for the vertex loads' addresses, which
// are offsets from the list's start; a packed file stores a compact form that is expanded into
// ordinary commands and 16-byte vertices.
//
// Where the game goes on regardless, the loader ends the build with a message instead (see
// level_file_fault.h): an id beyond its table (the game indexes past the table), and a packed
// geometry larger than its input buffer or a list, read or expanded, that would pass the end of
// the list buffer (the game writes past them).
#include "generated/routines.h"
#include "levels/level_file_fault.h"
#include "levels/level_layout.h"
#include "levels/level_resources.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::levels;

namespace {

// The packed command stream: big-endian halfwords until this one.
constexpr uint16_t end_of_commands = 0xFFFF;
constexpr uint16_t vertex_load_bit = 0x8000;

// A packed vertex position: a word whose high halfword is 0 starts an absolute position (three
// signed halfwords after the two zero bytes), any other word is a delta of three fields.
constexpr uint32_t texture_coordinate_size = 4;
constexpr uint8_t grey_colour_bit = 0x01;

// An expanded vertex: x, y, z, 0 (halfwords), texture coordinates (4 bytes), r, g, b, a = 0.
namespace vertex {
constexpr uint32_t size_of = 16;
constexpr uint32_t position = 0x0;
constexpr uint32_t flag = 0x6;
constexpr uint32_t texture = 0x8;
constexpr uint32_t colour = 0xC;
constexpr uint32_t alpha = 0xF;
}  // namespace vertex

struct Position {
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
};

// Reads the bytes of the packed vertex records one after the other (they are not aligned).
class VertexReader {
public:
    VertexReader(const uint8_t* rdram, uint32_t at) : rdram_(rdram), at_(at) {}

    uint8_t byte() {
        return load_u8(rdram_, at_++);
    }
    uint16_t halfword() {
        uint16_t high = byte();
        return static_cast<uint16_t>((high << 8) | byte());
    }
    uint32_t word() {
        uint32_t high = halfword();
        return (high << 16) | halfword();
    }

private:
    const uint8_t* rdram_;
    uint32_t at_;
};

// The next vertex position: absolute, or the previous one moved by a delta (each field kept to
// a signed 16-bit value).
Position next_position(VertexReader& reader, Position previous) {
    uint32_t u = reader.word();
    if ((u >> 16) == 0) {
        Position absolute;
        absolute.x = static_cast<int16_t>(u & 0xFFFF);
        absolute.y = static_cast<int16_t>(reader.halfword());
        absolute.z = static_cast<int16_t>(reader.halfword());
        return absolute;
    }
    previous.x = static_cast<int16_t>(previous.x + static_cast<int32_t>(u >> 21) - 0x400);
    previous.y = static_cast<int16_t>(previous.y + static_cast<int32_t>((u >> 12) & 0x1FF) - 0x100);
    previous.z = static_cast<int16_t>(previous.z + static_cast<int32_t>(u & 0xFFF) - 0x800);
    return previous;
}

void write_command(uint8_t* rdram, uint32_t at, uint32_t first, uint32_t second) {
    check_list_room(rdram, at, level_command::size, "an expanded geometry list");
    store_u32(rdram, at, first);
    store_u32(rdram, at + 4, second);
}

// Expands one packed vertex record to the 16-byte vertex at `at`; returns its position.
Position expand_vertex(uint8_t* rdram, VertexReader& reader, Position previous, uint32_t at) {
    check_list_room(rdram, at, vertex::size_of, "an expanded geometry list");
    Position position = next_position(reader, previous);
    store_u16(rdram, at + vertex::position, static_cast<uint16_t>(position.x));
    store_u16(rdram, at + vertex::position + 2, static_cast<uint16_t>(position.y));
    store_u16(rdram, at + vertex::position + 4, static_cast<uint16_t>(position.z));
    store_u16(rdram, at + vertex::flag, 0);
    for (uint32_t i = 0; i < texture_coordinate_size; ++i) {
        store_u8(rdram, at + vertex::texture + i, reader.byte());
    }
    uint8_t red = reader.byte();
    bool grey = (red & grey_colour_bit) != 0;
    uint8_t green = grey ? red : reader.byte();
    uint8_t blue = grey ? red : reader.byte();
    store_u8(rdram, at + vertex::colour, red);
    store_u8(rdram, at + vertex::colour + 1, green);
    store_u8(rdram, at + vertex::colour + 2, blue);
    store_u8(rdram, at + vertex::alpha, 0);
    return position;
}

uint32_t triangle_word(uint16_t h) {
    uint32_t a = h & 0x1F;
    uint32_t b = (h >> 5) & 0x1F;
    uint32_t c = (h >> 10) & 0x1F;
    return 0x05000000u | (2 * a << 16) | (2 * b << 8) | (2 * c);
}

uint32_t vertex_load_word(uint16_t h) {
    return 0x01000000u | (static_cast<uint32_t>(h & 0xFF) << 12) | ((h & 0x7F) * 2);
}

}  // namespace

// Geometry: a0 = address of the write position W, a1 = geometry id, a2 = base added to the
// vertex addresses. Reads the list to W (in a packed file: expands it there, and the size
// table keeps the expanded size), turns its vertex loads' offsets into addresses and advances W
// past it (its size rounded down to a multiple of 8).
extern "C" void func_801FB298(uint8_t* rdram, recomp_context* ctx) {
    uint32_t position_word = argument(rdram, ctx, 0);
    uint32_t id = argument(rdram, ctx, 1);
    uint32_t base = argument(rdram, ctx, 2);
    uint32_t entry = resource_entry(rdram, geometry_resources, id);
    uint32_t size = resource_size(rdram, geometry_resources, id);
    uint32_t list = load_u32(rdram, position_word);
    uint32_t cartridge = section_address(rdram, geometry_resources, load_u32(rdram, entry));
    if (load_u32(rdram, level_packed) == 0) {
        check_list_room(rdram, list, round_up_8(size), "geometry %u", id);
        read_level_file(rdram, ctx, cartridge, list, size);
    } else {
        if (size > geometry_input_size) {
            end_with_level_file_fault(rdram, "geometry %u is stored in %u bytes, more than the %u-byte input buffer",
                                      id, size, geometry_input_size);
        }
        read_level_file(rdram, ctx, cartridge, geometry_input, size);
        size = call_routine(rdram, ctx, func_801FB748, list);
        store_u32(rdram, load_u32(rdram, level_index_block) + geometry_resources.sizes + 4 * id, size);
    }
    store_u32(rdram, entry, list);
    call_routine(rdram, ctx, func_801FB3B8, list, base);
    store_u32(rdram, position_word, list + round_down_8(size));
}

// Vertex-load relocation: a0 = list, a1 = base. Up to the list's end command, adds the list's
// address plus the base (rounded down to a multiple of 8) to the address of every vertex load.
extern "C" void func_801FB3B8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    uint32_t added = list + round_down_8(argument(rdram, ctx, 1));
    for (uint32_t command = list; level_command::opcode(load_u32(rdram, command)) != level_command::end_list;
         command += level_command::size) {
        if (level_command::opcode(load_u32(rdram, command)) == level_command::load_vertices) {
            store_u32(rdram, command + 4, load_u32(rdram, command + 4) + added);
        }
    }
}

// Expansion of the packed geometry in the geometry input buffer: a0 = destination. Writes a
// command per halfword of the command stream (triangles; vertex loads, which take the next
// halfword as their vertices' offset), the end command, then the vertices. v0 = the bytes
// written.
extern "C" void func_801FB748(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t out = destination;
    uint32_t in = geometry_input;
    uint32_t vertex_count = 0;
    for (uint16_t h = load_u16(rdram, in); h != end_of_commands; h = load_u16(rdram, in)) {
        in += 2;
        if ((h & vertex_load_bit) == 0) {
            write_command(rdram, out, triangle_word(h), 0);
        } else {
            write_command(rdram, out, vertex_load_word(h), load_u16(rdram, in));
            in += 2;
            vertex_count += h & 0x7FFF;
        }
        out += level_command::size;
    }
    write_command(rdram, out, level_command::end_word, 0);
    out += level_command::size;

    VertexReader reader(rdram, in + 2);
    Position position;
    for (uint32_t n = 0; n < vertex_count; ++n) {
        position = expand_vertex(rdram, reader, position, out);
        out += vertex::size_of;
    }
    set_result(ctx, out - destination);
}
