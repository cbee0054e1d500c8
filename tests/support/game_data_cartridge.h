#pragma once
// The game-data cartridge of the project: an 8 MiB big-endian image whose every byte the project
// chooses, for running the game's own boot, start-up and front end without anyone's cartridge.
// It holds the console's header, the data words those routines read by address (in the boot
// segment, where the game start's DMA puts them), the file directory with its name-hash weights
// and its files (sound banks and tracks, fonts, the button sprites, the front-end pictures, a
// packed data file and the level file) and the level-data overlay. Code bytes and every byte
// the description does not name are 0. No byte comes from the game: names, texts, sounds and
// pictures are the project's own.
//
// The same description feeds the tests that plant these values straight into console memory,
// so a test and the image never disagree on what the game reads.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/cartridge_files.h"

namespace test_support::game_data {

inline constexpr const char* header_name = "Korvel Tamsk";

// Bytes at a console address, big-endian as the console sees them, with what reads them.
struct ConsoleValue {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    std::string reader;  // the routine and the field it fills
};

// A record of the start-up module list (walked by func_80078D68 and func_80078E20).
struct StartModule {
    uint32_t registration = 0;           // +0x00, also the module's identity
    uint32_t initialisation = 0;         // +0x04, 0 for none
    std::vector<uint32_t> dependencies;  // identities that must come first
};

// The game's own modules: the cartridge directory, the ROM reader, the pak save service, the
// timer, the serial interface, the controller input and the rumble service (the last two after
// the serial interface).
std::vector<StartModule> game_start_modules();

// The choices an image is made from; the defaults are the project's image.
struct Description {
    // Read by the memory sizing (func_800507B0): non-zero limits the game to 4 MiB.
    uint8_t limit_memory_4mb = 0;
    // The stack area the boot shares between the idle and the main thread.
    uint32_t thread_stack_lower = 0x801EC000;
    uint32_t thread_stack_upper = 0x801F8000;
    // The frame-rate word before the video set-up writes 60 or 50.
    uint32_t unset_frame_rate = 0x77;
    std::vector<StartModule> start_modules = game_start_modules();
    // Where the pak save service keeps its save block (the save descriptor's +0x20).
    uint32_t save_block = 0x801F8500;
    // The behaviour routine of the player start's unit entry: the player's routine.
    uint32_t player_routine = 0x80058C10;
};

// The image variant that fails loudly: its player's unit takes a behaviour routine at an address
// inside the player's routine where no routine starts, so the unit's first update ends the run
// at the function lookup, naming the address.
inline constexpr uint32_t address_without_routine = 0x80058C14;
inline Description missing_routine_description() {
    return {.player_routine = address_without_routine};
}

// The graphics microcodes the game's tasks name (text in the code, data in the main data):
// segments of made-up words, which no renderer knows unless told.
struct MicrocodeSegment {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
};
std::vector<MicrocodeSegment> graphics_microcode_segments();
// A segment's words as the boot leaves them in console memory (each word in host order), the
// form whose digest a renderer compares with the microcodes it knows.
std::vector<uint32_t> microcode_segment_words(const MicrocodeSegment& segment);

// The image's name-hash weights (the file directory's 31 words at 0x800B30C0).
NameHashTable name_hash_weights();

// Every value the description places in console memory, in address order; throws
// std::invalid_argument when two overlap or one lies outside the boot segment's main data.
std::vector<ConsoleValue> console_values(const Description& description = {});
// The groups of them, for tests that need only some: the text printer's constants and formats,
// the save descriptor and default button map, the music volume's factors, the frame start's
// scales and what play's set-up reads of the screen.
std::vector<ConsoleValue> text_values();
std::vector<ConsoleValue> save_values(const Description& description = {});
std::vector<ConsoleValue> music_volume_values();
std::vector<ConsoleValue> frame_start_values();
std::vector<ConsoleValue> play_values();

// The four routines of a page's record in the front end's page table: enter, draw, first and
// second update. Throws std::invalid_argument for a page the table does not describe.
struct PageRoutines {
    uint32_t enter = 0;
    uint32_t draw = 0;
    uint32_t first_update = 0;
    uint32_t second_update = 0;
};
PageRoutines page_routines(uint32_t page);

// The image offset that the boot segment's DMA brings to `address`.
uint32_t image_offset(uint32_t address);
// Writes the values into a big-endian image at their image offsets.
void place_values(std::vector<uint8_t>& image, std::span<const ConsoleValue> values);
// Writes the values into console memory, for tests that run routines without the boot.
void plant_values(uint8_t* rdram, std::span<const ConsoleValue> values);

// How a file of the directory is stored.
enum class Packing {
    plain,
    stream,       // packed, its size word big-endian, as the decoder func_80019D40 takes it
    game_packed,  // packed, its size word little-endian, as the packed-file loader func_80036750 reads it
};
// A file of the directory: its path, its content (unpacked), its packing and its image offset.
struct GameFile {
    std::string path;
    std::vector<uint8_t> content;
    Packing packing = Packing::plain;
    uint32_t offset = 0;
};
std::vector<GameFile> game_files();
// The bytes a file is stored as.
std::vector<uint8_t> stored_bytes(const GameFile& file);
// The files as add_file_directory takes them.
std::vector<StoredFile> directory_files();

// The whole image: zeros, the header, the values, the overlay, the directory and its files.
std::vector<uint8_t> build_image(const Description& description = {});

}  // namespace test_support::game_data
