// The audio start-up against files held by the test (through the file layer) and a mounted
// cartridge directory, with sound images of the test's own for its banks; the music player runs
// for real (its reverb request lands in its request ring).
// The player's initialisation creates the audio manager and its thread, so each start-up runs
// on a console thread under the real runtime in a child process (parked_audio_manager.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "generated/routines.h"
#include "memory_file_device.h"
#include "oslib/filter_chain_layout.h"
#include "parked_audio_manager.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"
#include "support/cartridge_files.h"
#include "support/console_fixture.h"
#include "support/sound_image_builder.h"
#include "support/synthetic_cartridge.h"

namespace audio_startup_test {

namespace {

using generated_test::MemoryFileDevice;
using generated_test::packed_game_file;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_u32;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t bump_top = 0x8007CAD8;
constexpr uint32_t bump_end = 0x8007CADC;
constexpr uint32_t bump_start = 0x80300010;
constexpr uint32_t directory_root = 0x8016B280;
constexpr uint32_t hash_table = 0x800B30C0;
constexpr uint32_t loaded_directory = 0x80200000;
constexpr uint32_t texts = 0x80100000;
constexpr uint32_t track_table = 0x8009B9F0;

constexpr uint32_t samples_address = 0xB0200000;
constexpr uint32_t effect_samples_address = 0xB0280000;

// Data of a given size that packs well (the music buffer unpacks in place).
Bytes sample_data(uint32_t size, char seed) {
    Bytes bytes;
    for (uint32_t i = 0; bytes.size() < size; ++i) {
        std::string line = std::string("bank ") + seed + " voice " + std::to_string(i % 17) + "; ";
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    bytes.resize(size);
    return bytes;
}

uint32_t align(uint32_t address, uint32_t alignment) {
    return (address + alignment - 1) & ~(alignment - 1);
}

namespace images = test_support::sound_images;
namespace sound = generated::sound;

// A sample bank of two waves whose sample data lies at 0x10 and 0x200 of its samples file, and
// an effect bank of two effects, each padded to `size` bytes as loaded from its file.
Bytes padded(Bytes bytes, uint32_t size) {
    EXPECT_LE(bytes.size(), size);
    bytes.resize(size, 0);
    return bytes;
}
Bytes sample_bank_file(uint32_t size) {
    return padded(images::build_sample_bank({.waves = {{.data = 0x10, .length = 0x100, .type = 1},
                                                       {.data = 0x200, .length = 0x80, .type = 1}},
                                             .entries = {{.wave = 0}, {.wave = 1}}})
                      .bytes,
                  size);
}
Bytes effect_bank_file(uint32_t size) {
    return padded(images::build_effect_bank({.sound_map = {0, 1}, .effects = {{{0x01, 0x02}, 4}, {{0x03}, 5}}}).bytes,
                  size);
}

const test_support::NameHashTable& weights() {
    static const test_support::NameHashTable table =
        test_support::name_hash_table(test_support::make_cartridge_image("Korvel Tamsk", 26));
    return table;
}

class AudioStartup : public test_support::ConsoleTest {
protected:
    // Runs `check` on a console thread of a fresh runtime, whose memory the fixture's is there,
    // once the files, the directory and the track table are in place.
    void under_runtime(const std::function<void()>& check) {
        test_support::ChildOutcome outcome =
            generated_test::run_with_parked_audio_manager([&](uint8_t* memory, recomp_context* context) {
                rdram = memory;
                thread = context;
                prepare();
                check();
            });
        EXPECT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
    }

    void prepare() {
        device.install(rdram, thread, generated_test::parked_audio_manager_routines());
        store_u32(rdram, 0x80000300, 1);  // the TV type the runtime writes at boot: the player's rate is 60
        store_u32(rdram, bump_top, bump_start);
        store_u32(rdram, bump_end, 0x80600000);
        mount_directory();
        for (const auto& [path, content] : files) {
            device.add_file(path, content);
        }
        for (uint32_t track = 1; track <= 39; ++track) {
            const char* path = track == 2 ? "music/raw.bin" : track == 7 ? "music/largest.bin" : "music/small.bin";
            store_u32(rdram, track_table + 12 * (track - 1), text(path));
            store_u32(rdram, track_table + 12 * (track - 1) + 4, track == 2 ? 0 : 1);
        }
    }

    // The start-up with its seven arguments: paths of the samples, the bank, the sequences, the
    // effect samples, the effect bank and the second bank, and the reverb preset.
    void start_up(uint32_t samples, uint32_t bank_path, uint32_t sequences_path, uint32_t effect_samples,
                  uint32_t effects_path, uint32_t second_path, uint32_t preset) {
        recomp::StackFrame frame(rdram, thread, 0x20);
        frame.call(func_800032C0, samples, bank_path, sequences_path, effect_samples, effects_path, second_path,
                   preset);
        // The start-up's configuration record, at +0x68 of its 0xB0-byte frame below this one, is
        // still there: nothing the start-up called after the player's initialisation wrote it.
        uint32_t config_address = frame.address(0) - 0xB0 + 0x68;
        for (uint32_t offset = 0; offset < 0x40; offset += 4) {
            config.push_back(load_u32(rdram, config_address + offset));
        }
    }

    // The word at `offset` of wave `wave`'s record in the sample bank at `bank`.
    uint32_t wave_word(uint32_t bank, uint32_t wave, uint32_t offset) const {
        return load_u32(rdram, load_u32(rdram, load_u32(rdram, bank + sound::sample_bank::waves) + 4 * wave) + offset);
    }
    bool installed(uint32_t bank) const {
        return (load_u32(rdram, bank + sound::sample_bank::flags) & sound::sample_bank::installed_bit) != 0;
    }
    bool prepared(uint32_t bank) const {
        return load_u32(rdram, bank + sound::effect_bank::flags) == 1;
    }

    // The cartridge directory with the two cartridge-resident sample files.
    void mount_directory() {
        for (uint32_t i = 0; i < weights().size(); ++i) {
            store_u32(rdram, hash_table + 4 * i, weights()[i]);
        }
        Bytes image = test_support::build_file_directory(
            weights(),
            {{"snd/samples.raw", samples_address, 0x1000}, {"snd/effects.raw", effect_samples_address, 0x800}});
        recomp::copy_to_console(rdram, loaded_directory, image.data(), static_cast<uint32_t>(image.size()));
        store_u32(rdram, directory_root, loaded_directory);
        store_u32(rdram, directory_root + 4, loaded_directory + test_support::file_directory_size);
        recomp::call_routine(rdram, thread, func_8007A430);
    }

    // Places a path among the test's texts; its address.
    uint32_t text(const std::string& value) {
        auto found = placed.find(value);
        if (found != placed.end()) {
            return found->second;
        }
        uint32_t address = next_text;
        recomp::copy_to_console(rdram, address, value.c_str(), static_cast<uint32_t>(value.size() + 1));
        next_text += align(static_cast<uint32_t>(value.size() + 1), 4);
        placed[value] = address;
        return address;
    }

    bool holds(uint32_t address, const Bytes& expected) {
        Bytes bytes(expected.size());
        recomp::copy_from_console(bytes.data(), rdram, address, static_cast<uint32_t>(bytes.size()));
        return bytes == expected;
    }

    const Bytes bank = sample_bank_file(1500);
    const Bytes sequences = effect_bank_file(700);
    const Bytes effects = sample_bank_file(2300);
    const Bytes second = effect_bank_file(900);
    const std::map<std::string, Bytes> files = {
        {"snd/bank.pkd", packed_game_file(bank)},
        {"snd/sequences.raw", sequences},
        {"snd/effects.pkd", packed_game_file(effects)},
        {"snd/second.pkd", packed_game_file(second)},
        {"music/small.bin", packed_game_file(sample_data(3000, 'm'))},
        {"music/largest.bin", packed_game_file(sample_data(7000, 'l'))},
        {"music/raw.bin", sample_data(5000, 'r')},
    };

    MemoryFileDevice device;
    // The reverb preset the start-up asked the player for, and its request in the player's ring.
    std::pair<uint32_t, std::array<uint32_t, 2>> reverb_requested() const {
        uint32_t entry = load_u32(rdram, sound::music_player::ring_entries) +
                         load_u32(rdram, sound::music_player::ring_read) * sound::player_request::size;
        return {load_u32(rdram, sound::music_player::reverb_preset),
                {recomp::load_u8(rdram, entry + sound::player_request::code),
                 load_u32(rdram, entry + sound::player_request::argument)}};
    }
    recomp_context* thread = nullptr;
    std::vector<uint32_t> config;
    std::map<std::string, uint32_t> placed;
    uint32_t next_text = texts;
};

TEST_F(AudioStartup, LoadsTheBanksInitialisesThePlayerAndSizesTheMusicBufferForTheLargestTrack) {
    under_runtime([&] {
        start_up(text("rom:snd/samples.raw"), text("snd/bank.pkd"), text("snd/sequences.raw"), text("snd/effects.raw"),
                 text("snd/effects.pkd"), text("snd/second.pkd"), 2);

        // Each packed copy is given back before the next allocation.
        uint32_t bank_at = align(bump_start, 64);
        uint32_t sequences_at = align(bank_at + 1500, 64);
        uint32_t effects_at = align(sequences_at + 700, 64);
        uint32_t second_at = align(effects_at + 2300, 64);
        uint32_t audio_memory = align(second_at + 900, 64);
        // The player installed its bank with its samples and prepared its effect bank; the start-up
        // then installed the effect bank's samples and prepared the second bank.
        EXPECT_TRUE(installed(bank_at));
        EXPECT_EQ(wave_word(bank_at, 1, sound::wave_record::data), samples_address + 0x200);
        EXPECT_TRUE(prepared(sequences_at));
        EXPECT_TRUE(installed(effects_at));
        EXPECT_EQ(wave_word(effects_at, 0, sound::wave_record::data), effect_samples_address + 0x10);
        EXPECT_TRUE(prepared(second_at));
        EXPECT_EQ(load_u32(rdram, sound::music_player::default_sample_bank), bank_at);
        EXPECT_EQ(load_u32(rdram, sound::music_player::default_effect_bank), sequences_at);
        EXPECT_TRUE(holds(bank_at + sound::sample_bank::wave_count, {0, 0, 0, 2})) << "unpacked";
        EXPECT_TRUE(holds(second_at + sound::effect_bank::effects + 12, {0, 0, 0, 5})) << "unpacked";
        EXPECT_EQ(load_u32(rdram, 0x801421F4), effects_at);
        EXPECT_EQ(load_u32(rdram, 0x801421F0), second_at);

        EXPECT_EQ(config, (std::vector<uint32_t>{0, 40, 0x80166DF0, 12, audio_memory, 204864, bank_at, samples_address,
                                                 sequences_at, 64, 256, 22050, 4096, 1, 48, 2048}));
        // The player's initialisation laid the audio pool over the audio memory (and set both
        // volumes full); then the start-up's reverb request and its muting of both volumes.
        EXPECT_EQ(load_u32(rdram, generated::oslib::game_audio_pool + generated::oslib::audio_pool::base),
                  audio_memory);
        EXPECT_EQ(load_u16(rdram, sound::music_player::effect_master_volume), 0u);
        EXPECT_EQ(load_u16(rdram, sound::music_player::music_master_volume), 0u);
        EXPECT_EQ(reverb_requested(), (std::pair<uint32_t, std::array<uint32_t, 2>>{2, {2, 2}}));
        EXPECT_EQ(load_u32(rdram, sound::music_player::ring_write), 1u);

        // 7,000 unpacked bytes are the largest; the raw track counts with its 5,000 bytes.
        uint32_t buffer = align(audio_memory + 204864, 16);
        EXPECT_EQ(load_u32(rdram, 0x80142150), 7016u);
        EXPECT_EQ(load_u32(rdram, 0x80142140), buffer);
        EXPECT_EQ(load_u32(rdram, bump_top), buffer + 7016);
        EXPECT_EQ(load_u32(rdram, 0x80142148), 0u);
        EXPECT_EQ(load_u32(rdram, 0x80142144), 0u);
        EXPECT_EQ(load_u16(rdram, 0x8014214C), 0xFFFFu);
        EXPECT_EQ(load_u16(rdram, 0x8014215C), 0u);
        EXPECT_EQ(device.open_files(), 0u);
    });
}

TEST_F(AudioStartup, PathsOfZeroLeaveTheirBanksAndCartridgeAddressesAtZero) {
    under_runtime([&] {
        store_u32(rdram, 0x801421F4, 0x5555);
        store_u32(rdram, 0x801421F0, 0x5555);
        start_up(0, text("snd/bank.pkd"), 0, 0, 0, 0, 7);
        uint32_t bank_at = align(bump_start, 64);
        uint32_t audio_memory = align(bank_at + 1500, 64);
        ASSERT_EQ(config.size(), 16u);
        EXPECT_EQ(config[4], audio_memory);
        EXPECT_EQ(config[6], bank_at);
        EXPECT_EQ(config[7], 0u);
        EXPECT_EQ(config[8], 0u);
        EXPECT_EQ(load_u32(rdram, 0x801421F4), 0u);
        EXPECT_EQ(load_u32(rdram, 0x801421F0), 0u);
        // The bank without its samples is not installed; banks 0 install and prepare nothing.
        EXPECT_FALSE(installed(bank_at));
        EXPECT_EQ(load_u32(rdram, sound::music_player::default_sample_bank), 0u);
        EXPECT_EQ(load_u32(rdram, sound::music_player::default_effect_bank), 0u);
        EXPECT_EQ(reverb_requested(), (std::pair<uint32_t, std::array<uint32_t, 2>>{7, {2, 7}}));
    });
}

}  // namespace

}  // namespace audio_startup_test
