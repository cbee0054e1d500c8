#include "support/game_data_cartridge.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>

#include "recomp/memory.h"
#include "support/audio_game_data.h"
#include "support/audio_microcode_data.h"
#include "support/game_data_files.h"
#include "support/stream_encoder.h"
#include "support/synthetic_cartridge.h"
#include "support/trigonometry_data.h"

namespace test_support::game_data {
namespace {

// The boot segment: 1 MiB from image offset 0x1000 to 0x80000400. Its main data, which the boot
// neither fills (the boot stack from 0x800B57F0) nor clears (from 0x800B97F0), ends here.
constexpr uint32_t boot_segment_offset = 0x1000;
constexpr uint32_t boot_segment_address = 0x80000400;
constexpr uint32_t main_data_end = 0x800B57F0;
// The resident data block, which the main thread's start-up reads from the image into memory
// above the game's bss (the animation data and the models it draws from memory).
constexpr uint32_t resident_block_offset = 0xBAA50;
constexpr uint32_t resident_block_address = 0x8016ECD0;
constexpr uint32_t resident_block_end = resident_block_address + 0x7AB98;

bool in_resident_block(uint32_t address) {
    return address >= resident_block_address && address < resident_block_end;
}

// Records the project invents (module records, path strings, page records, effect scripts,
// colours) and that only other values point at: a stretch of the main data no routine reads by
// address, up to the effect script table.
constexpr uint32_t project_area = 0x800A1000;
constexpr uint32_t project_area_end = 0x800A3198;

std::vector<uint8_t> word_bytes(uint32_t word) {
    return {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
            static_cast<uint8_t>(word)};
}
std::vector<uint8_t> words_bytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        std::vector<uint8_t> one = word_bytes(word);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}
std::vector<uint8_t> float_bytes(float value) {
    return word_bytes(std::bit_cast<uint32_t>(value));
}
std::vector<uint8_t> double_bytes(double value) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    return words_bytes({static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits)});
}
std::vector<uint8_t> string_bytes(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// Collects the values; records of the project's own go to the next free place of the project
// area.
class Values {
public:
    void add(uint32_t address, std::vector<uint8_t> bytes, std::string reader) {
        values_.push_back({address, std::move(bytes), std::move(reader)});
    }
    void word(uint32_t address, uint32_t value, std::string reader) {
        add(address, word_bytes(value), std::move(reader));
    }
    void text(uint32_t address, const std::string& value, std::string reader) {
        add(address, string_bytes(value), std::move(reader));
    }
    uint32_t place(std::vector<uint8_t> bytes, std::string reader) {
        uint32_t address = next_;
        next_ = (next_ + static_cast<uint32_t>(bytes.size()) + 7) & ~7u;
        if (next_ > project_area_end) {
            throw std::invalid_argument("the project's records do not fit their area");
        }
        add(address, std::move(bytes), std::move(reader));
        return address;
    }
    uint32_t place_text(const std::string& value, std::string reader) {
        return place(string_bytes(value), std::move(reader));
    }
    std::vector<ConsoleValue> take() {
        return std::move(values_);
    }

private:
    std::vector<ConsoleValue> values_;
    uint32_t next_ = project_area;
};

// The console library's two video contexts and their pointers, as its video initialisation
// (which the runtime replaces, so it never runs) leaves them: both black, one retrace a message,
// the frame buffer at the start of memory, the built-in NTSC mode; of that mode only the type
// byte is read (2, a low-resolution interlaced type: bit 0 clear halves the clock's video line).
void add_video_context_values(Values& v) {
    constexpr uint32_t contexts = 0x800B4390, context_size = 48, ntsc_mode = 0x800B55E0;
    constexpr uint32_t black = 0x20;
    for (uint32_t k = 0; k < 2; ++k) {
        v.add(contexts + context_size * k, words_bytes({black << 16 | 1, 0x80000000, ntsc_mode}),
              "video state func_8008DE50/func_8008D4E0: a context (+0x00 state, +0x02 retraces a message, +0x04 frame "
              "buffer, +0x08 mode)");
    }
    v.add(0x800B43F0, words_bytes({contexts, contexts + context_size}),
          "video state func_8008D4E0/func_8008DE50: the current and the next context");
    v.add(ntsc_mode, {2}, "video state func_8008D4E0: the NTSC mode's type");
}

void add_boot_values(Values& v, const Description& d) {
    v.add(0x800AB2E0, {d.limit_memory_4mb}, "memory sizing func_800507B0: non-zero limits memory to 4 MiB");
    v.word(0x8007CAC8, d.thread_stack_lower, "boot func_80000400: lower end of the idle and main threads' stacks");
    v.word(0x8007CACC, d.thread_stack_upper, "boot func_80000400: upper end of the idle and main threads' stacks");
    v.word(0x8007CAB4, d.unset_frame_rate, "video set-up: the frame rate before it writes 60 or 50");
    // Video modes 2 (NTSC), 16 (PAL) and 30 (MPAL), told apart by their width word (the video
    // set-up writes the screen's width over it): each a whole non-interlaced 320 x 240 mode of
    // 16-bit pixels, so that the video interface shows the frames (control, width, burst,
    // vertical and horizontal sync, leap, horizontal start, x scale, vertical current; then two
    // alike field-register sets: origin, y scale, vertical start, vertical burst, interrupt line).
    for (uint32_t index : {2u, 16u, 30u}) {
        const std::vector<uint32_t> field = {0x280, 0x400, 0x002501FF, 0x000E0204, 2};
        std::vector<uint32_t> words = {0x02000000, 0x311E,     0x100 + index, 0x03E52239, 0x20D,
                                       0xC15,      0x0C150C15, 0x006C02EC,    0x200,      0};
        words.insert(words.end(), field.begin(), field.end());
        words.insert(words.end(), field.begin(), field.end());
        v.add(0x800B4420 + 80 * index, words_bytes(words),
              "video set-up: the mode record of the TV type (+0x04 control, +0x08 width, +0x1C h start, +0x20 x "
              "scale, +0x28 the fields)");
    }
    // Which of them the video set-up takes for TV types 0 (PAL), 1 (NTSC) and 2 (MPAL): the same
    // mode at both resolutions, with anti-aliasing and without.
    for (uint32_t tv_type = 0; tv_type < 3; ++tv_type) {
        const uint32_t index = std::array<uint32_t, 3>{16, 2, 30}[tv_type];
        v.add(0x800A57D4 + 16 * tv_type, words_bytes({index, index, index, index}),
              "video set-up: the TV type's mode indexes (low and high resolution, with anti-aliasing, then without)");
    }
    add_video_context_values(v);
}

void add_start_modules(Values& v, const Description& d) {
    std::vector<uint32_t> records;
    for (const StartModule& module : d.start_modules) {
        std::vector<uint32_t> dependencies = module.dependencies;
        dependencies.push_back(0);
        uint32_t list = v.place(words_bytes(dependencies), "module walker func_80078D68: a module's dependencies");
        std::vector<uint32_t> record = {module.registration, module.initialisation, 0, 0, list, 0, 0, 0};
        records.push_back(v.place(words_bytes(record),
                                  "module walker func_80078D68/func_80078E20: +0x00 registration, +0x04 "
                                  "initialisation, +0x0C start place, +0x10 dependencies"));
    }
    uint32_t slots = v.place(words_bytes(records), "module walker func_80078D68: the module records");
    v.word(0x8007CAB8, slots, "module walker func_80078D68: first module slot");
    v.word(0x8007CABC, slots + 4 * static_cast<uint32_t>(records.size()), "module walker: end of the module slots");
    v.word(0x8007CAC0, slots, "callback normaliser func_80078AC0: first per-frame callback (none)");
    v.word(0x8007CAC4, slots, "callback normaliser func_80078AC0: end of the per-frame callbacks");
}

// The sound files' paths the main thread hands the audio start-up (func_800032C0), and a track
// table whose second track is raw, the others packed: the level's track (level_music_track) is
// the level's song, every other the title's.
struct SoundPath {
    uint32_t address;
    const char* path;
};
constexpr SoundPath sound_paths[] = {{0x800998E0, "snd/smp.raw"},
                                     {0x800998F0, "rom:snd/bank.pkd"},
                                     {0x80099904, "snd/esmp.raw"},
                                     {0x80099918, "rom:snd/efx.pkd"},
                                     {0x8009992C, "rom:snd/two.pkd"}};

void add_audio_values(Values& v) {
    for (const SoundPath& sound : sound_paths) {
        v.text(sound.address, sound.path, "audio start-up func_800032C0: a sound file's path");
    }
    uint32_t packed_track = v.place_text("rom:music/trk.pkd", "music requests: the packed track's path");
    uint32_t raw_track = v.place_text("rom:music/raw.bin", "music requests: the raw track's path");
    uint32_t level_track =
        v.place_text(std::string("rom:") + level_track_path, "music requests: the level's packed track's path");
    const uint32_t full_gain = std::bit_cast<uint32_t>(1.0f);
    for (uint32_t track = 1; track <= 39; ++track) {
        const uint32_t path = track == 2 ? raw_track : track == level_music_track ? level_track : packed_track;
        v.add(0x8009B9F0 + 12 * (track - 1), words_bytes({path, track == 2 ? 0u : 1u, full_gain}),
              "music requests and the audio start-up's buffer size: +0x00 path, +0x04 packed flag; music volume "
              "func_800040AC: +0x08 the track's gain");
    }
}

// The music volume's gain while no track is current and its two factors: a setting gives
// setting tenths of full volume.
void add_music_volume_values(Values& v) {
    v.add(0x80095FF0, float_bytes(1.0f), "music volume func_800040AC: the gain while no track is current");
    v.add(0x80095FF4, float_bytes(32767.0f), "music volume func_800040AC: full volume");
    v.add(0x80095FF8, float_bytes(10.0f), "music volume func_800040AC: the settings' steps");
}

// The audio microcode's data, which the runtime copies into the signal processor's data memory
// with every audio task: its dispatch table names the translated microcode's handler entries.
void add_audio_microcode_data(Values& v) {
    v.add(0x800B24E0, audio_microcode_data::image(),
          "audio tasks of func_80081308: the audio microcode's data (dispatch table, nibble masks and multipliers, "
          "constant vectors, filter table)");
}

// The audio manager's routine table (the game's own routines that join the RCP scheduler, wait
// for a retrace and run an audio task), its first frame's words, and what the synthesizer's
// set-up and frames read: one plain delay reverb preset, also the one preset of the list the
// reverb storage is sized by, and the double constants.
void add_audio_manager_values(Values& v) {
    uint32_t table = v.place(words_bytes({0x8008102C, 0x80081090, 0x800810F0}),
                             "audio manager thread func_80081308: join the scheduler, wait for a retrace, run a task");
    v.word(0x800B352C, table, "audio manager thread func_80081308: the routine table's address");
    v.word(0x800B3530, 0, "audio manager thread: the descriptor submitted last (none)");
    v.word(0x800B3540, 1, "audio frame size func_80081534: the steady flag");
    v.add(0x800B37F0, words_bytes({0, 0}),
          "synthesizer set-up func_80080380: the audio globals and driver pointers (0: not set up yet)");
    constexpr uint32_t setup_preset = 0x800B3378;
    v.add(setup_preset, words_bytes({1, 2048, 0, 1024, 0x0700, 0x0800, 0x0900, 0, 0, 0}),
          "synthesizer set-up func_80080380: the reverb preset (1 section, a delay line of 2,048 samples, input "
          "delay 0, output delay 1,024; no chorus, no low-pass)");
    // The entries of the 45 commands only: the reverb preset follows 74 words after the table.
    std::vector<uint32_t> commands(std::begin(audio_game_data::sequence_handlers),
                                   std::end(audio_game_data::sequence_handlers));
    v.add(0x800B3250 + 4 * (audio_game_data::first_sequence_command & 0x7F), words_bytes(commands),
          "music player event step func_8007DF8C: the sequence command table (byte 0x80 + i: the i-th handler)");
    // The reverb storage is sized for the largest preset of the list, so the set-up preset is on it.
    v.word(0x800B3500, 1, "synthesizer reverb selection func_80080B70: the number of selectable presets");
    v.add(0x800B3504, words_bytes({setup_preset, 0}),
          "reverb storage func_800806A8 (largest section count and delay line) and selection func_80080B70: the "
          "preset list, ended by a 0 word");
    v.add(0x8009B1C0, double_bytes(2.0), "synthesizer effects: the chorus depth scale");
    v.add(0x8009B520, double_bytes(16384.0), "synthesizer low-pass: the cutoff scale");
    v.add(0x8009B2C0, double_bytes(1e6), "synthesizer frame: microseconds per second of the sample count");
    v.add(0x8009B2C8, double_bytes(0.0), "synthesizer frame: the sample count's rounding");
}

// The sound constants the music player and the synthesizer read as they play a note: without
// them a wave's tuning is 0 / 0 and its pitch ratio not a number, which the resampler turns into
// a request for millions of samples.
void add_sound_constants(Values& v) {
    v.add(0x8009B0E0, double_bytes(1.0), "envelope-table command func_8007CAE0: the slopes' constant");
    v.add(0x8009B0E8, double_bytes(1.0), "event step func_8007DF8C, a key-map entry's envelope: the slopes' constant");
    v.add(0x8009B180, double_bytes(1.0), "inline envelope command func_8007FA0C: the slopes' constant");
    v.add(0x8009B0F0, double_bytes(0.0577622650466621),
          "pitch update func_8007E6A4: semitones to the exponential's argument (ln 2 / 12, an octave doubles)");
    v.add(0x8009B0F8, double_bytes(2.0), "pitch update func_8007E6A4: the highest pitch ratio sent");
    v.add(0x8009B100, double_bytes(64.0), "pitch sequence: the value that leaves the pitch as it is");
    // func_8007ED7C: exp(x) for x > 0 and 1 / exp(|x|) for x < 0, each by its Taylor terms to the
    // sixth power, stored as the powers 1 to 4, the constant term, then the powers 5 and 6.
    const std::vector<double> terms = {1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0, 1.0 / 120, 1.0 / 720};
    std::vector<uint8_t> polynomial;
    for (double term : terms) {
        std::vector<uint8_t> one = double_bytes(term);
        polynomial.insert(polynomial.end(), one.begin(), one.end());
    }
    v.add(0x8009B108, polynomial, "exponential func_8007ED7C: the terms for a negative argument");
    v.add(0x8009B140, polynomial, "exponential func_8007ED7C: the terms for a positive argument");
    v.add(0x8009B178, double_bytes(100.0),
          "sample bank installation func_8007EF10: a tuning byte's units per semitone (cents)");
    // The modulation commands: a vibrato depth byte of 128 is one semitone, a period of n ticks is
    // one turn of the sine (in radians) every n ticks, a fine-tune byte counts cents, and a
    // pitch-sequence scale byte of 1 restores the channel's reset scale of 1/32.
    constexpr double turn = 2.0 * std::numbers::pi;
    v.add(0x8009B188, double_bytes(128.0), "vibrato command func_8007FC50: the depth byte's divisor");
    v.add(0x8009B190, double_bytes(turn), "vibrato command func_8007FC50: the phase over one period");
    v.add(0x8009B198, double_bytes(turn), "inverted vibrato command func_8007FCC0: the phase over one period");
    v.add(0x8009B1A0, double_bytes(128.0), "inverted vibrato command func_8007FCC0: the depth byte's divisor");
    v.add(0x8009B1A8, double_bytes(100.0), "fine-tune command func_8007FDA4: the byte's units per semitone (cents)");
    v.add(0x8009B1B0, double_bytes(1.0 / 32.0), "pitch-sequence scale command func_80080268: the scale of one unit");
    v.add(0x8009B248, double_bytes(1.0), "volume ramp func_800824FC: the lowest volume a ramp starts from or aims at");
    v.add(0x8009B250, double_bytes(8.0), "volume ramp func_800824FC: the rate's scale (steps of 8 samples)");
    v.add(0x8009B258, double_bytes(65536.0), "volume ramp func_800824FC: the rate fraction's scale (16 bits)");
    v.add(0x8009B270, double_bytes(1.99996), "resampler func_80082DB0: the highest resampling ratio");
    v.add(0x8009B2B0, double_bytes(1.0), "chorus tap: the ratio without modulation");
    v.add(0x8009B2D0, double_bytes(1e6), "parameter time func_800844C4: microseconds per second of the sample count");
    v.add(0x8009B2D8, double_bytes(0.5), "parameter time func_800844C4: the sample count's rounding");
    // The envelope mixer's pan: entry i is 32,767 × cos(i / 127 × π / 2), so the two sides' powers
    // sum to one.
    std::vector<uint8_t> pan;
    for (uint32_t i = 0; i < 128; ++i) {
        auto entry = static_cast<uint16_t>(32767 * std::cos(i / 127.0 * 1.5707963267948966));
        pan.insert(pan.end(), {static_cast<uint8_t>(entry >> 8), static_cast<uint8_t>(entry)});
    }
    v.add(0x800B36E0, pan, "envelope mixer: the 128-entry equal-power pan table");
}

// The library's float sine and cosine (Taylor terms, pi in a high and a low part, rounding
// halves; not-a-number and out-of-range arguments give 0), the angle units of the rotation
// builders and the rotation builders' conversions, the display-list bounds walks' start, the view matrices' normalising
// numerators and thresholds (the look vector points from the target to the eye), the perspective's degrees to radians,
// its normalisation's threshold and numerator (2^17 / (near + far)), the fixed-point sine's first quadrant and the
// random generator's starting state.
void add_math_values(Values& v) {
    namespace trig = trigonometry_data;
    std::vector<uint8_t> coefficients;
    for (double coefficient : trig::coefficients) {
        std::vector<uint8_t> one = double_bytes(coefficient);
        coefficients.insert(coefficients.end(), one.begin(), one.end());
    }
    struct Reduction {
        const char* routine;
        uint32_t coefficients, reciprocal_pi, pi_high, pi_low, out_of_range;
    };
    for (Reduction r : {Reduction{"cosine func_80084650", trig::cosine_coefficients, trig::cosine_reciprocal_pi,
                                  trig::cosine_pi_high, trig::cosine_pi_low, trig::cosine_out_of_range},
                        Reduction{"sine func_80086E50", trig::sine_coefficients, trig::sine_reciprocal_pi,
                                  trig::sine_pi_high, trig::sine_pi_low, trig::sine_out_of_range}}) {
        const std::string routine = r.routine;
        v.add(r.coefficients, coefficients, routine + ": the polynomial's coefficients of x^3, x^5, x^7, x^9");
        v.add(r.reciprocal_pi, double_bytes(trig::reciprocal_pi), routine + ": the reduction's multiplier, 1 / pi");
        v.add(r.pi_high, double_bytes(trig::pi_high), routine + ": the reduction's step, pi's high part");
        v.add(r.pi_low, double_bytes(trig::pi_low), routine + ": the reduction's step, pi's low part");
        v.add(r.out_of_range, float_bytes(0.0f), routine + ": the result for an argument too large to reduce");
    }
    v.add(trig::cosine_half, double_bytes(0.5), "cosine func_80084650: the rounding offset");
    v.add(trig::cosine_quadrant_offset, double_bytes(0.5), "cosine func_80084650: the quadrant offset");
    v.add(trig::sine_round_up, double_bytes(0.5), "sine func_80086E50: the rounding offset of a quotient >= 0");
    v.add(trig::sine_round_down, double_bytes(0.5), "sine func_80086E50: the rounding offset of a quotient < 0");
    v.add(trig::not_a_number_result, float_bytes(0.0f), "sine and cosine: the result for a not-a-number argument");
    for (uint32_t factor : trig::angle_factors) {
        v.add(factor, float_bytes(trig::degrees_to_radians), "rotation builders: an angle unit (degrees to radians)");
    }
    for (uint32_t numerators : {0x8009B350u, 0x8009B370u, 0x8009B380u}) {
        v.add(numerators, double_bytes(-1.0), "look-at builders: the look vector's normalising numerator");
        v.add(numerators + 8, double_bytes(1.0), "look-at builders: the side and up vectors' normalising numerator");
    }
    v.add(0x8009B390, double_bytes(0.1), "look-at with highlights func_800854D0: light 1's half-vector threshold");
    v.add(0x8009B398, double_bytes(1.0), "look-at with highlights func_800854D0: light 2's normalising numerator");
    v.add(0x8009B3A0, double_bytes(0.1), "look-at with highlights func_800854D0: light 2's half-vector threshold");
    for (uint32_t perspective : {0x8009B3B0u, 0x8009B3D0u}) {
        v.add(perspective, double_bytes(std::numbers::pi / 180.0), "perspective builders: degrees to radians");
        v.add(perspective + 8, double_bytes(2.0), "perspective builders: the normalisation's saturation threshold");
        v.add(perspective + 16, double_bytes(131072.0), "perspective builders: the normalisation's numerator");
    }
    // The three-angle rotation builders take radians (each angle times 1 / 1, in doubles) and
    // give m[3][3] = 1; all but the one that turns the views' angles (func_80027A28, for the
    // view builder and the trigger models): the cameras keep their angles in degrees (a pitch
    // offset of 10, turns of 360), so that builder takes degrees.
    for (uint32_t builder : {0x80097B20u, 0x80097B38u, 0x80097B50u, 0x80097B68u, 0x80097B80u}) {
        const bool degrees = builder == 0x80097B68u;
        v.add(builder, double_bytes(degrees ? std::numbers::pi / 180.0 : 1.0),
              "rotation builders: an angle's multiplier");
        v.add(builder + 8, double_bytes(1.0), "rotation builders: an angle's divisor");
    }
    for (uint32_t corner : {0x80097B30u, 0x80097B48u, 0x80097B60u, 0x80097B78u, 0x80097B90u}) {
        v.add(corner, float_bytes(1.0f), "rotation builders and the translation setter: m[3][3]");
    }
    // The display-list bounds walks start from an empty box.
    for (uint32_t walk : {0x80096150u, 0x80096158u}) {
        v.add(walk, float_bytes(1.0e9f), "display-list bounds walks: the minimum's starting value");
        v.add(walk + 4, float_bytes(-1.0e9f), "display-list bounds walks: the maximum's starting value");
    }
    std::vector<uint8_t> quadrant;
    for (uint32_t k = 0; k < 1024; ++k) {
        auto entry = static_cast<uint16_t>(std::lround(32767.0 * std::sin(k * std::numbers::pi / 2048.0)));
        quadrant.insert(quadrant.end(), {static_cast<uint8_t>(entry >> 8), static_cast<uint8_t>(entry)});
    }
    v.add(0x800B3820, quadrant, "fixed-point sine func_80086FF0: the first quadrant, entry k for angle 16k");
    v.word(0x800B4030, 0x2545F491, "random generator func_80087410: the starting state");
}

// The table sine and cosine of the game's 16-bit angles (func_80042610, func_80042670, which the
// motion steps call): the 257-float table, entry i the sine of i / 256 of a turn, and the
// interpolation's scale, one 256th of a step per angle unit.
void add_table_trigonometry_values(Values& v) {
    std::vector<uint8_t> table;
    for (uint32_t i = 0; i <= 256; ++i) {
        std::vector<uint8_t> one = float_bytes(static_cast<float>(std::sin(i * std::numbers::pi / 128.0)));
        table.insert(table.end(), one.begin(), one.end());
    }
    v.add(0x800A8660, table, "table sine and cosine func_80042610/func_80042670: the sine of each 256th of a turn");
    v.add(0x800990D8, double_bytes(1.0 / 256.0), "table sine func_80042610: the interpolation's scale");
    v.add(0x800990E0, double_bytes(1.0 / 256.0), "table cosine func_80042670: the interpolation's scale");
}

// What level 1's pickup reads: the descriptor of its type (the health routine, a scale of 1,
// sound 0), the heading's angle unit (a 16-bit turn in radians), the sizes and chances of the
// pickup code, the distance within which a one-player game shows it and its starting shown word
// (1, created on list A).
void add_pickup_values(Values& v) {
    constexpr uint32_t descriptor_size = 0x24;
    std::vector<uint8_t> descriptor(descriptor_size, 0);
    const std::vector<uint8_t> health_routine = word_bytes(0x8004F138);
    const std::vector<uint8_t> scale = float_bytes(1.0f);
    std::copy(health_routine.begin(), health_routine.end(), descriptor.begin() + 0x04);
    std::copy(scale.begin(), scale.end(), descriptor.begin() + 0x10);
    uint32_t health =
        v.place(descriptor, "pickup update func_8004E8F0 and draw func_8004EBF4: the health type's descriptor");
    v.word(0x800AB068 + 4 * level_pickup().type, health, "pickups: the descriptor of the level's pickup type");
    v.add(0x80099890, double_bytes(0.002),
          "pickup update func_8004E8F0: a unit-style model's turn per unit of frame time");
    v.add(0x80099898, double_bytes(2.0 * std::numbers::pi / 65536.0),
          "pickup creation func_8004ECE8: the heading's angle unit (radians per 1/65536 turn)");
    v.add(0x800998A0, float_bytes(8.0f), "pickup creation func_8004ECE8: a unit-style model's half box");
    v.add(0x800998A4, float_bytes(0.5f),
          "pickup placement func_8004EE94: the chance a chance record is made at or below");
    v.add(0x800998A8, float_bytes(1.0f), "pickup placement func_8004EE94: the chance draw's limit");
    v.add(0x800AB0B4, float_bytes(2000.0f),
          "pickup update func_8004E8F0: the distance within which one player sees it");
    v.word(0x800AB0B8, 1, "pickup creation func_8004ECE8: the shown word, its low byte the list (1: list A)");
}

// The level rules' routine tables, by the codes of rule_code, and the four built-in actions the
// load step puts in slots 1 to 4 of every level's action table: each sets one of the mission-end
// flags 2 (success) to 5, so a level's rule ends its mission through action 1, 2, 3 or 4.
void add_rule_values(Values& v) {
    std::vector<uint32_t> conditions(16, 0);
    conditions[rule_code::flag_set] = 0x8001F314;
    conditions[rule_code::flag_clear] = 0x8001F350;
    conditions[rule_code::compound] = 0x8001F388;
    v.add(0x800A04E0, words_bytes(conditions),
          "condition dispatch func_8001F644: the routine of each condition code (16 slots, 0: none)");
    std::vector<uint32_t> actions(rule_code::set_flag + 1, 0);
    actions[rule_code::effect] = 0x8001FB88;
    actions[rule_code::copy_into_flag] = 0x800202A0;
    actions[rule_code::delayed_flag] = 0x800203C4;
    actions[rule_code::action_list] = 0x80020BB4;
    actions[rule_code::set_flag] = 0x80020334;
    actions[rule_code::music] = 0x8001F9F4;
    v.add(0x800A0520, words_bytes(actions),
          "action dispatch func_8001F7C8 and the pending level command func_80058BC0: the routine of each action "
          "code (0: none)");
    std::vector<uint32_t> builtins;
    for (uint32_t flag = 2; flag <= 5; ++flag) {
        builtins.insert(builtins.end(), {rule_code::set_flag, flag, 1});
    }
    v.add(0x800A04B0, words_bytes(builtins),
          "trigger load step func_8001EA88: the built-in actions of slots 1 to 4 (set mission-end flag 2, 3, 4, 5)");
}

// The colours of the colour table, r, g, b, a each: the light steps and the flashes' lights
// read them as words, the shape and flash drawing blend them. The lantern's two colours take
// their entries.
constexpr uint32_t palette[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x30FF40FF, 0x3060FFFF, 0xFFE040FF,
                                0x40FFFFFF, 0xFF40FFFF, 0x808080FF, 0x000000FF, 0xFFA060FF, 0xA0C0FFFF,
                                0x60402080, 0xFF8020FF, 0xC0C0C080, 0xFFE080FF};

// Level 1's lantern: its variant's script in the effect script table (the other variants have
// none, and an effect of one stays in the pool doing nothing), the colour table, the creators'
// default extent, the flickering light's lift and its colour draw (a random fraction below 1 of
// the way from one colour to the other, each byte converted as an unsigned word), and both
// light fades' scale (256: a fade's factor reaches 256 at its end, the whole way).
void add_effect_values(Values& v) {
    const LevelLight lantern = level_light();
    constexpr uint32_t flickering_light = 0x800217DC, random_wait = 0x800215EC, random_loop = 0x80021684;
    constexpr uint32_t loop_for_ever = 0xFFFFu << 16;
    constexpr uint32_t back_to_the_light = 2;
    const std::vector<uint32_t> script = {flickering_light,
                                          lantern.colour_indices[0] << 16 | lantern.colour_indices[1],
                                          uint32_t{lantern.radius} << 16 | lantern.fade_in,
                                          uint32_t{lantern.hold} << 16 | lantern.fade_out,
                                          random_wait,
                                          uint32_t{lantern.relight} << 16,
                                          0,
                                          0,  // no spread
                                          random_loop,
                                          loop_for_ever,
                                          back_to_the_light,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0};
    const uint32_t lantern_script = v.place(
        words_bytes(script), "effect update func_800213B8: the lantern's script (a light, a wait, back to the light)");
    constexpr uint32_t variants = 59;  // 0 to 58; the objects of variants 28 and 26 follow
    std::vector<uint32_t> scripts(variants, 0);
    scripts.at(lantern.variant) = lantern_script;
    v.add(0x800A3198, words_bytes(scripts), "effect update func_800213B8: each variant's script (0: none)");
    std::vector<uint32_t> colour_words(std::begin(palette), std::end(palette));
    for (std::size_t k = 0; k < lantern.colours.size(); ++k) {
        colour_words.at(lantern.colour_indices[k]) = lantern.colours[k];
    }
    const uint32_t colours =
        v.place(words_bytes(colour_words), "light steps, flashes and shapes: the colours the colour table points at");
    std::vector<uint32_t> pointers;
    for (uint32_t entry = 0; entry < colour_words.size(); ++entry) {
        pointers.push_back(colours + 4 * entry);
    }
    v.add(0x800A5338, words_bytes(pointers), "light steps func_800217DC/func_800218E8 and flashes: the colour table");
    v.add(0x800977C0, float_bytes(1.0f), "single-point effect creator func_80020D70: the default extent");
    v.add(0x800977D8, float_bytes(1.0f), "two-point effect creator func_800212A4: the default extent");
    v.add(0x800977FC, float_bytes(lantern.lift),
          "flickering light step func_800217DC: the light's lift above the effect");
    v.add(0x80099550, float_bytes(1.0f), "light object update func_800491C4: the flicker fraction's limit");
    std::vector<uint8_t> thresholds;
    for (uint32_t channel = 0; channel < 4; ++channel) {
        std::vector<uint8_t> one = float_bytes(2147483648.0f);
        thresholds.insert(thresholds.end(), one.begin(), one.end());
    }
    v.add(0x80097AFC, thresholds, "colour blend func_80026470: each byte's unsigned-conversion bound");
    v.add(0x80098ED0, float_bytes(256.0f), "light colour fade func_8003EA88: the factor at the fade's end");
    v.add(0x80098ED8, float_bytes(256.0f), "light level fade func_8003EBC8: the factor at the fade's end");
}

// The game's two quadratic random generators: their starting states (the project's) and the
// scales that turn a 30-bit state into a fraction below 1.
void add_random_values(Values& v) {
    v.word(0x800A8658, 0x1D872B41, "random float func_80041778: the starting state");
    v.word(0x800A865C, 0x0BADCAFE, "random integer func_800417D4: the starting state");
    v.add(0x80098FE8, float_bytes(1.0f / 1073741824.0f), "random float func_80041778: the state's scale");
    v.add(0x80098FF8, float_bytes(1.0f / 1073741824.0f), "random integer func_800417D4: the state's scale");
}

// Row 0 of the object kinds' enable bytes, the row the walkers read: every kind with routines
// runs; kind 26 has none.
void add_object_values(Values& v) {
    constexpr uint32_t kinds = 30, routineless_kind = 26;
    std::vector<uint8_t> row(kinds, 1);
    row[routineless_kind] = 0;
    v.add(0x800AA6B4, row,
          "update walker func_80046ED4 and draw walker func_800470B0: row 0 of the kinds' enable bytes");
}

// What creating the player's unit reads: the heading's angle unit (a 16-bit turn in radians)
// and the new unit's box (8 units either side of its feet, 24 high); the spawn point's unit type
// (class 0, body size 1, hit points 100 at every skill); its first animation, standing (state 0,
// command row 0, the unit's model kept, no flags, posture 0, no hit reaction); and model 0, a
// still pose of clip 0 that moves nowhere and is followed by standing again.
void add_unit_values(Values& v) {
    constexpr uint32_t standing_animation = 6;
    constexpr uint32_t still_pose = 0x0200;
    v.add(0x80099DF8, double_bytes(2.0 * std::numbers::pi / 65536.0),
          "unit creation func_80056018: a 16-bit heading's angle unit");
    v.add(0x80099E00, float_bytes(8.0f), "unit creation func_80056018: the box's half width");
    v.add(0x80099E04, float_bytes(24.0f), "unit creation func_80056018: the box's height");
    const uint32_t type =
        v.place(words_bytes({0, 0, std::bit_cast<uint32_t>(1.0f), 512u << 16 | 100, 100u << 16 | 100}),
                "unit type record: +0x04 class, +0x08 body size, +0x0C sight range, +0x0E hit points");
    v.word(0x800AC3C0 + 4 * level_spawn_point().unit_type, type, "unit creation: the spawn point's unit type");
    const uint32_t standing = v.place(words_bytes({0, 0, 0, 0, 0, 0}),
                                      "animation definition: +0x00 state, +0x04 command row, +0x08 model override, "
                                      "+0x0C flags, +0x13 posture, +0x14 hit reaction");
    v.word(0x800AF11C + 4 * standing_animation, standing, "animation binding func_80056B54: standing's definition");
    const uint32_t model = v.place(words_bytes({0, 0, 1, 2, 0, still_pose << 16, standing_animation}),
                                   "model definition: +0x00 forward and +0x04 vertical speed, +0x0A rate, +0x0C play "
                                   "mode, +0x10 clip, +0x14 play flags, +0x18 the animation that follows");
    v.word(0x800ADC4C, model, "animation binding func_80056B54: model 0's definition");
    const uint32_t model_file =
        v.place_text("rom:" + std::string(unit_model_path), "level unit models func_8005A550: class 0's model file");
    v.add(0x800AC3F0, words_bytes({model_file, unit_model_mesh_lists << 16, 0}),
          "level unit models func_8005A550: class 0's model file record (+0x00 name, +0x04 MeshList count, +0x06 "
          "takes class 0's entries: no)");
    v.text(0x80097B10, ".pkd", "model loader func_800272D4: the packed files' name suffix");
}

// What steering the player's unit reads. The player start's unit entry gets row 1 (player
// creation makes its +0x30 word 1, "active") and keeps column 0 (its +0x34 word): that entry of
// the behaviour routines is the player's routine, which runs one command handler a frame from
// the command table's row of the unit's animation (standing's row 0) and the column of the
// controller's command code. Row 0 runs the run handler for the stick at rest and pushed
// forward (at rest its target speed is the slowest, 0: the unit slows down and stops) and the
// empty handler for the other commands. The stick: its scaled byte (78 at full deflection)
// becomes -1..1 (the linear term only), so any forward push is command 2 with a threshold of 0.
// The run: 0.06 units a millisecond at full deflection (a fraction of at most 0.75 of the
// fastest, 0.08, so it never hands over to walking), reached by steps of 0.01 a frame (0.0025
// with the stick centred); no turning; a drop of more than 16 units ahead stops it; the clip
// keeps its rate of 1.
void add_player_command_values(Values& v, const Description& d) {
    constexpr uint32_t player_row = 1, player_column = 0;
    constexpr uint32_t run = 0x80051D88, empty = 0x8005394C;
    v.word(0x800AF528 + 20 * player_row + 4 * player_column, d.player_routine,
           "unit creation func_80056018: the player start's behaviour routine (row 1, column 0)");
    std::vector<uint32_t> standing_row(13, empty);
    for (uint32_t command : {0u, 1u, 2u}) {
        standing_row[command] = run;
    }
    v.add(0x800ABE40, words_bytes(standing_row),
          "player routine func_80058C10: row 0 of the command table (the handler of each command code)");
    v.add(0x80096080, double_bytes(1.0 / 78.0),
          "controller frame input func_8000697C: the stick curve's linear factor");
    v.add(0x80096088, double_bytes(0.0), "controller frame input func_8000697C: the stick curve's fifth-power factor");
    v.add(0x80096090, double_bytes(-1.0), "controller frame input func_8000697C: stick x's lower limit");
    v.add(0x80096098, float_bytes(-1.0f), "controller frame input func_8000697C: stick x below its lower limit");
    v.add(0x800960A0, double_bytes(1.0), "controller frame input func_8000697C: stick x's upper limit");
    v.add(0x800960A8, float_bytes(1.0f), "controller frame input func_8000697C: stick x above its upper limit");
    v.add(0x800960AC, float_bytes(-1.0f), "controller frame input func_8000697C: stick y's lower limit");
    v.add(0x800960B0, float_bytes(1.0f), "controller frame input func_8000697C: stick y's upper limit");
    v.word(0x8009BC20, 0, "player control func_80014B0C and the command handlers: the stick's deflection threshold");
    const std::string run_handler = "run handler func_80051D88: ";
    v.add(0x800ABDA4, words_bytes({std::bit_cast<uint32_t>(0.0f), std::bit_cast<uint32_t>(0.08f)}),
          run_handler + "the slowest and fastest target speed");
    v.add(0x800ABDB0,
          words_bytes({std::bit_cast<uint32_t>(0.002f), std::bit_cast<uint32_t>(0.01f), std::bit_cast<uint32_t>(0.0f),
                       std::bit_cast<uint32_t>(1.0f)}),
          run_handler + "the rate, the step scale, the clip rate's scale and offset");
    v.word(0x800ABDCC, 1, run_handler + "the turning mode (1: no turning)");
    v.add(0x80099A30, float_bytes(0.0f), run_handler + "the aim pitch");
    v.add(0x80099A44,
          words_bytes({std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(0.75f), std::bit_cast<uint32_t>(8.0f),
                       std::bit_cast<uint32_t>(-16.0f), std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(1.0f)}),
          run_handler +
              "the deflection's fraction scale and limit, the probe's lift, the drop that stops, the "
              "stick y compare scales");
    v.add(0x80099A60, double_bytes(0.25), run_handler + "the smallest step");
    v.add(0x80099A68, words_bytes({std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(1.0f)}),
          run_handler + "the stick y step scales");
    v.add(0x80099A78, double_bytes(1.0), run_handler + "the fraction above which the clip plays at its own rate");
    v.add(0x80099A80, float_bytes(2147483648.0f), run_handler + "the clip rate's unsigned-conversion bound");
    v.add(0x80099A84, words_bytes({std::bit_cast<uint32_t>(200.0f), std::bit_cast<uint32_t>(2147483648.0f)}),
          run_handler + "the alert distance's scale and unsigned-conversion bound");
}

// What the level's collision queries read: the spatial tree's first node of each of its six
// levels (level L has 4^L cells, numbered after the levels above it) and the lowest y its build
// starts from (above any element, so the first one sets it); the crossing table of the tree's
// segment test, indexed by where the segment's two ends lie beyond a cell (bits 0..3 and 4..7:
// left, right, near, far), which answers 0 (no crossing) when both ends lie beyond one side and
// 1 (may cross) otherwise, never naming corners to test; and the probes' starting best
// distances (farther than anything in a level), the steepness below which a triangle is a wall
// (|normal y| < 0.5) and the two ground probes' lengths; the vector normalisation, which turns
// the probes' normals to unit length (a zero vector stays zero).
void add_world_values(Values& v) {
    std::vector<uint32_t> first_nodes;
    for (uint32_t level = 0, node = 0; level < 6; node += 1u << (2 * level), ++level) {
        first_nodes.push_back(node);
    }
    v.add(0x800A5AC0, words_bytes(first_nodes), "spatial tree func_8004F298/func_8004F9F0: each level's first node");
    v.add(0x800998B0, float_bytes(1.0e9f), "spatial tree build func_8004F590: the lowest y it starts from");
    std::vector<uint8_t> crossings(256);
    for (uint32_t outcode = 0; outcode < crossings.size(); ++outcode) {
        crossings[outcode] = (outcode & 0xF & outcode >> 4) != 0 ? 0 : 1;
    }
    v.add(0x800A5810, crossings, "segment node test func_8002F4F4: the crossing table (0 never, 1 may cross)");
    v.add(0x800966A0, double_bytes(0.5), "collision probes func_80015280: |normal y| of a wall is below it");
    v.add(0x800966A8, float_bytes(1.0e9f), "collision probe run func_80015EC0: slot 0's starting best distance");
    v.add(0x800966AC, float_bytes(1.0e9f), "collision probe run func_80015EC0: slots 1 and 2's starting best distance");
    v.add(0x800966B0, double_bytes(4096.0), "ground under a point func_8001600C: the probe's length");
    v.add(0x800966B8, double_bytes(256.0), "ground around a point func_800160E0: the probe's length down, then up");
    v.add(0x80099078, float_bytes(1.0f), "vector normalisation func_80042204: the length it scales to");
    v.add(0x8009907C, float_bytes(0.0f), "vector normalisation func_80042204: the factor of a zero vector");
}

// What unit movement reads (func_80017120, func_8001625C): a box raised 1 unit at the start;
// retries stepping up 4 units (4 × 1); a swept box 1 unit wider; boxes' centres halfway; the
// segment at 0.5 of the half height above the centre; a ground probe 64 units down from the top
// of the box; a head sweep for player units taller than 16; walls with |normal y| below 0.5;
// push-outs 1 unit past the nearest geometry; a ceiling test for ground rising more than 16, its
// plane's near distance 1 and the clearance 1 under a ceiling; the default ground flat at height 0.
void add_unit_movement_values(Values& v) {
    const std::string movement = "unit movement func_8001625C: ";
    v.add(0x8009C030, float_bytes(1.0f), "unit movement start func_80017120: the box's and last good y's raise");
    v.add(0x80096728, float_bytes(0.5f), "unit movement start func_80017120: the box centre's factor");
    v.add(0x800966C0, double_bytes(4.0), movement + "the retry step's first factor");
    v.add(0x800966C8, double_bytes(1.0), movement + "the retry step's second factor");
    v.add(0x800966D0, double_bytes(1.0), movement + "the swept box's margin");
    v.add(0x800966D8, float_bytes(0.5f), movement + "the boxes' centre factor");
    v.add(0x8009C020, words_bytes({std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(0.5f)}),
          movement + "the segment's height fraction by the record's clip window bit");
    v.add(0x800966E0, double_bytes(64.0), movement + "the ground probe's length");
    v.add(0x800966E8, float_bytes(16.0f), movement + "the box height above which a player's unit sweeps its head");
    v.add(0x8009C028, float_bytes(0.5f), movement + "|normal y| of a wall is below it");
    v.add(0x800966F0, double_bytes(1.0), movement + "the push-out margin ahead");
    v.add(0x800966F8, double_bytes(1.0), movement + "the push-out margin behind");
    v.add(0x80096700, double_bytes(16.0), movement + "the ground rise that tests the ceiling");
    v.add(0x80096708, float_bytes(0.5f), movement + "the ceiling test's centre factor");
    v.add(0x80096710, double_bytes(1.0), movement + "the ceiling test's near-plane distance");
    v.add(0x80096718, double_bytes(1.0), movement + "the clearance under a ceiling");
    v.add(0x80096720, float_bytes(0.0f), movement + "the default ground height");
    v.add(0x80096724, float_bytes(1.0f), movement + "the default ground normal's y");
}

// The skeleton's animation: one skeleton of 21 parts, part 0 its root and every other part a
// child of it at the root's place, and clip 0 (the one the unit models' definitions name), a
// still standing pose: two keys 15 key-time units apart in a clip of 30 units, every part's
// rotation the identity at both (packed quaternions whose w is 16384, the packed unit 1/16384),
// no root motion, no window, no angle track and no extra record. Key-time units are 30 a second
// of clip time (milliseconds); scales and the homogeneous corner are 1, the margins 1 unit.
void add_skeleton_values(Values& v) {
    constexpr uint32_t parts = 21, keys = 2, key_bytes = 8 * parts;
    constexpr uint32_t duration = 30, second_key_time = 15;
    constexpr uint16_t packed_one = 16384;
    const uint32_t header = v.place(words_bytes({keys, duration, 0, 0, 0, second_key_time}),
                                    "skeleton posing func_80024ADC: clip 0's header (+0x00 keys, +0x04 duration, "
                                    "+0x0C angle track used, +0x10 key times)");
    std::vector<uint8_t> rotations;
    for (uint32_t k = 0; k < keys * parts; ++k) {
        rotations.insert(rotations.end(), {0, 0, 0, 0, 0, 0, packed_one >> 8, packed_one & 0xFF});
    }
    const uint32_t rotation_keys =
        v.place(rotations, "skeleton posing func_80025390: clip 0's rotation keys (x, y, z, w)");
    static_assert(key_bytes == 168);
    const uint32_t root_track = v.place(std::vector<uint8_t>(12 * keys), "skeleton posing: clip 0's root track (none)");
    const uint32_t window = v.place(std::vector<uint8_t>(12), "skeleton posing: clip 0's window (not enabled)");
    const uint32_t clip = v.place(words_bytes({header, root_track, rotation_keys, window, 0, 0}),
                                  "pose-set selection func_80023560: clip 0 (header, root track, keys, window, extra, "
                                  "angle track)");
    v.word(0x801CD7F4, clip, "pose-set selection func_80023560: the animation clip table's entry 0");
    std::vector<uint32_t> parents(parts, 0);
    parents[0] = static_cast<uint32_t>(-1);
    v.word(0x801CC50C, v.place(words_bytes(parents), "skeleton posing func_80025390: each part's parent"),
           "pose-set selection func_80023560: the skeleton's parent table");
    v.word(0x801CC520, v.place(std::vector<uint8_t>(12 * parts), "skeleton posing func_80025390: the parts' offsets"),
           "pose-set selection func_80023560: the skeleton's part offsets");
    const std::string posing = "skeleton posing func_80024ADC: ";
    v.add(0x80097A04, float_bytes(1000.0f / 30.0f), posing + "the time scale (clip time per key-time unit)");
    v.add(0x80097A10, float_bytes(1.0f), posing + "how far before its end a held clip stops");
    v.add(0x80097A30, float_bytes(1.0f), posing + "how far before its duration a backward clip starts");
    v.add(0x80097A40, float_bytes(1.0f), posing + "the key count less this is the last key");
    for (uint32_t scale : {0x80097A48u, 0x80097A50u, 0x80097A58u}) {
        v.add(scale, double_bytes(1.0), posing + "an end-of-clip root motion's scale");
    }
    v.add(0x80097A60, double_bytes(1.0), posing + "the root motion's scale");
    v.add(0x80097A78, double_bytes(1.0), posing + "the scale of key 0's root taken off the motion");
    v.add(0x80097A80, double_bytes(1.0), "skeleton posing func_80025390: the skeleton's scale");
    v.add(0x80097A88, float_bytes(1.0f), "skeleton posing func_80025390: the root part's element [3][3]");
    v.add(0x80099008, double_bytes(1.0), "quaternion to matrix func_80041A2C: the 1 of the diagonal");
    v.add(0x80099010, float_bytes(1.0f), "quaternion to matrix func_80041A2C: element [3][3]");
    v.add(0x80099028, float_bytes(1.0f / packed_one), "packed quaternion blend func_80041D1C: a component's unit");
    v.add(0x80099030, double_bytes(1.0), "packed quaternion blend func_80041D1C: the 1 of 1 - dot");
    v.add(0x80099038, double_bytes(0.001),
          "packed quaternion blend func_80041D1C: 1 - dot above which it turns along the sphere");
}

// What drawing a unit reads. Class 0's levels of detail end at 1000, 2000 and 4000 units (the
// level's far distance); the draw angles are the unit's own (no offsets); a dead body fades
// from 255 over its timer's 2000 or 8000 ticks; a faded player's unit is drawn at half alpha; a
// distance is scaled by the view's field of view over 60, the player camera's, so that it counts
// as it is in that camera (a zoomed view takes finer levels); a held weapon's heading turns a
// 16-bit angle into radians; a unit
// farther than 4000 counts as unseen. Its shadow is a facing 8 units long on the ground plane
// (a facing within 0.99 of the ground's normal is replaced), drawn for no unit: the lowest
// height offset that has one is above any model's. The team colours: four tables of four
// colours; the fog factors reach 1 at the fog's far value over 1000 units, from its near value
// 996 on (the near value over 996 times 1 is where they start).
void add_unit_drawing_values(Values& v) {
    const std::string drawing = "unit draw func_8005571C: ";
    std::vector<uint32_t> detail;
    for (float threshold : {1000.0f, 2000.0f, 4000.0f}) {
        detail.insert(detail.end(), {0, std::bit_cast<uint32_t>(threshold), 0});
    }
    v.word(0x800A5798,
           v.place(words_bytes(detail), drawing + "class 0's levels of detail (+0x04 of each 12-byte entry)"),
           drawing + "class 0's detail record");
    v.add(0x80099D80, float_bytes(0.0f), drawing + "the offset taken off the unit's first draw angle");
    v.add(0x80099D84, float_bytes(0.0f), drawing + "the angle the unit's heading is taken off");
    v.add(0x80099D90, float_bytes(2000.0f), drawing + "a dead body's fade divisor, more than one player");
    v.add(0x80099D94, float_bytes(255.0f), drawing + "a dead body's fade scale, more than one player");
    v.add(0x80099DA8, float_bytes(8000.0f), drawing + "a dead body's fade divisor, one player");
    v.add(0x80099DAC, float_bytes(255.0f), drawing + "a dead body's fade scale, one player");
    v.add(0x80099DC0, float_bytes(0.5f), drawing + "a faded player's unit's alpha factor");
    v.add(0x80099DC8, float_bytes(60.0f),
          drawing + "the distance divisor (the field of view at which distances count as they are)");
    v.add(0x80099DD0, double_bytes(2.0 * std::numbers::pi / 65536.0), drawing + "the held weapon's heading unit");
    v.add(0x80099DD8, float_bytes(4000.0f), drawing + "the distance beyond which the unit counts as unseen");
    const std::string shadow = "unit shadow func_8005A2CC: ";
    v.add(0x8009A074, float_bytes(8.0f), shadow + "the facing's length and the shadow's width");
    v.add(0x8009A078, double_bytes(0.99),
          shadow + "the facing's dot with the ground normal above which it is replaced");
    v.add(0x8009A080, double_bytes(1.0e9), shadow + "the lowest height offset that casts a shadow (none does)");
    v.add(0x8009A13C, float_bytes(1.0f), "placement matrix func_8005B914: element [3][3]");
    std::vector<uint32_t> teams;
    for (uint32_t table = 0; table < 4; ++table) {
        for (uint32_t entry = 0; entry < 4; ++entry) {
            teams.push_back(palette[3 + (4 * table + entry) % 13]);
        }
    }
    v.add(0x800AC2A0, words_bytes(teams),
          "draw colours func_8005A6E8: the four team colour tables (four entries each)");
    const std::string fog = "fog factors func_8005419C: ";
    v.add(0x80099CC0, double_bytes(1000.0), fog + "the far value's divisor");
    v.add(0x80099CC8, double_bytes(996.0), fog + "the near value's limit");
    v.add(0x80099CD0, double_bytes(1.0), fog + "the start distance's scale");
    v.add(0x80099CD8, float_bytes(1.0f), fog + "both factors beyond the end distance");
    v.add(0x80099CE0, double_bytes(1.0), fog + "the colour factor over the alpha factor");
}

// What the level's HUD reads: its two files' paths (the icon file; the scope overlay, for both
// overlays), the reference screen the whole-screen scale divides by (320 × 240), the colour
// table (entry 0 the HUD's own white, entries 1 to 3 the units' colours), each weapon's icon
// (entries 6 to 13 of the icon file) and the layout of the single view's HUD in reference
// pixels: the scope overlay over the whole screen, the outcome line in the middle, the health
// icon (four levels) and bar at the lower left with the bar's frame over it, the weapon icon and
// its count at the lower right, the timer at the top; every icon and image one texel a pixel
// (1024 in the step words' 5.10). No level has a map.
void add_hud_values(Values& v) {
    v.text(0x80097F40, "rom:" + std::string(hud_icon_path), "HUD set-up func_8002FA80: the icon file's path");
    v.text(0x80097F50, "rom:" + std::string(scope_overlay_path), "HUD set-up func_8002FA80: the scope overlay's path");
    v.text(0x80097F78, "rom:" + std::string(scope_overlay_path),
           "HUD builder func_8002FFC4: the second overlay's path");
    v.add(0x80097F68, double_bytes(320.0), "view scale func_8002FB7C: the reference width");
    v.add(0x80097F70, double_bytes(240.0), "view scale func_8002FB7C: the reference height");
    v.add(0x800A8368, words_bytes({0xFFFFFF00, 0x40C0FF00, 0xFF604000, 0x60FF6000}),
          "HUD builder func_8002FFC4: the colour table (red, green, blue, a byte not read)");
    std::vector<uint32_t> weapon_icons;
    for (uint32_t weapon = 0; weapon < 16; ++weapon) {
        weapon_icons.push_back(6 + weapon % 8);
    }
    v.add(0x800A5DD4, words_bytes(weapon_icons), "HUD builder func_8002FFC4: each weapon number's icon entry");
    struct Layout {
        uint32_t address;
        float value;
        const char* what;
    };
    constexpr float one_texel_a_pixel = 1024.0f;
    const Layout layout[] = {
        {0x80097F98, 320.0f, "the centred scope's width"},
        {0x80097F9C, 240.0f, "the centred scope's height"},
        {0x80097FA0, 1.0f, "the centred scope's divisor"},
        {0x80097FA4, 0.5f, "the centring factor"},
        {0x80097FA8, 240.0f, "the side bars' height"},
        {0x80097FAC, 320.0f, "the span between the side bars"},
        {0x80097FB8, 320.0f, "the stretched scope's width"},
        {0x80097FBC, 240.0f, "the stretched scope's height"},
        {0x80097FC0, 160.0f, "the outcome line's x"},
        {0x80097FC4, 120.0f, "the outcome line's y"},
        {0x80097FC8, one_texel_a_pixel, "the crosshair's texels a pixel"},
        {0x80097FCC, 4.0f, "the health icon's levels"},
        {0x80097FD0, 32.0f, "the health icon's x and width"},
        {0x80097FD4, 196.0f, "the icons' y"},
        {0x80097FD8, 40.0f, "the health icon's height"},
        {0x80097FDC, one_texel_a_pixel, "the icons' texels a pixel"},
        {0x80097FE8, 1.0f, "the health ratio drawn above the limit"},
        {0x80097FEC, 68.0f, "the health bar's x"},
        {0x80097FF0, 64.0f, "the health bar's length"},
        {0x80097FF4, 226.0f, "the health bar's y"},
        {0x80097FF8, 4.0f, "the health bar's height"},
        {0x80097FFC, 68.0f, "the bar frame's x"},
        {0x80098000, 64.0f, "the bar frame's and the weapon icon's width"},
        {0x80098004, 8.0f, "the bar frame's height"},
        {0x80098008, 224.0f, "weapon 14's label x"},
        {0x8009800C, 196.0f, "weapon 14's label y"},
        {0x80098010, 224.0f, "the weapon icon's x"},
        {0x80098014, 196.0f, "the weapon icon's y"},
        {0x80098018, 236.0f, "the ammunition count's x"},
        {0x8009801C, 180.0f, "the ammunition count's y"},
        {0x80098020, 136.0f, "the timer's x"},
        {0x80098024, 12.0f, "the timer's y"},
    };
    for (const Layout& entry : layout) {
        v.add(entry.address, float_bytes(entry.value), std::string("HUD builder func_8002FFC4: ") + entry.what);
    }
    v.add(0x80097FB0, double_bytes(one_texel_a_pixel),
          "HUD builder func_8002FFC4: the stretched scope's texels a pixel");
    v.add(0x80097FE0, double_bytes(1.0), "HUD builder func_8002FFC4: the health ratio's limit");
}

// The player's camera and what the view builder makes of it: the third-person camera of the
// player's unit (its focus 56 units above the unit's feet, 48 in the low-focus levels, 96 units
// away, pitched 10 degrees down, a field of view of 60 degrees: its eye stays above the floor) keeps up with the unit
// at once (following and turning rates of 1), so a unit standing still is seen from one place; the views start with the
// screen's 4:3 aspect. The builder scales the projection by the field of view over 60 (1 at
// the camera's), turns half the field of view into the table's angle units (65536 a turn, with
// the float-to-unsigned conversion's bound 2^31) for the frustum slopes, and the level's near
// plane lies 4 units ahead of the eye. The fixed-point conversion of the units' part matrices
// takes 65536 (s15.16) and the look-direction basis 1 in its last element. With the field of
// view and the divisor 0 the projection is 0 / 0, and with the camera follow's speed divisors 0
// so is the eye's distance: the level's matrices saturate and no triangle lands on the screen.
void add_view_values(Values& v) {
    const std::string camera = "player camera func_8000AD08: ";
    v.add(0x800962E4, float_bytes(56.0f), camera + "the focus's height above the unit");
    v.add(0x800962E8, float_bytes(48.0f), camera + "the focus's height in the low-focus levels");
    // Orbit distances are negative: the orbit puts the eye at the focus plus (0, 0, -distance)
    // turned by the view's angles, and the view looks along -z of the same turn, so a negative
    // distance puts the eye behind the focus looking at it (the third-person update's pull-in
    // brings distance + pull-in to minus the free length, and the camera follow scales its
    // sideways offset by (distance + pull-in) / distance).
    v.add(0x800962EC, float_bytes(-96.0f), camera + "the orbit distance (the eye 96 units behind the focus)");
    v.add(0x800962F0, float_bytes(60.0f), camera + "the field of view (degrees)");
    v.add(0x800962F4, float_bytes(1.0f), camera + "the turning rate");
    v.add(0x800962F8, float_bytes(1.0f), "first-person camera func_8000AE2C: the turning rate");
    const std::string initialise = "view initialisation func_80009794: ";
    v.add(0x80096160, float_bytes(4.0f / 3.0f), initialise + "the aspect (the screen's 4:3)");
    v.add(0x80096164, float_bytes(1.0f), initialise + "the turning rate");
    v.add(0x80096168, float_bytes(1.0f), "orbit point func_80009988: the rotation axes' length");
    const std::string builder = "view builder func_80009AC0: ";
    v.add(0x8009616C, float_bytes(1.0f), builder + "the look-at's up vector length");
    v.add(0x80096178, double_bytes(60.0), builder + "the projection scale's divisor (the field of view it scales 1)");
    v.add(0x80096180, float_bytes(1.0f), builder + "the inverse rotation's last element and light 2's direction");
    for (uint32_t factors : {0x80096184u, 0x80096190u}) {
        v.add(factors, float_bytes(0.5f), builder + "the frustum's half field of view");
        v.add(factors + 4, float_bytes(65536.0f / 360.0f), builder + "the frustum's degrees to table angle units");
        v.add(factors + 8, float_bytes(2147483648.0f), builder + "the frustum angle's unsigned conversion bound");
    }
    v.add(0x8009BEA0, float_bytes(1.0f), builder + "the focus's following fraction a frame");
    v.add(0x80097B0C, float_bytes(1.0f),
          "model drawing func_800265FC: the visibility test's scale of the view's frustum (as it is)");
    v.add(0x80098EA0, float_bytes(4.0f), "level preparation func_8003E180: the near plane's distance");
    v.add(0x800991B4, float_bytes(65536.0f), "fixed-point matrix func_800433F8: s15.16 units per unit");
    v.add(0x800992C8, float_bytes(1.0f), "basis matrix func_80044AD4: element [3][3]");
    // The player update's camera follow: the unit's and the camera's headings (radians, as the
    // rotation builders take them) turned into table angle units, the speed's divisors (the
    // unit's speed as it is), the three distance modes (orbit distances -96, -128 and -160: 96,
    // 128 and 160 units behind; no speed factors) and fractions of 1, so the camera keeps its
    // distance and side at once.
    const std::string follow = "player update func_8004D900, camera follow: ";
    constexpr double radians_to_angle_units = 65536.0 / (2.0 * std::numbers::pi);
    v.add(0x800997F0, double_bytes(radians_to_angle_units), follow + "the unit's heading in table angle units");
    v.add(0x80099800, double_bytes(radians_to_angle_units), follow + "the camera's heading in table angle units");
    v.add(0x80099820, double_bytes(1.0), follow + "the sideways offset's speed divisor");
    v.add(0x80099840, double_bytes(radians_to_angle_units), follow + "the offset's angle in table angle units");
    v.add(0x80099850, double_bytes(1.0), follow + "the distance's speed divisor");
    std::vector<uint8_t> modes;
    for (float distance : {-96.0f, -128.0f, -160.0f}) {
        for (float value : {distance, 0.0f, 0.0f}) {
            std::vector<uint8_t> one = float_bytes(value);
            modes.insert(modes.end(), one.begin(), one.end());
        }
    }
    v.add(0x800AAA70, modes, follow + "the distance modes (+0 distance, +4 forward and +8 backward speed factors)");
    v.add(0x800AADC0, float_bytes(1.0f), follow + "the distance's approach fraction");
    v.add(0x800AADC4, float_bytes(1.0f), follow + "the sideways offset's approach fraction");
}

// The frame start's scales: the scissor in quarter pixels (its corners are 10.2 fixed point),
// the projection unscaled; the frame builders' scissor of the whole screen (before the HUD) in
// quarter pixels too.
void add_frame_start_values(Values& v) {
    v.add(0x80097CB0, float_bytes(4.0f), "frame start: the scissor's scale (quarter pixels per pixel)");
    v.add(0x80097CB4, float_bytes(1.0f), "frame start: the projection's scale");
    v.add(0x80095A90, float_bytes(4.0f), "frame builders func_8000185C and func_800022A0: the screen scissor's scale");
}

// What play's set-up reads of the screen: the resolution table (320 x 240 in mode 0, 640 x 480
// in mode 4), the two doubles the HUD's scale divides the width and height by (the reference
// screen the HUD's coordinates are given in, 320 x 240, so that the HUD is drawn at scale 1 on
// that screen; 2.0 and 4.0 before put every HUD element 160 and 60 times as far and as large, all
// of it off the screen), and the single
// player's view: its size as a fraction of the screen (the whole screen; three quarters of its
// height with the letterbox screen format), and the scissor scales of its layout routine and of
// the view change, in quarter pixels like the frame start's (the scissor's corners are 10.2
// fixed point). A scale of 0 makes a view of no pixels: a level that draws nothing.
void add_play_values(Values& v) {
    v.add(0x800A726C, {0x01, 0x40, 0x00, 0xF0, 0, 0, 0x02, 0x80, 0x01, 0xE0, 4, 0},
          "play's set-up and the HUD pass: resolution entries of 6 bytes (+0 width, +2 height, +4 video mode)");
    v.add(0x80095A98, double_bytes(320.0), "play's HUD scale: the width's divisor (the reference width)");
    v.add(0x80095AA0, double_bytes(240.0), "play's HUD scale: the height's divisor (the reference height)");
    const std::string layout = "one player's view layout func_80001F40: ";
    v.add(0x80095AA8, float_bytes(1.0f), layout + "the view's width, letterboxed (a fraction of the screen's)");
    v.add(0x80095AAC, float_bytes(0.75f), layout + "the view's height, letterboxed");
    v.add(0x80095AB0, float_bytes(1.0f), layout + "the view's width and height (the whole screen)");
    v.add(0x80097CC0, float_bytes(4.0f), "view change: the scissor's scale (quarter pixels per pixel)");
    v.add(0x8009AB5C, float_bytes(4.0f), "single view's layout func_80069658: the scissor's scale");
}

void add_save_values(Values& v, const Description& d) {
    std::vector<uint8_t> descriptor(0x24);
    descriptor[0] = 0x34;
    descriptor[1] = 0x59;
    std::vector<uint8_t> owner = word_bytes(0x4E4B4445);
    std::copy(owner.begin(), owner.end(), descriptor.begin() + 0x04);
    const std::string name = "KORVEL";
    std::copy(name.begin(), name.end(), descriptor.begin() + 0x0C);
    descriptor[0x1C] = 9;
    std::vector<uint8_t> block = word_bytes(d.save_block);
    std::copy(block.begin(), block.end(), descriptor.begin() + 0x20);
    v.add(0x8009C040, descriptor,
          "pak save service and save flow: +0x00 owner codes, +0x0C the save file's name, +0x1C the flow's mode, "
          "+0x20 the save block");
    // The pak driver's devices are "bk0:" to "bk3:", one per port.
    v.text(0x80096BE8, "bk%d:%s", "save file operations: the save file's path (the port, the file's name)");
    v.text(0x80096BF0, "bk%d:", "save file operations: a pak's directory path (the port)");
    std::vector<uint8_t> map(64);
    for (uint32_t i = 0; i < 64; i += 4) {
        std::vector<uint8_t> word = word_bytes(0xD0D00000 + i);
        std::copy(word.begin(), word.end(), map.begin() + i);
    }
    v.add(0x800A7ED0, map, "main loop start-up and controller set-up page: the default button map");
}

// A line of a page's text, where the page's draw reads it.
struct PageText {
    uint32_t address;
    const char* text;
};

// The save pages' lines, each where the page table reads it (page numbers in the comments).
constexpr PageText save_page_texts[] = {
    {0x80096730, "This Controller Pak"},             // 8
    {0x80096750, "cannot be read. A: check again"},  // 8
    {0x80096780, "The Controller Pak is damaged."},  // 9
    {0x800967A0, "A: repair it"},                    // 9
    {0x800967CC, "B: play without saving"},          // 9
    {0x800967F0, "Another Controller Pak"},          // 10
    {0x80096810, "was put in."},                     // 10
    {0x8009682C, "A: check it  B: back"},            // 10
    {0x80096850, "Pak check"},                       // 11
    {0x80096860, "A: check again  B: back"},         // 11
    {0x80096888, "Save game?"},                      // 7
    {0x80096894, "A: save  B: go on"},               // 7
    {0x800968B8, "No saved game."},                  // 6
    {0x800968CC, "A: make one  B: go on"},           // 6
    {0x800968F4, "No Controller Pak"},               // 2, 3
    {0x8009690C, "in controller 1."},                // 2
    {0x80096928, "A: check again  B: go on"},        // 2, 3
    {0x80096960, "Put one in controller 1."},        // 3
    {0x80096980, "Delete this file?"},               // 4, 5
    {0x800969A0, "A: delete  B: keep it"},           // 4, 5
    {0x800969C8, "Controller Pak files"},            // 0, 1
    {0x800969EC, "A: delete one  B: back"},          // 0, 1
    {0x80096A10, "No room for a saved game."},       // 1
    {0x80096BBC, "Files"},                           // the listing's heading
    {0x80096BC4, "Free"},                            // the listing's free pages
    {0x80096BCC, "-"},                               // a listing row without a file
};

// What the save pages read besides: both text scales, and the listing's columns (in units the
// front end's screen scale makes pixels).
void add_save_page_values(Values& v) {
    for (const PageText& text : save_page_texts) {
        v.text(text.address, text.text, "save pages func_8001731C/func_80018748: a line");
    }
    v.add(0x80096A40, float_bytes(1.0f), "save pages func_8001731C: the text's scale, both ways");
    const std::vector<uint8_t> columns =
        words_bytes({std::bit_cast<uint32_t>(24.0f), std::bit_cast<uint32_t>(24.0f), std::bit_cast<uint32_t>(80.0f),
                     std::bit_cast<uint32_t>(24.0f), std::bit_cast<uint32_t>(240.0f)});
    v.add(0x80096BD4, columns,
          "save page listing func_80018748: the x of the heading, of the free line and its number, of a row's name "
          "and of its size");
}

void add_file_paths(Values& v) {
    uint32_t fonts = v.place_text("rom:fonts/main.fnt", "text initialisation func_8005E140: the font file's path");
    v.word(0x800AF8D0, fonts, "text initialisation func_8005E140: font set 0's path");
    v.word(0x800AF8D4, fonts, "text initialisation func_8005E140: font set 1's path");
    v.text(0x8009A360, "rom:gfx/buttons.pkd", "text initialisation func_8005E140: the button-sprite file's path");
}

// Page records: enter, draw, first update, second update.
struct PageRecord {
    uint32_t page;
    uint32_t routines[4];
};
constexpr uint32_t empty_routine = 0x80037828;
constexpr PageRecord page_records[] = {
    {0, {empty_routine, 0x800376BC, empty_routine, empty_routine}},     // three lines: a PAL console
    {1, {empty_routine, 0x80037760, empty_routine, empty_routine}},     // four lines: no controller
    {2, {0x80037838, 0x80037874, 0x80037B2C, empty_routine}},           // intro picture
    {3, {0x80037BCC, 0x80037C00, 0x80037D9C, empty_routine}},           // notices
    {4, {0x80038478, 0x800384B4, 0x800387CC, 0x80038838}},              // title
    {5, {0x80038D70, 0x80039AE8, 0x8003A6B8, empty_routine}},           // main menu
    {6, {0x80037E5C, 0x80037EA0, 0x80038398, 0x80038420}},              // credits
    {7, {empty_routine, empty_routine, empty_routine, empty_routine}},  // controller paks: the save flow runs it
};

constexpr PageText page_texts[] = {
    {0x80098304, "Korvel: Dunmere"},
    {0x8009831C, "project test data"},
    {0x80098334, "for 50 Hz consoles"},
    {0x80098350, "Connect a"},
    {0x80098360, "controller"},
    {0x80098370, "to port 1"},
    {0x80098388, "to play"},
    {0x800A763C, "Made by the project"},
    {0x800A7658, "No game data here"},
    {0x800A7670, "Test image only"},
    {0x800A7688, "The cartridge image is"},
    {0x800A76B8, "synthetic:"},
    {0x800A76D8, "its pictures, texts"},
    {0x800A7704, "and sounds are made"},
    {0x800A772C, "by the project and"},
    {0x800A7758, "are not the game's."},
    {0x8009885C, "Options unlocked"},
    {0x80098870, "Press START"},
};

void add_front_end_values(Values& v) {
    std::vector<uint32_t> table(12, 0);
    for (const PageRecord& record : page_records) {
        table[record.page] =
            v.place(words_bytes({record.routines[0], record.routines[1], record.routines[2], record.routines[3]}),
                    "page machine func_800364F8/func_800365D4: a page's four routines");
    }
    v.add(0x800A7370, words_bytes(table), "page machine: the page records of pages 0..11 (0: not described)");
    v.add(0x80095A4C, float_bytes(1.0f),
          "front-end state func_80000928: the whole screen's scale (the save pages' listing columns)");
    v.text(0x800981E4, "rom:gfx/front.pkd", "front-end start func_800363F0: the image bundle's path");
    v.add(0x800981FC, float_bytes(1000.0f), "front-end frame func_800364F8: the frame start's float argument");
    v.add(0x80098200, float_bytes(1.0f), "image drawer func_80036820: the scale");
    v.add(0x800982FC, float_bytes(1.0f), "icon drawer func_80036970: the scale");
    v.add(0x80098300, float_bytes(1.0f), "help panel: the hint picture's scale");
    v.text(0x8009839C, "rom:gfx/intro.pkd", "intro enter func_80037838: the picture's path");
    v.add(0x800983B4, float_bytes(1.0f), "intro draw func_80037874: the picture's scale");
    v.text(0x80098844, "rom:gfx/title.pkd", "title enter func_80038478: the picture's path");
    v.add(0x80098888, float_bytes(1.0f), "title draw func_800384B4: the picture's scale");
    for (const PageText& text : page_texts) {
        v.text(text.address, text.text, "text pages, notices and title: a line");
    }
}

// A help list (a count, then the entries' addresses): one-line entries, left-aligned, each with
// the icon it names.
struct HelpLine {
    uint8_t icon;
    const char* text;
};
std::vector<uint8_t> help_list(Values& v, std::initializer_list<HelpLine> lines) {
    std::vector<uint32_t> list = {static_cast<uint32_t>(lines.size())};
    for (const HelpLine& line : lines) {
        std::vector<uint8_t> entry = {line.icon, 0, 0, 1};
        std::vector<uint8_t> text = word_bytes(v.place_text(line.text, "help panel func_80036C3C: a help line"));
        entry.insert(entry.end(), text.begin(), text.end());
        list.push_back(v.place(entry, "help panel func_80036C3C: an entry (+0, +1 icons, +2 layout, +3 lines)"));
    }
    return words_bytes(list);
}

// The main menu's labels and values, each where its draw routine reads it.
constexpr PageText main_menu_texts[] = {
    {0x80098198, "Normal"},      {0x80098204, "Type a code"}, {0x80098B8C, "Players"},  {0x80098B94, "No player"},
    {0x80098BA0, "Game: "},      {0x80098BAC, "Enter code"},  {0x80098BB8, "Options"},  {0x80098BC0, "Extras"},
    {0x80098BC8, "Load game"},   {0x80098BD4, "Press START"}, {0x80098BEC, "Effects "}, {0x80098BF8, "Music "},
    {0x80098C08, "Difficulty "}, {0x80098C18, "Easy"},        {0x80098C20, "Hard"},     {0x80098C28, "Hints "},
    {0x80098C38, "Screen "},     {0x80098C44, "Wide"},        {0x80098C50, "Full"},     {0x80098C58, "Credits"},
};

// A table of words, each the address of a text the project places.
std::vector<uint8_t> text_table(Values& v, std::initializer_list<const char*> texts, const std::string& reader) {
    std::vector<uint32_t> words;
    for (const char* text : texts) {
        words.push_back(v.place_text(text, reader));
    }
    return words_bytes(words);
}

// What the main menu reads: its bundles' paths, the rows' heights, the texts and the tables of
// texts its values name, its help lists, the third option's map and switch, and the number of
// players it starts with.
void add_main_menu_values(Values& v) {
    v.text(0x80098B58, "rom:gfx/menu.pkd", "main menu enter func_80038D70: the menu bundle's path");
    v.text(0x80098B74, "rom:gfx/code.pkd", "main menu enter func_80038D70: the code bundle's path");
    for (const PageText& text : main_menu_texts) {
        v.text(text.address, text.text, "main menu draw func_80038E18/func_80039384: a label or value");
    }
    v.add(0x800A725C, text_table(v, {"off", "on"}, "options draw func_80039384: a value of the third option"),
          "options draw func_80039384: the third option's values");
    v.add(0x800A7268, {0, 1}, "main menu: the third option's map (its value as the game reads it)");
    v.add(0x800A73A0, text_table(v, {"new", "chosen level"}, "main menu draw func_80038E18: a start choice"),
          "main menu draw func_80038E18: the start choices' texts");
    v.add(0x800A73A8,
          text_table(v, {"mode 1", "mode 2", "mode 3", "mode 4"}, "main menu draw func_80038E18: a multiplayer mode"),
          "main menu draw func_80038E18: the multiplayer modes' texts");
    v.add(0x800A73E8, help_list(v, {{1, "Up, down: choose a row"}, {2, "Left, right: change it"}, {3, "START: play"}}),
          "main menu draw func_80038E18: the help list");
    v.add(0x800A7438, help_list(v, {{1, "Up, down: choose a row"}, {2, "Left, right: change it"}, {4, "B: back"}}),
          "options draw func_80039384: the help list");
    v.add(0x800A7E98, words_bytes({60, 80, 100, 120, 140, 160}),
          "main menu draws func_80038E18/func_80039384: the rows' screen y");
    v.word(0x800AADAC, 1, "main menu and frame builders: the number of players (one to start with)");
    v.add(0x800AB2E1, {1}, "options update func_8003A3D8: the third option can be switched");
}

void add_text_values(Values& v) {
    v.add(0x8009A378, float_bytes(1.0f), "text initialisation func_8005E140: the initial scale");
    v.add(0x8009A380, double_bytes(320.0), "text scale func_8005E2F4: the reference screen width");
    v.add(0x8009A388, double_bytes(240.0), "text scale func_8005E2F4: the reference screen height");
    v.add(0x8009A35C, float_bytes(1.0f), "sprite drawer func_8005DED0: texels per pixel");
    v.add(0x80095B30, float_bytes(1024.0f), "tiled image func_80002920: the step factor");
    for (uint32_t row : {0x8009A448u, 0x8009A478u, 0x8009A4A8u}) {
        std::vector<uint8_t> limits;
        for (const std::vector<uint8_t>& part :
             {double_bytes(32.0), double_bytes(2147483648.0), double_bytes(32.0), double_bytes(2147483648.0),
              float_bytes(1024.0f), float_bytes(2147483648.0f), float_bytes(1024.0f), float_bytes(2147483648.0f)}) {
            limits.insert(limits.end(), part.begin(), part.end());
        }
        v.add(row, limits,
              "glyph and sprite drawers: rectangle texture-start factors and limits, step factors and limits");
    }
    v.text(0x8009A430, "%d", "clock printer func_8005E900: the seconds' format");
    v.text(0x8009A434, "%d:%02d:%s", "clock printer func_8005E900: the format with hours");
    v.text(0x8009A440, "%d:%s", "clock printer func_8005E900: the format without hours");
}

// The formatted printer's characters and constants: its flag characters and their bits, its
// length modifiers, the runs it pads with, its digits and texts, and the powers of ten that
// scale a float to its digits.
void add_print_values(Values& v) {
    const char* printer = "formatted printer func_800934C0: ";
    v.text(0x8009B7F0, " +-#0", std::string(printer) + "the flag characters");
    v.add(0x8009B7F8, words_bytes({0x01, 0x02, 0x04, 0x08, 0x10}),
          std::string(printer) + "each flag character's bit (space, plus, left, alternate, zero padding)");
    v.text(0x8009B810, "hlL", std::string(printer) + "the length modifiers");
    v.text(0x800B5720, std::string(32, ' '), std::string(printer) + "the spaces it pads with");
    v.text(0x800B5744, std::string(32, '0'), std::string(printer) + "the zeros it pads with");
    v.text(0x800B5770, "0123456789abcdef", std::string(printer) + "the lower-case digits");
    v.text(0x800B5784, "0123456789ABCDEF", std::string(printer) + "the upper-case digits");
    std::vector<uint8_t> powers;
    double power = 10.0;
    for (uint32_t i = 0; i < 9; ++i, power *= power) {
        std::vector<uint8_t> one = double_bytes(power);
        powers.insert(powers.end(), one.begin(), one.end());
    }
    v.add(0x8009B970, powers, std::string(printer) + "the powers of ten 10^(2^i) a float's digits are scaled by");
    v.text(0x8009B9B8, "NaN", std::string(printer) + "the text of not a number");
    v.text(0x8009B9BC, "Inf", std::string(printer) + "the text of an infinity");
    v.add(0x8009B9C0, double_bytes(1.0), std::string(printer) + "the unit a float's scale starts from");
    v.add(0x8009B9C8, double_bytes(1e8), std::string(printer) + "the eight digits of a chunk");
    v.text(0x8009B9D0, "0", std::string(printer) + "the zero digit");
}

void add_name_hash_weights(Values& v) {
    const NameHashTable table = name_hash_weights();
    std::vector<uint32_t> weights(table.begin(), table.end());
    v.add(0x800B30C0, words_bytes(weights),
          "name hash func_8007AA70 (the directory lookup func_8007A97C): its 31 weights");
}

void add_graphics_microcodes(Values& v) {
    for (const MicrocodeSegment& segment : graphics_microcode_segments()) {
        v.add(segment.address, words_bytes(microcode_segment_words(segment)),
              "graphics task of func_8002ECC0: " + segment.name + " (made-up words)");
    }
}

// Sorted by address; every value inside the main data and apart from the others.
std::vector<ConsoleValue> checked(std::vector<ConsoleValue> values) {
    std::sort(values.begin(), values.end(), [](const ConsoleValue& a, const ConsoleValue& b) {
        return a.address < b.address;
    });
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ConsoleValue& value = values[i];
        uint32_t end = value.address + static_cast<uint32_t>(value.bytes.size());
        bool in_main_data = value.address >= boot_segment_address && end <= main_data_end;
        bool resident = in_resident_block(value.address) && end <= resident_block_end;
        if (!in_main_data && !resident) {
            throw std::invalid_argument("a value lies outside the main data and the resident block: " + value.reader);
        }
        if (i + 1 < values.size() && end > values[i + 1].address) {
            throw std::invalid_argument("two values overlap: " + value.reader + " and " + values[i + 1].reader);
        }
    }
    return values;
}

}  // namespace

std::vector<StartModule> game_start_modules() {
    constexpr uint32_t serial = 0x8007B6C0;
    return {{0x8007BB68, 0x8007BBAC, {}},        // timer
            {0x8007A498, 0x8007A4E8, {}},        // cartridge file directory
            {0x8007ABA8, 0x8007AC34, {}},        // ROM reader
            {0x80004180, 0x800041FC, {}},        // pak save service
            {0x80079088, 0x80079124, {serial}},  // controller input
            {0x80050448, 0x800504A0, {serial}},  // rumble service
            {serial, 0, {}}};                    // serial interface
}

// Made-up words, different for every segment (its address is the seed).
std::vector<uint32_t> microcode_segment_words(const MicrocodeSegment& segment) {
    std::vector<uint32_t> words(segment.size / 4);
    for (uint32_t i = 0; i < words.size(); ++i) {
        words[i] = (0x9E3779B9u * (i + 1)) ^ (0x85EBCA6Bu * segment.address);
    }
    return words;
}

NameHashTable name_hash_weights() {
    NameHashTable weights{};
    for (uint32_t i = 0; i < weights.size(); ++i) {
        weights[i] = 0x9E3779B1u * (i + 1) >> 7;  // distinct odd-looking weights, the project's own
    }
    return weights;
}

std::vector<MicrocodeSegment> graphics_microcode_segments() {
    // The tasks name 4,096 bytes of text and 2,048 of data; the first microcode's data runs
    // into the second's, which starts 0x420 bytes after it, as the game places them.
    return {{"the first microcode's text", 0x80070AA0, 4096},
            {"the second microcode's text", 0x80071E30, 4096},
            {"the first microcode's data", 0x800B0CD0, 0x420},
            {"the second microcode's data", 0x800B10F0, 2048}};
}

std::vector<ConsoleValue> console_values(const Description& description) {
    Values values;
    add_boot_values(values, description);
    add_start_modules(values, description);
    add_audio_values(values);
    add_music_volume_values(values);
    add_audio_manager_values(values);
    add_audio_microcode_data(values);
    add_sound_constants(values);
    add_math_values(values);
    add_table_trigonometry_values(values);
    add_pickup_values(values);
    add_rule_values(values);
    add_effect_values(values);
    add_random_values(values);
    add_object_values(values);
    add_unit_values(values);
    add_player_command_values(values, description);
    add_world_values(values);
    add_unit_movement_values(values);
    add_skeleton_values(values);
    add_unit_drawing_values(values);
    add_hud_values(values);
    add_frame_start_values(values);
    add_play_values(values);
    add_view_values(values);
    add_save_values(values, description);
    add_save_page_values(values);
    add_file_paths(values);
    add_front_end_values(values);
    add_main_menu_values(values);
    add_text_values(values);
    add_print_values(values);
    add_name_hash_weights(values);
    add_graphics_microcodes(values);
    return checked(values.take());
}

std::vector<ConsoleValue> text_values() {
    Values values;
    add_text_values(values);
    return checked(values.take());
}

std::vector<ConsoleValue> save_values(const Description& description) {
    Values values;
    add_save_values(values, description);
    return checked(values.take());
}

std::vector<ConsoleValue> music_volume_values() {
    Values values;
    add_music_volume_values(values);
    return checked(values.take());
}

std::vector<ConsoleValue> frame_start_values() {
    Values values;
    add_frame_start_values(values);
    return checked(values.take());
}

std::vector<ConsoleValue> play_values() {
    Values values;
    add_play_values(values);
    return checked(values.take());
}

PageRoutines page_routines(uint32_t page) {
    for (const PageRecord& record : page_records) {
        if (record.page == page) {
            return {record.routines[0], record.routines[1], record.routines[2], record.routines[3]};
        }
    }
    throw std::invalid_argument("the description has no record of page " + std::to_string(page));
}

uint32_t image_offset(uint32_t address) {
    if (in_resident_block(address)) {
        return resident_block_offset + (address - resident_block_address);
    }
    return boot_segment_offset + (address - boot_segment_address);
}

void place_values(std::vector<uint8_t>& image, std::span<const ConsoleValue> values) {
    for (const ConsoleValue& value : values) {
        std::copy(value.bytes.begin(), value.bytes.end(), image.begin() + image_offset(value.address));
    }
}

void plant_values(uint8_t* rdram, std::span<const ConsoleValue> values) {
    for (const ConsoleValue& value : values) {
        recomp::copy_to_console(rdram, value.address, value.bytes.data(), static_cast<uint32_t>(value.bytes.size()));
    }
}

std::vector<GameFile> game_files() {
    using enum Packing;
    return {{"data/packed.bin", data_file(), stream, 0x150003},
            {"snd/smp.raw", music_samples_file(), plain, 0x220000},
            {"snd/bank.pkd", music_sample_bank_file(1200), game_packed, 0x161000},
            {"snd/esmp.raw", effect_samples_file(), plain, 0x162000},
            {"snd/efx.pkd", effect_sample_bank_file(900), game_packed, 0x163000},
            {"snd/two.pkd", effect_bank_file(1400), game_packed, 0x164000},
            {"music/trk.pkd", track_file(title_song(), 6000, 'm'), game_packed, 0x165000},
            {"music/raw.bin", track_file(title_song(), 2500, 'r'), plain, 0x168000},
            {level_track_path, track_file(level_song(), 3000, 'l'), game_packed, 0x224000},
            {"fonts/main.fnt", font_file(font_count), plain, 0x212000},
            {"gfx/buttons.pkd", sprite_file(), game_packed, 0x172000},
            {"gfx/front.pkd", front_end_bundle(), game_packed, 0x174000},
            {"gfx/intro.pkd", picture_bundle(0x20), game_packed, 0x180000},
            {"gfx/title.pkd", picture_bundle(0x60), game_packed, 0x1A0000},
            {"gfx/menu.pkd", menu_bundle(), game_packed, 0x1C0000},
            {"gfx/code.pkd", code_bundle(), game_packed, 0x1E0000},
            {unit_model_path, unit_model_file(), plain, 0x200000},
            {hud_icon_path, hud_icon_file(), plain, 0x201000},
            {scope_overlay_path, scope_overlay_file(), plain, 0x208000},
            {"data/levels.bin", build_level_file(level_file_description()).bytes, plain, default_level_file_offset}};
}

std::vector<uint8_t> stored_bytes(const GameFile& file) {
    switch (file.packing) {
        case Packing::stream:
            return pack_stream(file.content).bytes;
        case Packing::game_packed:
            return packed_game_file(file.content);
        case Packing::plain:
            break;
    }
    return file.content;
}

std::vector<StoredFile> directory_files() {
    std::vector<StoredFile> files;
    for (const GameFile& file : game_files()) {
        files.push_back({file.path, stored_bytes(file), file.offset});
    }
    return files;
}

std::vector<uint8_t> build_image(const Description& description) {
    std::vector<uint8_t> image(cartridge_size, 0);
    const uint8_t mark[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy_n(mark, 4, image.begin());
    std::string name = header_name;
    name.resize(cartridge_name_length, ' ');
    std::copy(name.begin(), name.end(), image.begin() + cartridge_name_offset);
    place_values(image, console_values(description));
    std::vector<uint8_t> overlay = build_level_overlay(level_overlay_data());
    std::copy(overlay.begin(), overlay.end(), image.begin() + level_overlay_offset);
    add_file_directory(image, directory_files());
    return image;
}

}  // namespace test_support::game_data
