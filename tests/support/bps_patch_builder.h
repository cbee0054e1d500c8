#pragma once
// BPS patches for tests, written independently of the applier: a builder that writes one
// action at a time while it produces the target itself, a small diff encoder that finds
// SourceRead, SourceCopy, TargetCopy and TargetRead runs between two images, and a bitwise
// CRC-32 (the oracle of the applier's table-driven one). Also the fuzz target's source image and
// its encoder-made seeds. Header-only, so that the fuzz target can use it without a library.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace test_support::bps {

using Bytes = std::vector<uint8_t>;

// CRC-32 bit by bit: reflected, polynomial 0xEDB88320, initial and final XOR 0xFFFFFFFF.
inline uint32_t bitwise_crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

// Appends `value` as a BPS number (each longer encoding starts where the shorter ones end).
inline void write_number(Bytes& out, uint64_t value) {
    while (true) {
        uint8_t low = value & 0x7F;
        value >>= 7;
        if (value == 0) {
            out.push_back(static_cast<uint8_t>(0x80 | low));
            return;
        }
        out.push_back(low);
        --value;
    }
}

inline void write_signed_number(Bytes& out, int64_t value) {
    uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
    write_number(out, magnitude << 1 | (value < 0 ? 1 : 0));
}

inline void write_u32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Builds a patch for `source` action by action; target() is what applying it must give.
class PatchBuilder {
public:
    explicit PatchBuilder(Bytes source) : source_(std::move(source)) {}

    // Header fields other than the true ones, for damaged patches.
    PatchBuilder& declare_source_size(uint64_t size) {
        declared_source_size_ = size;
        return *this;
    }
    PatchBuilder& declare_target_size(uint64_t size) {
        declared_target_size_ = size;
        return *this;
    }
    PatchBuilder& metadata(std::string text) {
        metadata_ = std::move(text);
        return *this;
    }

    PatchBuilder& source_read(uint64_t length) {
        write_action(0, length);
        for (uint64_t i = 0; i < length; ++i) {
            target_.push_back(source_[target_.size()]);
        }
        return *this;
    }
    PatchBuilder& target_read(const Bytes& bytes) {
        write_action(1, bytes.size());
        actions_.insert(actions_.end(), bytes.begin(), bytes.end());
        target_.insert(target_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    PatchBuilder& source_copy(int64_t offset, uint64_t length) {
        write_action(2, length);
        write_signed_number(actions_, offset);
        source_cursor_ += offset;
        for (uint64_t i = 0; i < length; ++i) {
            target_.push_back(source_[static_cast<std::size_t>(source_cursor_++)]);
        }
        return *this;
    }
    PatchBuilder& target_copy(int64_t offset, uint64_t length) {
        write_action(3, length);
        write_signed_number(actions_, offset);
        target_cursor_ += offset;
        for (uint64_t i = 0; i < length; ++i) {
            target_.push_back(target_[static_cast<std::size_t>(target_cursor_++)]);
        }
        return *this;
    }
    // An action number with no action performed (for patches whose actions fail).
    PatchBuilder& raw_action(uint64_t number) {
        write_number(actions_, number);
        return *this;
    }

    const Bytes& target() const {
        return target_;
    }

    // The patch: header, actions and the three checksums (of the source, of target() and of
    // the patch before its last word).
    Bytes finish() const {
        Bytes patch = {'B', 'P', 'S', '1'};
        write_number(patch, declared_source_size_.value_or(source_.size()));
        write_number(patch, declared_target_size_.value_or(target_.size()));
        write_number(patch, metadata_.size());
        patch.insert(patch.end(), metadata_.begin(), metadata_.end());
        patch.insert(patch.end(), actions_.begin(), actions_.end());
        write_u32(patch, bitwise_crc32(source_));
        write_u32(patch, bitwise_crc32(target_));
        write_u32(patch, bitwise_crc32(patch));
        return patch;
    }

private:
    void write_action(uint64_t kind, uint64_t length) {
        write_number(actions_, (length - 1) << 2 | kind);
    }

    Bytes source_;
    Bytes target_;
    Bytes actions_;
    std::optional<uint64_t> declared_source_size_;
    std::optional<uint64_t> declared_target_size_;
    std::string metadata_;
    int64_t source_cursor_ = 0;
    int64_t target_cursor_ = 0;
};

// A patch turning `source` into `target`: bytes equal at the same offset become SourceRead,
// repeats of the previous byte TargetCopy, runs of 4 or more found elsewhere in the source
// SourceCopy, and anything else TargetRead.
inline Bytes encode_patch(const Bytes& source, const Bytes& target) {
    constexpr std::size_t shortest_copy = 4;
    PatchBuilder builder(source);
    int64_t source_cursor = 0;
    int64_t target_cursor = 0;
    Bytes literal;
    auto flush_literal = [&] {
        if (!literal.empty()) {
            builder.target_read(literal);
            literal.clear();
        }
    };
    std::size_t at = 0;
    auto run_length = [&](auto&& matches) {
        std::size_t length = 0;
        while (at + length < target.size() && matches(length)) {
            ++length;
        }
        return length;
    };
    while (at < target.size()) {
        std::size_t same = run_length([&](std::size_t i) {
            return at + i < source.size() && source[at + i] == target[at + i];
        });
        std::size_t repeat = at == 0 ? 0 : run_length([&](std::size_t i) {
            return target[at + i] == target[at - 1];
        });
        std::size_t best_from = 0;
        std::size_t best = 0;
        for (std::size_t from = 0; from < source.size(); ++from) {
            std::size_t length = 0;
            while (from + length < source.size() && at + length < target.size() &&
                   source[from + length] == target[at + length]) {
                ++length;
            }
            if (length > best) {
                best = length;
                best_from = from;
            }
        }
        if (same > 0 && same >= best && same >= repeat) {
            flush_literal();
            builder.source_read(same);
            at += same;
        } else if (repeat >= shortest_copy && repeat >= best) {
            flush_literal();
            int64_t from = static_cast<int64_t>(at) - 1;
            builder.target_copy(from - target_cursor, repeat);
            target_cursor = from + static_cast<int64_t>(repeat);
            at += repeat;
        } else if (best >= shortest_copy) {
            flush_literal();
            builder.source_copy(static_cast<int64_t>(best_from) - source_cursor, best);
            source_cursor = static_cast<int64_t>(best_from + best);
            at += best;
        } else {
            literal.push_back(target[at++]);
        }
    }
    flush_literal();
    return builder.finish();
}

// The fuzz target's source: 64 bytes, counting up with a pattern so that copies are visible.
inline Bytes fuzz_source() {
    Bytes source(64);
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return source;
}

// The fuzz target's seeds: encoder-made patches of fuzz_source(), named by what they change.
inline std::vector<std::pair<std::string, Bytes>> fuzz_seeds() {
    Bytes source = fuzz_source();
    Bytes edited = source;
    edited[10] = 0xEE;
    edited[11] = 0xEF;
    Bytes moved(source.begin() + 32, source.end());
    moved.insert(moved.end(), source.begin(), source.begin() + 32);
    Bytes repeated = source;
    std::fill(repeated.begin() + 20, repeated.begin() + 40, uint8_t{0x55});
    Bytes longer = source;
    longer.insert(longer.end(), source.begin(), source.begin() + 16);
    return {
        {"edited", encode_patch(source, edited)},
        {"longer", encode_patch(source, longer)},
        {"moved", encode_patch(source, moved)},
        {"repeated", encode_patch(source, repeated)},
        {"same", encode_patch(source, source)},
        {"shorter", encode_patch(source, Bytes(source.begin(), source.begin() + 40))},
    };
}

}  // namespace test_support::bps
