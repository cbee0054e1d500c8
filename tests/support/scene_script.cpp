/*
 * Turns a SceneScript into linked records in console memory and builds directories over such
 * records. write() fills one root record and gives each list its own block from take(), which the
 * root then links to. Nested lists, such as a unit track's windows and their steps, are linked the
 * same way from their parent record. All blocks come from one cursor, next_, shared by successive
 * calls, so later scenes and directories land behind earlier ones. The returned addresses lead a
 * test to each record, and write_directory() is given script addresses that write() returned.
 */
#include "support/scene_script.h"

#include <algorithm>
#include <utility>

#include "recomp/memory.h"

namespace test_support {

using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;

// Hands out the next block by moving a cursor that never goes back; whatever was in the block is
// overwritten with zeros, which is why write() may skip fields. A size of 0 returns the cursor
// without moving it, so an empty list gets a count of 0 and the address where the next block will
// start.
uint32_t SceneWriter::take(uint32_t bytes) {
    uint32_t address = next_;
    recomp::fill_console(rdram_, address, 0, bytes);
    // Rounds the size up to a multiple of 8, so blocks stay 8-byte aligned as long as the start
    // address was: the 0x5C bytes of the root record move the cursor by 0x60.
    next_ += (bytes + 7) & ~7u;
    return address;
}

// Root offsets that get no store here, such as 0x08 and 0x30, keep the zeros from take(). The
// script itself is only read, so one description can be written several times, each time to new
// addresses.
WrittenScene SceneWriter::write(const SceneScript& script) {
    WrittenScene written;
    uint32_t record = take(0x5C);
    written.script = record;
    store_u32(rdram_, record + 0x00, static_cast<uint32_t>(script.start));
    store_u32(rdram_, record + 0x04, static_cast<uint32_t>(script.end));

    // The camera is reached through one more step than the other lists: the root holds the address
    // of this two-word header, and the header holds the key count and the key address.
    written.camera_track = take(8);
    uint32_t keys = take(24 * static_cast<uint32_t>(script.camera.size()));
    // The count word may differ from the number of keys written. With three keys and
    // camera_key_count = 2, all three are in memory but the header says 2, which leaves the third
    // as the extra key behind the counted ones. Any negative value selects the real size.
    int32_t key_count =
        script.camera_key_count >= 0 ? script.camera_key_count : static_cast<int32_t>(script.camera.size());
    store_u32(rdram_, written.camera_track, static_cast<uint32_t>(key_count));
    store_u32(rdram_, written.camera_track + 4, keys);
    store_u32(rdram_, record + 0x0C, written.camera_track);
    for (std::size_t i = 0; i < script.camera.size(); ++i) {
        const SceneCameraKey& key = script.camera[i];
        uint32_t address = keys + 24 * static_cast<uint32_t>(i);
        store_u32(rdram_, address, static_cast<uint32_t>(key.time));
        store_f32(rdram_, address + 0x04, key.x);
        store_f32(rdram_, address + 0x08, key.y);
        store_f32(rdram_, address + 0x0C, key.z);
        for (uint32_t q = 0; q < 4; ++q) {
            // The cast keeps the 16 bits of a negative component: -1 is stored as 0xFFFF.
            store_u16(rdram_, address + 0x10 + 2 * q, static_cast<uint16_t>(key.rotation[q]));
        }
        written.camera_keys.push_back(address);
    }

    uint32_t actors = take(32 * static_cast<uint32_t>(script.actors.size()));
    store_u32(rdram_, record + 0x10, static_cast<uint32_t>(script.actors.size()));
    store_u32(rdram_, record + 0x14, actors);
    for (std::size_t i = 0; i < script.actors.size(); ++i) {
        const SceneActor& actor = script.actors[i];
        uint32_t address = actors + 32 * static_cast<uint32_t>(i);
        // The whole actor array was taken before this, so the headers and keys fall behind it and
        // the actor records stay contiguous at 32 bytes each. Taking an actor's blocks between two
        // records would break that stride.
        uint32_t headers = take(8 * static_cast<uint32_t>(actor.tracks.size()));
        store_u32(rdram_, address + 0x00, actor.group);
        store_u32(rdram_, address + 0x04, actor.type);
        store_u32(rdram_, address + 0x08, actor.parameter);
        store_u32(rdram_, address + 0x0C, actor.block);
        store_u32(rdram_, address + 0x10, actor.sound_handle);
        store_u32(rdram_, address + 0x14, static_cast<uint32_t>(actor.tracks.size()));
        store_u32(rdram_, address + 0x18, headers);
        for (std::size_t t = 0; t < actor.tracks.size(); ++t) {
            // Each track has its own key block; its 8-byte header holds the key count, then the
            // key address. A key takes 24 bytes like a camera key, but only the first 16 are
            // filled.
            uint32_t track_keys = take(24 * static_cast<uint32_t>(actor.tracks[t].size()));
            store_u32(rdram_, headers + 8 * static_cast<uint32_t>(t), static_cast<uint32_t>(actor.tracks[t].size()));
            store_u32(rdram_, headers + 8 * static_cast<uint32_t>(t) + 4, track_keys);
            for (std::size_t k = 0; k < actor.tracks[t].size(); ++k) {
                const SceneActorKey& key = actor.tracks[t][k];
                uint32_t key_address = track_keys + 24 * static_cast<uint32_t>(k);
                store_u32(rdram_, key_address, static_cast<uint32_t>(key.time));
                store_f32(rdram_, key_address + 0x04, key.x);
                store_f32(rdram_, key_address + 0x08, key.y);
                store_f32(rdram_, key_address + 0x0C, key.z);
            }
        }
        written.actors.push_back(address);
    }

    uint32_t tracks = take(12 * static_cast<uint32_t>(script.unit_tracks.size()));
    store_u32(rdram_, record + 0x18, static_cast<uint32_t>(script.unit_tracks.size()));
    store_u32(rdram_, record + 0x1C, tracks);
    for (std::size_t i = 0; i < script.unit_tracks.size(); ++i) {
        const SceneUnitTrack& track = script.unit_tracks[i];
        uint32_t address = tracks + 12 * static_cast<uint32_t>(i);
        // Three levels follow: 12-byte tracks, 20-byte windows, 40-byte steps. Each array is taken
        // whole before the blocks of its children, and the parent stores the child count just
        // before the child address.
        uint32_t windows = take(20 * static_cast<uint32_t>(track.windows.size()));
        store_u32(rdram_, address + 0x00, track.unit_id);
        store_u32(rdram_, address + 0x04, static_cast<uint32_t>(track.windows.size()));
        store_u32(rdram_, address + 0x08, windows);
        for (std::size_t w = 0; w < track.windows.size(); ++w) {
            const SceneUnitWindow& window = track.windows[w];
            uint32_t window_address = windows + 20 * static_cast<uint32_t>(w);
            uint32_t steps = take(40 * static_cast<uint32_t>(window.steps.size()));
            store_u32(rdram_, window_address + 0x00, static_cast<uint32_t>(window.start));
            store_u32(rdram_, window_address + 0x04, static_cast<uint32_t>(window.end));
            store_u32(rdram_, window_address + 0x08, window.weapon);
            store_u32(rdram_, window_address + 0x0C, static_cast<uint32_t>(window.steps.size()));
            store_u32(rdram_, window_address + 0x10, steps);
            for (std::size_t s = 0; s < window.steps.size(); ++s) {
                uint32_t step = steps + 40 * static_cast<uint32_t>(s);
                store_u16(rdram_, step + 0x02, window.steps[s].model_id);
                store_u32(rdram_, step + 0x04, static_cast<uint32_t>(window.steps[s].start));
                store_u32(rdram_, step + 0x08, static_cast<uint32_t>(window.steps[s].end));
                // The steps go into one flat list across windows and tracks. If the first track
                // has windows of 2 and 1 steps, the first step of the second track is
                // unit_steps[3].
                written.unit_steps.push_back(step);
            }
            written.unit_windows.push_back(window_address);
        }
        written.unit_tracks.push_back(address);
    }

    // Of each 40-byte sound record, the word at 0x08 and everything from 0x22 on stay zero.
    uint32_t sounds = take(40 * static_cast<uint32_t>(script.sounds.size()));
    store_u32(rdram_, record + 0x20, static_cast<uint32_t>(script.sounds.size()));
    store_u32(rdram_, record + 0x24, sounds);
    for (std::size_t i = 0; i < script.sounds.size(); ++i) {
        const SceneSoundEvent& sound = script.sounds[i];
        uint32_t address = sounds + 40 * static_cast<uint32_t>(i);
        store_u32(rdram_, address + 0x00, static_cast<uint32_t>(sound.start));
        store_u32(rdram_, address + 0x04, static_cast<uint32_t>(sound.end));
        store_u16(rdram_, address + 0x0C, sound.effect);
        store_u16(rdram_, address + 0x0E, sound.volume);
        store_u32(rdram_, address + 0x10, sound.flags);
        store_f32(rdram_, address + 0x14, sound.x);
        store_f32(rdram_, address + 0x18, sound.y);
        store_f32(rdram_, address + 0x1C, sound.z);
        store_u16(rdram_, address + 0x20, static_cast<uint16_t>(sound.priority));
        written.sounds.push_back(address);
    }

    uint32_t music = take(20 * static_cast<uint32_t>(script.music.size()));
    store_u32(rdram_, record + 0x28, static_cast<uint32_t>(script.music.size()));
    store_u32(rdram_, record + 0x2C, music);
    for (std::size_t i = 0; i < script.music.size(); ++i) {
        uint32_t address = music + 20 * static_cast<uint32_t>(i);
        store_u32(rdram_, address + 0x00, static_cast<uint32_t>(script.music[i].start));
        store_u32(rdram_, address + 0x04, static_cast<uint32_t>(script.music[i].end));
        // The track number is a halfword at 0x0E, and the halfword before it stays zero.
        store_u16(rdram_, address + 0x0E, script.music[i].track);
        written.music.push_back(address);
    }

    store_f32(rdram_, record + 0x38, script.far_distance);

    uint32_t controls = take(40 * static_cast<uint32_t>(script.controls.size()));
    store_u32(rdram_, record + 0x3C, static_cast<uint32_t>(script.controls.size()));
    store_u32(rdram_, record + 0x40, controls);
    for (std::size_t i = 0; i < script.controls.size(); ++i) {
        const SceneControlEvent& event = script.controls[i];
        uint32_t address = controls + 40 * static_cast<uint32_t>(i);
        store_u32(rdram_, address + 0x00, static_cast<uint32_t>(event.start));
        store_u32(rdram_, address + 0x04, static_cast<uint32_t>(event.end));
        store_u32(rdram_, address + 0x08, event.type);
        store_u32(rdram_, address + 0x0C, event.code);
        store_u32(rdram_, address + 0x10, event.target);
        written.controls.push_back(address);
    }

    // At least two keys of room are taken even when fewer are given; the unused ones stay zero, so
    // a reader that interpolates between the first two keys finds zeros there and not the next
    // block.
    uint32_t key_room = std::max<uint32_t>(2, static_cast<uint32_t>(script.viewport.size()));
    written.viewport_keys = take(32 * key_room);
    // Stores the number of windows between keys, not the number of keys: three keys give 2, one
    // key gives 0. The empty case is separate because size() - 1 would wrap around and store
    // 0xFFFFFFFF.
    store_u32(rdram_, record + 0x44, script.viewport.empty() ? 0 : static_cast<uint32_t>(script.viewport.size() - 1));
    store_u32(rdram_, record + 0x48, written.viewport_keys);
    for (std::size_t i = 0; i < script.viewport.size(); ++i) {
        const SceneViewportKey& key = script.viewport[i];
        uint32_t address = written.viewport_keys + 32 * static_cast<uint32_t>(i);
        // The first entry names std::pair and so fixes the element type of the list; the others
        // are plain braces converted to it. The field of view is a float and is stored separately
        // below.
        for (auto [offset, word] : {std::pair{0x00u, static_cast<uint32_t>(key.start)},
                                    {0x04u, static_cast<uint32_t>(key.end)},
                                    {0x08u, key.effect},
                                    {0x0Cu, static_cast<uint32_t>(key.x)},
                                    {0x10u, static_cast<uint32_t>(key.y)},
                                    {0x14u, static_cast<uint32_t>(key.width)},
                                    {0x18u, static_cast<uint32_t>(key.height)}}) {
            store_u32(rdram_, address + offset, word);
        }
        store_f32(rdram_, address + 0x1C, key.field_of_view);
    }

    // Both values default to -1, so a script that leaves them alone still writes 0xFFFFFFFF here,
    // not zero.
    store_u32(rdram_, record + 0x54, static_cast<uint32_t>(script.next_level));
    store_u32(rdram_, record + 0x58, static_cast<uint32_t>(script.followed_track));
    return written;
}

// The directory comes from the same cursor as the scenes, while directory_word is an address
// chosen by the caller and is not reserved here. Two scripts need 4 + 2 * 4 = 12 bytes, and the
// cursor moves by 16. A second call with the same word builds a new directory and points the word
// at that one.
uint32_t SceneWriter::write_directory(uint32_t directory_word, std::initializer_list<uint32_t> scripts) {
    uint32_t directory = take(4 + 4 * static_cast<uint32_t>(scripts.size()));
    store_u32(rdram_, directory, static_cast<uint32_t>(scripts.size()));
    uint32_t slot = directory + 4;
    for (uint32_t script : scripts) {
        store_u32(rdram_, slot, script);
        slot += 4;
    }
    store_u32(rdram_, directory_word, directory);
    return directory;
}

}  // namespace test_support
