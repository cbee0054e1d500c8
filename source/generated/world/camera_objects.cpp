// Camera objects: finding and instantiating the level's camera set-up entries, creating the
// kind-0 game object with its view and link record, the world object list, the kind-0 update
// and the routines a camera object runs through its routine word.
#include "generated/routines.h"
#include "levels/scene_layout.h"
#include "math/vector3.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "system/records.h"
#include "world/camera_object_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using generated::math::load_vector;
using generated::math::Vector3;
using generated::system::copy_words;
using namespace generated::world;
using generated::levels::scene::scene_active;
using generated::objects::player_objects;
using generated::system::current_view;
using generated::system::elapsed_milliseconds;
using generated::system::level_camera_entries;
using generated::system::level_clock;
using generated::system::path_nodes;
namespace entry = generated::world::camera_entry;
namespace object = generated::world::camera_object;
namespace link = generated::world::link_record;
namespace view = generated::world::player_view;

namespace {

constexpr uint32_t camera_view_count = 2;  // view records 0 and 1
constexpr uint32_t object_list_a = 1;
constexpr uint32_t camera_kind = 0;
constexpr uint32_t movement_descriptor = 0x800AFF50;  // word: address of the path movement record
constexpr uint32_t movement_speed = 0x30;             // float
constexpr uint32_t movement_turn_limit = 0x36;        // halfword
constexpr uint32_t aim_angle_scale = 0x80096300;      // double
constexpr uint32_t flying_speed = 0x80096308;         // float
constexpr uint32_t flying_time_scale = 0x80096310;    // double
constexpr uint32_t flying_pitch_wrap = 0x80096318;    // float
constexpr uint32_t flying_turn = 0x8009631C;          // float
constexpr uint32_t follows_position = 0x70000000;     // follow bits 30..28
constexpr uint32_t follows_angles = 0x0E000000;       // follow bits 27..25
constexpr uint32_t player_record = 0x18;              // player object word: its unit record
constexpr uint32_t player_record_position = 0x0C;     // 3 floats
constexpr uint32_t player_record_angles = 0x18;       // 3 floats

uint32_t list_entry(uint32_t index) {
    return world_object_list + 4 * index;
}

uint32_t path_node_address(uint8_t* rdram, uint32_t set_up) {
    return load_u32(rdram, path_nodes) + path_node_size * load_u32(rdram, set_up + entry::path_index);
}

// Whether a camera view (record 0 or 1) and a link record are free, read without taking them:
// creation takes both without checking what it got.
bool camera_records_free(uint8_t* rdram) {
    bool view_free = false;
    for (uint32_t i = 0; i < camera_view_count; ++i) {
        if (load_u32(rdram, player_views + view::size * i + view::in_use) == 0) {
            view_free = true;
        }
    }
    bool link_free = false;
    for (uint32_t i = 0; i < link::count; ++i) {
        if ((load_u32(rdram, link::table + link::size * i + link::flags) & link::in_use) == 0) {
            link_free = true;
        }
    }
    return view_free && link_free;
}

// angle + delta with the wrap the free-flying camera applies: below 0 add `below`, above `turn`
// subtract `turn`.
float wrapped(float angle, float below, float turn) {
    if (angle < 0.0f) {
        angle += below;
    }
    if (angle > turn) {
        angle -= turn;
    }
    return angle;
}

// The aim's frame: the pair of angle halfwords the direction routine returns by value.
namespace aim_frame {
constexpr uint32_t angle_pair = 0x18;
constexpr uint32_t size = angle_pair + 4;
}  // namespace aim_frame

}  // namespace

// a0 = id: the set-up entry for the id (the built-in entry for 9999), else 0.
extern "C" void func_800095A4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = argument(rdram, ctx, 0);
    if (id == player_camera_id) {
        set_result(ctx, builtin_camera_entry);
        return;
    }
    uint32_t e = load_u32(rdram, level_camera_entries);
    if (e != 0) {
        for (; load_u32(rdram, e + entry::kind) != 0; e += entry::size) {
            if (load_u32(rdram, e + entry::id) == id) {
                set_result(ctx, e);
                return;
            }
        }
    }
    set_result(ctx, 0);
}

// Clears the instantiated bit of every level entry. Without an entry array (0) the game walks
// entries from address 0; here it returns, as the entry lookup does.
extern "C" void func_800095F8(uint8_t* rdram, recomp_context*) {
    uint32_t e = load_u32(rdram, level_camera_entries);
    if (e == 0) {
        return;
    }
    for (; load_u32(rdram, e + entry::kind) != 0; e += entry::size) {
        store_u32(rdram, e + entry::flags, load_u32(rdram, e + entry::flags) & ~entry::instantiated);
    }
}

// a0 = id: clears the entry's instantiated bit; v0 = 1 when the entry exists.
extern "C" void func_80009724(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = argument(rdram, ctx, 0);
    uint32_t e = call_routine(rdram, ctx, func_800095A4, id);
    if (e != 0) {
        store_u32(rdram, e + entry::flags, load_u32(rdram, e + entry::flags) & ~entry::instantiated);
    }
    set_result(ctx, e != 0 ? 1 : 0);
}

// a0 = object: removes it from the world object list, moving the later entries down. An
// object that is not listed still drops the last entry.
extern "C" void func_80009030(uint8_t* rdram, recomp_context* ctx) {
    uint32_t target = argument(rdram, ctx, 0);
    uint32_t count = load_u32(rdram, world_object_count);
    uint32_t i = 0;
    while (i < count && load_u32(rdram, list_entry(i)) != target) {
        ++i;
    }
    uint32_t last = count - 1;
    store_u32(rdram, world_object_count, last);
    for (; static_cast<int32_t>(i) < static_cast<int32_t>(last); ++i) {
        store_u32(rdram, list_entry(i), load_u32(rdram, list_entry(i + 1)));
    }
    store_u32(rdram, list_entry(last), 0);
}

// a0 = category, a1 = variant: the camera routine of the routine table.
extern "C" void func_800090C4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t category = argument(rdram, ctx, 0);
    uint32_t variant = argument(rdram, ctx, 1);
    set_result(ctx, load_u32(rdram, camera_routine_table + 20 * category + 4 * variant));
}

// a0 = object, a1 = entry: fills the object's link record from the entry (nothing without one).
extern "C" void func_80009150(uint8_t* rdram, recomp_context* ctx) {
    uint32_t obj = argument(rdram, ctx, 0);
    uint32_t set_up = argument(rdram, ctx, 1);
    uint32_t l = load_u32(rdram, obj + object::link);
    if (l == 0) {
        return;
    }
    uint32_t routine_bits = load_u32(rdram, l + link::routine_bits) & ~((0xFu << 26) | (0xFu << 22));
    routine_bits |= (load_u32(rdram, set_up + entry::category) & 0xF) << 26;
    routine_bits |= (load_u32(rdram, set_up + entry::variant) & 0xF) << 22;
    store_u32(rdram, l + link::routine_bits, routine_bits);
    store_u32(rdram, l + link::path_node, path_node_address(rdram, set_up));
    store_u8(rdram, l + link::path_byte, 0);
    store_u32(rdram, l + link::flags, load_u32(rdram, l + link::flags) | 0x1000);
    uint32_t record = load_u32(rdram, set_up + entry::record);
    uint32_t type = load_u32(rdram, set_up + entry::record_type);
    store_u32(rdram, l + link::reference, record);
    store_u32(rdram, l + link::target, 0);
    store_u32(rdram, l + link::reference_type, type);
    if (record != 0) {
        store_u32(rdram, l + link::target, call_routine(rdram, ctx, func_80049728, record, type));
    }
    for (uint32_t field : {0x70u, 0x74u, 0x78u, 0x88u, 0x8Cu, 0x90u, 0x94u, 0x98u}) {
        store_u32(rdram, l + field, 0);
    }
    store_u32(rdram, l + link::flags, load_u32(rdram, l + link::flags) & ~0x2000u);
    store_u32(rdram, l + link::flags, load_u32(rdram, l + link::flags) & ~0x4000u);
}

// a0 = entry: creates a listed camera object with its view and link record; v0 = the object,
// or 0 when the pool is empty. When no camera view or no link record is free the game fills
// records at address 0, and it appends a 33rd object over `shake_sign` after the list; here
// such a creation takes nothing and returns 0, and an append is made only while the list has
// room.
extern "C" void func_80009260(uint8_t* rdram, recomp_context* ctx) {
    uint32_t set_up = argument(rdram, ctx, 0);
    if (!camera_records_free(rdram)) {
        set_result(ctx, 0);
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(5));  // a view's initialisation takes five stack words
    uint32_t obj = frame.call(func_80046CF0, object_list_a, camera_kind);
    if (obj == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t clock = load_u32(rdram, level_clock);
    store_u32(rdram, obj + object::previous_clock, clock);
    store_u32(rdram, obj + object::clock, clock);
    store_u32(rdram, obj + object::kind, load_u32(rdram, set_up + entry::kind));
    store_u32(rdram, obj + object::follow_flags, load_u32(rdram, set_up + entry::flags));
    copy_words(rdram, obj + object::position, set_up + entry::position, 3);
    copy_words(rdram, obj + object::angles, set_up + entry::angles, 3);
    store_u32(rdram, obj + object::speed, 0);
    store_u32(rdram, obj + object::steering_word, 0);
    store_u32(rdram, obj + object::fov, load_u32(rdram, set_up + entry::fov));

    store_u32(rdram, obj + object::link, frame.call(func_80057164, link::table));
    frame.call(func_80009150, obj, set_up);
    store_u32(
        rdram, obj + object::routine,
        frame.call(func_800090C4, load_u32(rdram, set_up + entry::category), load_u32(rdram, set_up + entry::variant)));
    uint32_t l = load_u32(rdram, obj + object::link);
    store_u32(rdram, l + link::path_node, path_node_address(rdram, set_up));
    store_u8(rdram, l + link::path_byte, 0);
    store_u16(rdram, obj + object::id, load_u16(rdram, set_up + entry::id_halfword));

    uint32_t v = frame.call(func_8000910C, player_views, camera_view_count);
    store_u32(rdram, obj + object::view, v);
    auto word = [&](uint32_t offset) {
        return load_u32(rdram, obj + offset);
    };
    frame.call(func_80009794, v, word(object::kind), word(object::position), word(object::position + 4),
               word(object::position + 8), word(object::angles), word(object::angles + 4), word(object::angles + 8),
               word(object::fov));
    uint32_t look =
        frame.call(func_8004979C, load_u32(rdram, l + link::target), load_u32(rdram, l + link::reference_type));
    frame.call(func_800098AC, v, look, word(object::position), word(object::position + 4), word(object::position + 8));

    uint32_t follow = word(object::follow_flags);
    if ((follow & follows_position) != 0) {
        copy_words(rdram, v + view::position_offset, obj + object::position, 3);
        store_u32(rdram, v + view::position_target, load_u32(rdram, v + view::look_target));
    }
    if ((follow & follows_angles) != 0) {
        copy_words(rdram, v + view::angle_offset, obj + object::angles, 3);
        store_u32(rdram, v + view::angle_target, obj + object::angles);
    }
    uint16_t list_flags = load_u16(rdram, obj + object::list_flags);
    store_u16(rdram, obj + object::list_flags, static_cast<uint16_t>((list_flags | object::listed) & ~object::marked));
    store_u32(rdram, obj + object::follow_flags, follow | 0x80000000u);

    uint32_t count = load_u32(rdram, world_object_count);
    if (count < world_object_capacity) {
        store_u32(rdram, list_entry(count), obj);
        store_u32(rdram, world_object_count, count + 1);
    }
    set_result(ctx, obj);
}

// a0 = id: the first listed object with that id, else 0.
extern "C" void func_800094AC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = argument(rdram, ctx, 0);
    uint32_t count = load_u32(rdram, world_object_count);
    for (uint32_t i = 0; static_cast<int32_t>(i) < static_cast<int32_t>(count); ++i) {
        uint32_t obj = load_u32(rdram, list_entry(i));
        if (load_u16(rdram, obj + object::id) == id) {
            set_result(ctx, obj);
            return;
        }
    }
    set_result(ctx, 0);
}

// a0 = id: marks the first listed object with that id for removal; v0 = 1, or 0 when none.
extern "C" void func_800094F4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = argument(rdram, ctx, 0);
    uint32_t obj = call_routine(rdram, ctx, func_800094AC, id);
    if (obj != 0) {
        store_u16(rdram, obj + object::list_flags, load_u16(rdram, obj + object::list_flags) | object::marked);
    }
    set_result(ctx, obj != 0 ? 1 : 0);
}

// a0 = object: gives back its view and link record, takes it off the list and clears its
// entry's marker; nothing when its view is not in use.
extern "C" void func_80009548(uint8_t* rdram, recomp_context* ctx) {
    uint32_t obj = argument(rdram, ctx, 0);
    uint32_t v = load_u32(rdram, obj + object::view);
    if (load_u32(rdram, v + view::in_use) == 0) {
        return;
    }
    store_u32(rdram, v + view::in_use, 0);
    call_routine(rdram, ctx, func_80009030, obj);
    store_u32(rdram, v + view::in_use, 0);
    uint32_t l = load_u32(rdram, obj + object::link);
    store_u32(rdram, l + link::flags, load_u32(rdram, l + link::flags) & ~link::in_use);
    call_routine(rdram, ctx, func_80009724, static_cast<uint32_t>(load_u16(rdram, obj + object::id)));
}

// a0 = flag: empties the world object list and clears the built-in entry's marker, and every
// level entry's when the flag is nonzero.
extern "C" void func_80009640(uint8_t* rdram, recomp_context* ctx) {
    uint32_t flag = argument(rdram, ctx, 0);
    uint32_t marker = builtin_camera_entry + entry::flags;
    store_u32(rdram, marker, load_u32(rdram, marker) & ~entry::instantiated);
    store_u32(rdram, world_object_count, 0);
    if (flag != 0) {
        call_routine(rdram, ctx, func_800095F8);
    }
}

// a0 = id: creates the camera of the entry with that id unless it is already instantiated (the
// built-in player camera first takes player 1's position and angles); v0 = 1 when the entry
// exists.
extern "C" void func_80009684(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = argument(rdram, ctx, 0);
    uint32_t set_up = call_routine(rdram, ctx, func_800095A4, id);
    if (set_up == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t flags = load_u32(rdram, set_up + entry::flags);
    if ((flags & entry::instantiated) == 0) {
        store_u32(rdram, set_up + entry::flags, flags | entry::instantiated);
        if (id == player_camera_id) {
            uint32_t record = load_u32(rdram, load_u32(rdram, player_objects) + player_record);
            copy_words(rdram, set_up + entry::position, record + player_record_position, 3);
            copy_words(rdram, set_up + entry::angles, record + player_record_angles, 3);
        }
        call_routine(rdram, ctx, func_80009260, set_up);
    }
    set_result(ctx, 1);
}

// a0 = object, a1 = address of the update walker's result word: the kind-0 update.
extern "C" void func_8000AF84(uint8_t* rdram, recomp_context* ctx) {
    uint32_t obj = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    store_u32(rdram, obj + object::clock, load_u32(rdram, level_clock));
    if (load_u32(rdram, obj + object::kind) == object::scene_kind && load_u32(rdram, scene_active) == 0) {
        store_u16(rdram, obj + object::list_flags, load_u16(rdram, obj + object::list_flags) | object::marked);
    }
    if ((load_u16(rdram, obj + object::list_flags) & object::marked) != 0) {
        call_routine(rdram, ctx, func_80009548, obj);
        store_u32(rdram, result_word, 2);
        return;
    }
    uint32_t routine = load_u32(rdram, obj + object::routine);
    if (routine != 0) {
        call_indirect(rdram, ctx, routine, obj);
    }
    uint32_t v = load_u32(rdram, obj + object::view);
    if ((load_u32(rdram, obj + object::follow_flags) & 0x80000000u) != 0) {
        store_u32(rdram, current_view, v);
    }
    copy_words(rdram, v + view::focus, obj + object::position, 3);
    copy_words(rdram, v + view::angles, obj + object::angles, 3);
    store_u32(rdram, v + view::follow_flags, load_u32(rdram, obj + object::follow_flags));
    store_u32(rdram, obj + object::previous_clock, load_u32(rdram, obj + object::clock));
}

// a0 = object, a1..a3 = message: kind 0 ignores every message.
extern "C" void func_8000B090(uint8_t*, recomp_context*) {}

// a0 = object: moves it one step along its path; v0 = 1.
extern "C" void func_8000B220(uint8_t* rdram, recomp_context* ctx) {
    uint32_t obj = argument(rdram, ctx, 0);
    uint32_t descriptor = load_u32(rdram, movement_descriptor);
    uint32_t l = load_u32(rdram, obj + object::link);
    store_u32(rdram, obj + object::steering_word, 0);
    store_u32(rdram, obj + object::speed, load_u32(rdram, descriptor + movement_speed));
    uint32_t advance = load_u32(rdram, obj + object::clock) - load_u32(rdram, obj + object::previous_clock);
    StackFrame frame(rdram, ctx, call_frame_size(6));  // the path step takes six stack words
    frame.call(func_800688F4, obj + object::position, obj + object::steering, load_u32(rdram, l + link::path_node),
               l + link::path_byte, obj + object::speed, obj + object::steering_word, advance,
               load_u32(rdram, descriptor + movement_speed),
               static_cast<uint32_t>(load_u16(rdram, descriptor + movement_turn_limit)), 0u);
    set_result(ctx, 1);
}

// a0 = object: turns the object toward its view's look target.
extern "C" void func_8000B168(uint8_t* rdram, recomp_context* ctx) {
    uint32_t obj = argument(rdram, ctx, 0);
    uint32_t v = load_u32(rdram, obj + object::view);
    Vector3 target = load_vector(rdram, load_u32(rdram, v + view::look_target));
    Vector3 p = load_vector(rdram, obj + object::position);
    StackFrame frame(rdram, ctx, aim_frame::size);
    uint32_t pair =
        frame.call_for_record(func_80042550, aim_frame::angle_pair, target.x - p.x, target.y - p.y, target.z - p.z);
    double scale = load_f64(rdram, aim_angle_scale);
    double yaw = static_cast<double>(load_u16(rdram, pair));
    double pitch = static_cast<double>(load_u16(rdram, pair + 2));
    store_f32(rdram, obj + object::angles + 4, static_cast<float>(yaw * scale));
    store_f32(rdram, obj + object::angles, static_cast<float>(-(pitch * scale)));
}

// a0 = object: a path step, then the aim.
extern "C" void func_8000B29C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t obj = argument(rdram, ctx, 0);
    call_routine(rdram, ctx, func_8000B220, obj);
    call_routine(rdram, ctx, func_8000B168, obj);
}

// a0 = object: a camera flown with a player's controller; v0 = 0.
extern "C" void func_8000B2CC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t obj = argument(rdram, ctx, 0);
    uint32_t l = load_u32(rdram, obj + object::link);
    uint32_t player = call_routine(rdram, ctx, func_8004E840, load_u32(rdram, l + link::reference));
    store_u32(rdram, l + link::target, player);
    if (player == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t controller = load_u32(rdram, player + 0x1C);
    uint32_t v = load_u32(rdram, obj + object::view);
    float speed = load_f32(rdram, flying_speed);
    float clock_step = load_f32(rdram, elapsed_milliseconds);
    double time_scale = load_f64(rdram, flying_time_scale);
    store_f32(rdram, obj + object::speed, speed);
    float step = static_cast<float>(static_cast<double>(speed * clock_step) * time_scale);

    struct Move {
        uint16_t button;
        float dx, dy, dz;
    };
    const Move moves[] = {{0x8000, 0.0f, -8.0f, 0.0f}, {0x4000, 0.0f, 8.0f, 0.0f},  {0x0001, step, 0.0f, 0.0f},
                          {0x0002, -step, 0.0f, 0.0f}, {0x0008, 0.0f, 0.0f, -step}, {0x0004, 0.0f, 0.0f, step}};
    for (const Move& m : moves) {
        if ((load_u16(rdram, controller + 0x04) & m.button) != 0) {
            call_routine(rdram, ctx, func_800098C4, v, m.dx, m.dy, m.dz);
        }
    }
    float turn = load_f32(rdram, flying_turn);
    auto turned = [&](uint32_t angle, uint32_t rate, float below) {
        double sum = static_cast<double>(load_f32(rdram, v + angle)) +
                     static_cast<double>(clock_step * load_f32(rdram, controller + rate)) * time_scale;
        store_f32(rdram, v + angle, wrapped(static_cast<float>(sum), below, turn));
    };
    turned(view::angles, 0x18, load_f32(rdram, flying_pitch_wrap));
    turned(view::angles + 4, 0x14, turn);
    copy_words(rdram, obj + object::angles, v + view::angles, 3);
    copy_words(rdram, obj + object::position, v + view::focus, 3);
    set_result(ctx, 0);
}
