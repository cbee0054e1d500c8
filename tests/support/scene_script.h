#pragma once
// Synthetic scene scripts for tests of the scene player: a description of a SceneScript with its
// camera track, actors, unit tracks, sound, music and control events, written into console
// memory from a chosen address on, and a scene directory over written scripts. Every field not
// described is 0; the addresses of the written records come back for checks.
//
// Use:
//   SceneScript script{.end = 5000};
//   script.music = {{.start = 1000, .end = 3000, .track = 12}};
//   SceneWriter writer(rdram, 0x80400000);
//   WrittenScene scene = writer.write(script);
//   writer.write_directory(0x801014E0, {scene.script});   // the directory word points at it
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace test_support {

struct SceneCameraKey {
    int32_t time = 0;
    float x = 0, y = 0, z = 0;
    int16_t rotation[4] = {0, 0, 0, 0};  // packed quaternion
};

struct SceneControlEvent {
    int32_t start = 0, end = 0;
    uint32_t type = 0;    // 1 actor command, 4 effect burst
    uint32_t code = 0;    // type 1
    uint32_t target = 0;  // type 1: list index addressed; type 4: world piece
};

struct SceneUnitStep {
    int32_t start = 0, end = 0;
    uint16_t model_id = 0;
};

struct SceneUnitWindow {
    int32_t start = 0, end = 0;
    uint32_t weapon = 0;
    std::vector<SceneUnitStep> steps{};
};

struct SceneUnitTrack {
    uint32_t unit_id = 0;
    std::vector<SceneUnitWindow> windows{};
};

struct SceneActorKey {
    int32_t time = 0;
    float x = 0, y = 0, z = 0;
};

struct SceneActor {
    uint32_t group = 0;  // or world piece
    uint32_t type = 0;
    uint32_t parameter = 0;
    uint32_t block = 0;
    uint32_t sound_handle = 0;
    std::vector<std::vector<SceneActorKey>> tracks{};
};

struct SceneMusicEvent {
    int32_t start = 0, end = 0;
    uint16_t track = 0;
};

struct SceneSoundEvent {
    int32_t start = 0, end = 0;
    uint16_t effect = 0, volume = 0;
    uint32_t flags = 0;
    float x = 0, y = 0, z = 0;
    int16_t priority = 0;
};

// A viewport key of the 2D pass: window i runs from key i to key i + 1.
struct SceneViewportKey {
    int32_t start = 0, end = 0;
    uint32_t effect = 0;  // 1 noise overlay
    int32_t x = 0, y = 0, width = 0, height = 0;
    float field_of_view = 0;
};

struct SceneScript {
    int32_t start = 0, end = 0;
    std::vector<SceneCameraKey> camera{};  // written with its count; give the extra key the step reads
    int32_t camera_key_count = -1;         // the count word; -1 writes camera.size()
    std::vector<SceneActor> actors{};
    std::vector<SceneUnitTrack> unit_tracks{};
    std::vector<SceneSoundEvent> sounds{};
    std::vector<SceneMusicEvent> music{};
    float far_distance = 0;
    std::vector<SceneControlEvent> controls{};
    int32_t next_level = -1;
    int32_t followed_track = -1;
    // Written with room for at least two keys (zeros), so the set-up's first interpolation
    // always has its pair; the window count is one less than the keys given, at least 0.
    std::vector<SceneViewportKey> viewport{};
};

struct WrittenScene {
    uint32_t script = 0;
    uint32_t camera_track = 0;
    std::vector<uint32_t> camera_keys{};
    std::vector<uint32_t> actors{};
    std::vector<uint32_t> unit_tracks{};
    std::vector<uint32_t> unit_windows{};  // every window of every track, in order
    std::vector<uint32_t> unit_steps{};    // every step of every window, in order
    std::vector<uint32_t> sounds{};
    std::vector<uint32_t> music{};
    std::vector<uint32_t> controls{};
    uint32_t viewport_keys = 0;
};

class SceneWriter {
public:
    SceneWriter(uint8_t* rdram, uint32_t start) : rdram_(rdram), next_(start) {}

    WrittenScene write(const SceneScript& script);
    // Writes the directory {count; addresses} and points the word at `directory_word` at it.
    uint32_t write_directory(uint32_t directory_word, std::initializer_list<uint32_t> scripts);

private:
    uint32_t take(uint32_t bytes);

    uint8_t* rdram_;
    uint32_t next_;
};

}  // namespace test_support
