/*
 * Builds sample bank, effect bank and song images as byte arrays, with words and halfwords stored
 * high byte first. Each builder starts an ImageWriter with a zeroed header, appends the data, and
 * patches the offsets into the header and tables once they are known. These offsets count from the
 * start of the image, and 0 stands for an absent part. The builders also return the offsets beside
 * the bytes, so that tests can find the parts, and place() copies a finished image into console
 * memory.
 */
#include "support/sound_image_builder.h"

#include <cstddef>

#include "recomp/memory.h"

namespace test_support::sound_images {
namespace {

// An image grown at its end, with words patched in place once their targets are known.
class ImageWriter {
public:
    // The header occupies the front from the start, so with the nonzero header sizes used here no
    // appended part can have offset 0, which leaves 0 free to mean none.
    explicit ImageWriter(uint32_t header_size) : bytes_(header_size, 0) {}

    uint32_t size() const {
        return static_cast<uint32_t>(bytes_.size());
    }
    void align(uint32_t alignment) {
        while (bytes_.size() % alignment != 0) {
            bytes_.push_back(0);
        }
    }
    // Appends the bytes at a 4-byte boundary; their offset.
    uint32_t append(const Bytes& data) {
        // Padding comes before the offset is read, so the returned offset is that of the data and
        // not of the padding. At size 0x32, two zero bytes are added and the data starts at 0x34.
        align(4);
        uint32_t at = size();
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return at;
    }
    uint32_t append_words(const std::vector<uint32_t>& words) {
        align(4);
        uint32_t at = size();
        for (uint32_t word : words) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                bytes_.push_back(static_cast<uint8_t>(word >> shift));
            }
        }
        return at;
    }
    uint32_t append_halfwords(const std::vector<uint16_t>& halfwords) {
        align(4);
        uint32_t at = size();
        for (uint16_t half : halfwords) {
            bytes_.push_back(static_cast<uint8_t>(half >> 8));
            bytes_.push_back(static_cast<uint8_t>(half));
        }
        return at;
    }
    // Room for `count` bytes; their offset.
    uint32_t reserve(uint32_t count) {
        align(4);
        uint32_t at = size();
        bytes_.resize(bytes_.size() + count, 0);
        return at;
    }
    // Overwrites four bytes that must already exist, in the header or in reserved room; it does
    // not grow the image. Positions are offsets because growth may move the vector's storage,
    // which would invalidate pointers.
    void put_word(uint32_t at, uint32_t word) {
        for (uint32_t k = 0; k < 4; ++k) {
            bytes_[at + k] = static_cast<uint8_t>(word >> (24 - 8 * k));
        }
    }
    void put_byte(uint32_t at, uint8_t value) {
        bytes_[at] = value;
    }
    // Moves the bytes out, so this is the last call on a writer.
    Bytes take() {
        return std::move(bytes_);
    }

private:
    Bytes bytes_;
};

// The sample bank's words read by the player.
constexpr uint32_t bank_header_size = 0x30;
constexpr uint32_t bank_wave_count = 0x20;
constexpr uint32_t bank_base_notes = 0x24;
constexpr uint32_t bank_tunings = 0x28;
constexpr uint32_t bank_wave_table = 0x2C;
constexpr uint32_t wave_record_size = 0x14;

constexpr uint32_t effect_header_size = 0x18;
constexpr uint32_t effect_entry_size = 8;

constexpr uint32_t song_header_size = 0x2C;

// A table of one word per item: the offset `offset_of(i)` returns, 0 for none.
template <typename OffsetOf>
uint32_t append_table(ImageWriter& image, std::size_t count, OffsetOf offset_of) {
    // Collects the offsets first and appends the table in one go; the items themselves must
    // therefore be in the image before this is called.
    std::vector<uint32_t> words;
    for (std::size_t i = 0; i < count; ++i) {
        words.push_back(offset_of(i));
    }
    return image.append_words(words);
}

}  // namespace

// With two entries, the base notes start at 0x30, the tunings at 0x34 after padding, the wave
// table at 0x3C and the first wave record at 0x44.
SampleBankImage build_sample_bank(const SampleBankContents& contents) {
    ImageWriter image(bank_header_size);
    SampleBankImage out;
    auto entries = static_cast<uint32_t>(contents.entries.size());
    image.put_word(bank_wave_count, entries);
    Bytes base_notes;
    for (const SampleEntry& entry : contents.entries) {
        base_notes.push_back(entry.base_note);
    }
    out.base_notes = image.append(base_notes);
    out.tunings = image.reserve(4 * entries);
    for (uint32_t i = 0; i < entries; ++i) {
        // A tuning takes four bytes per entry, of which only the first is set; a value of -3 is
        // stored as 0xFD.
        image.put_byte(out.tunings + 4 * i, static_cast<uint8_t>(contents.entries[i].fine_tune));
    }
    // The table is only reserved here, since the record offsets it holds are not known until the
    // waves are written.
    out.wave_table = image.reserve(4 * entries);
    for (const WaveContents& wave : contents.waves) {
        // The record is reserved before its codebook and loop are appended, so they land behind it
        // and their offsets are patched in afterwards.
        uint32_t record = image.reserve(wave_record_size);
        out.wave_records.push_back(record);
        image.put_word(record + 0x00, wave.data);
        image.put_word(record + 0x04, wave.length);
        image.put_byte(record + 0x08, wave.type);
        // A wave without a codebook still adds a 0 to the list, which keeps codebooks, and
        // likewise loops, indexed by wave number.
        out.codebooks.push_back(wave.codebook.empty() ? 0 : image.append_words(wave.codebook));
        image.put_word(record + 0x10, out.codebooks.back());
        out.loops.push_back(wave.loop ? image.append_words(*wave.loop) : 0);
        image.put_word(record + 0x0C, out.loops.back());
    }
    for (uint32_t i = 0; i < entries; ++i) {
        // Entries name waves by index, so several entries may share one record. An index past the
        // last wave makes at() throw std::out_of_range.
        image.put_word(out.wave_table + 4 * i, out.wave_records.at(contents.entries[i].wave));
    }
    image.put_word(bank_base_notes, out.base_notes);
    image.put_word(bank_tunings, out.tunings);
    image.put_word(bank_wave_table, out.wave_table);
    out.bytes = image.take();
    return out;
}

EffectBankImage build_effect_bank(const EffectBankContents& contents) {
    auto count = static_cast<uint32_t>(contents.effects.size());
    // The number of effects is known up front, so the entry table is reserved together with the
    // header: entry 2 sits at 0x18 + 2 * 8 = 0x28.
    ImageWriter image(effect_header_size + effect_entry_size * count);
    EffectBankImage out;
    image.put_word(0x00, count);
    // Stored just as the caller gives it, unlike the sound map word, which is an offset computed
    // here.
    image.put_word(0x10, contents.sample_bank);
    out.sound_map = image.append_halfwords(contents.sound_map);
    image.put_word(0x14, out.sound_map);
    for (uint32_t i = 0; i < count; ++i) {
        out.sequences.push_back(image.append(contents.effects[i].sequence));
        image.put_word(effect_header_size + effect_entry_size * i, out.sequences.back());
        image.put_word(effect_header_size + effect_entry_size * i + 4,
                       static_cast<uint32_t>(contents.effects[i].priority));
    }
    out.bytes = image.take();
    return out;
}

SongImage build_song(const SongContents& contents) {
    ImageWriter image(song_header_size);
    SongImage out;
    auto count = static_cast<uint32_t>(contents.tracks.size());
    image.put_word(0x04, count);
    // An empty sequence adds no bytes and yields 0, whereas build_effect_bank gives even an empty
    // sequence an offset.
    auto sequence = [&](const Bytes& bytes) {
        return bytes.empty() ? 0 : image.append(bytes);
    };
    for (const TrackContents& track : contents.tracks) {
        out.tracks.push_back(sequence(track.main));
        out.volumes.push_back(sequence(track.volume));
        out.pitches.push_back(sequence(track.pitch));
    }
    // The three tables run parallel, one word per track, so index i means the same track in each,
    // with 0 where that track has no such sequence.
    out.track_table = append_table(image, count, [&](std::size_t i) {
        return out.tracks[i];
    });
    out.volume_table = append_table(image, count, [&](std::size_t i) {
        return out.volumes[i];
    });
    out.pitch_table = append_table(image, count, [&](std::size_t i) {
        return out.pitches[i];
    });
    if (!contents.envelopes.empty()) {
        // The envelopes are joined without padding between them; only the start of the whole block
        // is aligned.
        Bytes envelopes;
        for (const auto& envelope : contents.envelopes) {
            envelopes.insert(envelopes.end(), envelope.begin(), envelope.end());
        }
        out.envelopes = image.append(envelopes);
    }
    if (!contents.key_maps.empty()) {
        Bytes entries;
        for (const KeyMapEntry& entry : contents.key_maps) {
            // Each key map entry is packed into six bytes: sound number, envelope, pan, note. A
            // sound number of 0x0123 becomes 01 23, and entry 2 starts 12 bytes into the block.
            entries.insert(entries.end(),
                           {static_cast<uint8_t>(entry.sound_number >> 8), static_cast<uint8_t>(entry.sound_number),
                            static_cast<uint8_t>(entry.envelope >> 8), static_cast<uint8_t>(entry.envelope), entry.pan,
                            entry.note});
        }
        out.key_maps = image.append(entries);
    }
    out.sound_map = contents.sound_map.empty() ? 0 : image.append_halfwords(contents.sound_map);
    out.control = sequence(contents.control);
    // The header is patched last, when every offset has its final value.
    image.put_word(0x0C, out.track_table);
    image.put_word(0x10, out.volume_table);
    image.put_word(0x14, out.pitch_table);
    image.put_word(0x18, out.envelopes);
    image.put_word(0x1C, out.key_maps);
    image.put_word(0x20, out.sound_map);
    image.put_word(0x24, out.control);
    out.bytes = image.take();
    return out;
}

// The bytes are copied unchanged, so the offsets inside remain relative to the image start and are
// not turned into console addresses.
void place(uint8_t* rdram, uint32_t address, const Bytes& bytes) {
    recomp::copy_to_console(rdram, address, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace test_support::sound_images
