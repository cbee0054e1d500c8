// The BPS applier against patches written by the tests' own builder and encoder: the number
// readers, the table-driven CRC-32 against a bitwise one, applied patches and their results,
// and refused patches, which must leave the output as it was. The fuzz target's seeds are the
// encoder's patches and are replayed here with their damaged forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/fuzz_seeds.h"
#include "recomp/mods/bps_patch.h"
#include "support/bps_patch_builder.h"

// The fuzz target's entry point, declared at global scope so that the replay test below can call
// it directly without a fuzzing engine.
int fuzz_bps_patch(const uint8_t* data, std::size_t size);

namespace bps_patch_test {

namespace {

using recomp::mods::apply_bps_patch;
using recomp::mods::BpsPatchResult;
using test_support::bps::Bytes;
using test_support::bps::PatchBuilder;

// What the output holds before each patch is applied. It isn't empty, so a refusal that cleared
// the output would show as well as one that wrote to it.
const Bytes output_before = {0xDE, 0xAD};

// Makes a repeatable pattern in which byte i is i * step + 1, cut to eight bits: step 3 gives 1,
// 4, 7. An odd step doesn't repeat a value within 256 bytes.
Bytes numbered_bytes(std::size_t count, uint8_t step) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(i * step + 1);
    }
    return bytes;
}

// Applies `patch` to `source`; the output starts as output_before.
BpsPatchResult apply(const Bytes& source, const Bytes& patch, Bytes& output) {
    output = output_before;
    return apply_bps_patch(source, patch, output);
}

TEST(BpsNumbers, DecodeWithEachLengthStartingWhereTheShorterOnesEnd) {
    struct Case {
        Bytes bytes;
        uint64_t value;
    };
    // The high bit marks a number's last byte, and each byte before it adds the next power of 128
    // as well as its own seven bits. {0x7F, 0xFF} is 127 + 128 + 127 * 128 = 16511, so the
    // three-byte numbers start at 16512 and no value has two spellings.
    const Case cases[] = {
        {{0x80}, 0},         {{0x81}, 1},           {{0x00, 0x80}, 128},
        {{0x7F, 0x80}, 255}, {{0x7F, 0xFF}, 16511}, {{0x00, 0x00, 0x80}, 16512},
    };
    for (const Case& c : cases) {
        Bytes bytes = c.bytes;
        bytes.push_back(0x42);  // a byte after the number stays unread
        std::size_t position = 0;
        // Starts at a value no case expects, so a reader that reports success without storing
        // anything fails.
        uint64_t value = 7;
        ASSERT_TRUE(recomp::mods::read_bps_number(bytes, position, value)) << c.value;
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(position, c.bytes.size());
    }
}

TEST(BpsNumbers, ReadBackWhatTheEncoderWritesUpToTheLargestValue) {
    // 127 is the last value that fits one byte and 128 the first that needs two. The largest
    // values check that nothing overflows on the way to 64 bits.
    for (uint64_t value : {uint64_t{0}, uint64_t{127}, uint64_t{128}, uint64_t{1} << 35, uint64_t{1} << 63,
                           ~uint64_t{0} - 1, ~uint64_t{0}}) {
        // The byte in front and the start at position 1 show that reading begins at the given
        // position and not at the front of the range.
        Bytes bytes = {0x11};
        test_support::bps::write_number(bytes, value);
        std::size_t position = 1;
        uint64_t read = 0;
        ASSERT_TRUE(recomp::mods::read_bps_number(bytes, position, read)) << value;
        EXPECT_EQ(read, value);
        EXPECT_EQ(position, bytes.size());
    }
}

TEST(BpsNumbers, RefuseNumbersThatEndWithTheRangeOrPassSixtyFourBits) {
    // In {0x00, 0x7F} neither byte has its high bit set, so the number is still unfinished when
    // the range ends.
    const Bytes cases[] = {
        {},
        {0x00, 0x7F},
        Bytes(11, 0x00),  // no last byte at all
        [] {
            Bytes b(11, 0x00);
            b.push_back(0x80);
            return b;
        }(),  // 11 continuation bytes
        [] {
            Bytes b(9, 0x7F);
            b.push_back(0x82);
            return b;
        }(),  // one past the largest value
    };
    // A refused read must change neither the position nor the value, so a caller can still rely on
    // both after a failure.
    for (const Bytes& bytes : cases) {
        std::size_t position = 0;
        uint64_t value = 99;
        EXPECT_FALSE(recomp::mods::read_bps_number(bytes, position, value)) << bytes.size();
        EXPECT_EQ(position, 0u);
        EXPECT_EQ(value, 99u);
    }
}

TEST(BpsNumbers, SignedOffsetsKeepTheSignInBitZero) {
    struct Case {
        int64_t value;
        uint8_t byte;
    };
    // The magnitude is shifted left by one and the sign goes into bit 0: -5 becomes 5 * 2 + 1 =
    // 0x0B, and the end mark makes it 0x8B. 63 becomes 0x7E and is the largest positive offset
    // that fits one byte.
    for (const Case& c : {Case{0, 0x80}, Case{1, 0x82}, Case{-1, 0x83}, Case{-5, 0x8B}, Case{63, 0xFE}}) {
        Bytes bytes = {c.byte};
        std::size_t position = 0;
        int64_t value = 99;
        ASSERT_TRUE(recomp::mods::read_bps_signed_number(bytes, position, value));
        EXPECT_EQ(value, c.value);
        Bytes written;
        test_support::bps::write_signed_number(written, c.value);
        EXPECT_EQ(written, bytes);
    }
    std::size_t position = 0;
    int64_t value = 0;
    // 0x02 lacks the end mark, so the signed reader must pass on the failure of the number beneath
    // it.
    EXPECT_FALSE(recomp::mods::read_bps_signed_number(Bytes{0x02}, position, value));
}

TEST(BpsNumbers, WordsAreLittleEndianAndNeedFourBytes) {
    Bytes bytes = {0x9A, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF};
    // Starting at position 1 takes 78 56 34 12 and shows that a word needs no alignment.
    std::size_t position = 1;
    uint32_t value = 0;
    ASSERT_TRUE(recomp::mods::read_bps_u32(bytes, position, value));
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(position, 5u);
    // Two bytes are left, too few for a word, so the read fails and the position stays where the
    // first read put it.
    EXPECT_FALSE(recomp::mods::read_bps_u32(bytes, position, value));
    EXPECT_EQ(position, 5u);
}

TEST(BpsCrc32, TableMatchesTheBitwiseChecksum) {
    const std::string check = "123456789";
    Bytes check_bytes(check.begin(), check.end());
    EXPECT_EQ(recomp::mods::bps_crc32(check_bytes), 0xCBF43926u);  // the checksum's published check value
    // The checksum of no bytes is 0, because the inversion at the start and the one at the end
    // cancel out.
    EXPECT_EQ(recomp::mods::bps_crc32({}), 0u);
    // The sizes lie on both sides of 256 and include a long odd one. At 256 bytes each of these
    // odd steps yields every byte value once.
    for (std::size_t size : {1u, 2u, 255u, 256u, 4099u}) {
        for (uint8_t step : {uint8_t{1}, uint8_t{0x35}, uint8_t{0xFF}}) {
            Bytes bytes = numbered_bytes(size, step);
            EXPECT_EQ(recomp::mods::bps_crc32(bytes), test_support::bps::bitwise_crc32(bytes))
                << size << " " << int(step);
        }
    }
}

TEST(BpsApply, EncoderMadePatchesGiveTheirTargetsAndItsChecksum) {
    Bytes source = numbered_bytes(300, 3);
    std::vector<Bytes> targets;
    // The targets are an unchanged copy, the reversed source, the source without its first 100
    // bytes, a splice and an empty result, so matches are found in place, moved or not at all.
    targets.push_back(source);
    targets.push_back(Bytes(source.rbegin(), source.rend()));
    targets.push_back(Bytes(source.begin() + 100, source.end()));
    // Joins the source's last 100 bytes, a run of 50 equal bytes and the source's first 120 bytes:
    // 270 bytes with their parts out of source order.
    Bytes spliced(source.begin() + 200, source.end());
    spliced.insert(spliced.end(), 50, uint8_t{0x77});
    spliced.insert(spliced.end(), source.begin(), source.begin() + 120);
    targets.push_back(spliced);
    targets.push_back({});
    // The fuzz seeds were made for their own source, so they are applied to that one and not to
    // the source above.
    for (auto& [name, patch] : test_support::bps::fuzz_seeds()) {
        Bytes output;
        EXPECT_EQ(apply(test_support::bps::fuzz_source(), patch, output), BpsPatchResult::applied) << name;
    }
    for (const Bytes& target : targets) {
        Bytes patch = test_support::bps::encode_patch(source, target);
        Bytes output;
        ASSERT_EQ(apply(source, patch, output), BpsPatchResult::applied) << target.size();
        EXPECT_EQ(output, target);
        // A patch ends in three four-byte checksums, of the source, the target and the patch
        // itself, so the target's starts eight bytes before the end.
        std::size_t position = patch.size() - 8;
        uint32_t target_crc = 0;
        ASSERT_TRUE(recomp::mods::read_bps_u32(patch, position, target_crc));
        EXPECT_EQ(recomp::mods::bps_crc32(output), target_crc);
    }
}

TEST(BpsApply, EachActionKindBuildsItsPartOfTheResult) {
    Bytes source = numbered_bytes(32, 5);
    PatchBuilder builder(source);
    // Source copies and target copies each keep a cursor that the signed offset moves and the copy
    // then advances. The first target copy starts at 5 and ends at 9, so -9 returns to 0. The
    // first source copy ends at 23, so -13 leads to 10.
    builder.metadata("<notes/>")
        .source_read(4)
        .target_read({'x', 'y'})
        .target_copy(5, 4)    // the byte just written ('y'), four times over itself
        .source_copy(20, 3)   // source bytes 20..22
        .source_copy(-13, 2)  // back to source bytes 10..11
        .target_copy(-9, 3);  // result bytes 0..2
    // The expected bytes are put together by hand and compared with the builder's own target
    // first, so a mistake in the builder can't pass for one in the applier.
    Bytes expected(source.begin(), source.begin() + 4);
    expected.insert(expected.end(), {'x', 'y', 'y', 'y', 'y', 'y'});
    expected.insert(expected.end(), source.begin() + 20, source.begin() + 23);
    expected.insert(expected.end(), source.begin() + 10, source.begin() + 12);
    expected.insert(expected.end(), expected.begin(), expected.begin() + 3);
    ASSERT_EQ(builder.target(), expected);
    Bytes output;
    ASSERT_EQ(apply(source, builder.finish(), output), BpsPatchResult::applied);
    EXPECT_EQ(output, expected);
}

TEST(BpsApply, DeclaredTargetSizeOnlyReservesRoom) {
    Bytes source = numbered_bytes(16, 1);
    // A declared size above the real one is accepted: 16 bytes are written where 1000 were
    // declared, and the output ends up 16 bytes long.
    Bytes patch = PatchBuilder(source).source_read(16).declare_target_size(1000).finish();
    Bytes output;
    ASSERT_EQ(apply(source, patch, output), BpsPatchResult::applied);
    EXPECT_EQ(output, source);
}

TEST(BpsApply, RefusedPatchesLeaveTheOutputUnchanged) {
    const Bytes source = numbered_bytes(40, 7);
    // A sound patch with a 13-byte result, the starting point for the cases that damage one spot.
    auto valid = [&] {
        return PatchBuilder(source).source_read(10).target_read({1, 2, 3}).finish();
    };
    auto with_footer_of = [](Bytes head) {  // checksums that match the damaged patch itself
        head.insert(head.end(), 12, 0);
        return head;
    };
    // Writes the magic, the two sizes and a metadata length of zero, so whatever a case appends
    // next is read as actions.
    auto header = [&](uint64_t source_size, uint64_t target_size) {
        Bytes patch = {'B', 'P', 'S', '1'};
        test_support::bps::write_number(patch, source_size);
        test_support::bps::write_number(patch, target_size);
        test_support::bps::write_number(patch, 0);
        return patch;
    };
    // The patch is a function, so each one is built when the loop reaches its case. The source is
    // stored per case because one case applies a sound patch to other bytes.
    struct Case {
        std::string name;
        std::function<Bytes()> patch;
        Bytes source;
        BpsPatchResult result;
    };
    // Has the right length and differs in its last byte, so the sizes agree and it takes the
    // source checksum to notice. That is why the case expects malformed and not a size mismatch.
    Bytes other_source = source;
    other_source[39] ^= 1;
    const std::vector<Case> cases = {
        {"three bytes",
         [] {
             return Bytes{'B', 'P', 'S'};
         },
         source, BpsPatchResult::malformed},
        {"magic 0",
         [&] {
             Bytes p = valid();
             p[0] = 'b';
             return p;
         },
         source, BpsPatchResult::malformed},
        {"magic 3",
         [&] {
             Bytes p = valid();
             p[3] = '2';
             return p;
         },
         source, BpsPatchResult::malformed},
        {"source size",
         [&] {
             // One byte after the header leaves no room for the checksums, yet the size mismatch
             // is what gets reported: the source size is compared before the rest is judged.
             Bytes p = header(39, 10);
             p.push_back(0xFF);
             return p;
         },
         source, BpsPatchResult::source_size_mismatch},
        {"source size before damage",
         [&] {
             // The mismatch also takes precedence over an enormous declared target size.
             return with_footer_of(header(41, 0xFFFFFFFF));
         },
         source, BpsPatchResult::source_size_mismatch},
        {"no footer room",
         [&] {
             // Removes the two bytes in front of the 12-byte footer. They are the last literals of
             // the target read, which still asks for three bytes and would run into the checksums.
             Bytes p = valid();
             p.erase(p.end() - 14, p.end() - 12);
             return p;
         },
         source, BpsPatchResult::malformed},
        {"other source",
         [&] {
             return valid();
         },
         other_source, BpsPatchResult::malformed},
        {"source read past the source",
         [&] {
             // An action number holds the length minus one above two bits for the kind, and kind 0
             // is a source read. This one asks for 20 bytes from position 30 of a 40-byte source.
             return PatchBuilder(source).source_read(30).raw_action((20 - 1) << 2).finish();
         },
         source, BpsPatchResult::malformed},
        {"source copy before the source",
         [&] {
             Bytes p = header(40, 10);
             // Kind 2 is a source copy, here of four bytes. Its cursor starts at 0, so an offset
             // of -1 points before the source.
             test_support::bps::write_number(p, (4 - 1) << 2 | 2);
             test_support::bps::write_signed_number(p, -1);
             return with_footer_of(p);
         },
         source, BpsPatchResult::malformed},
        {"target copy of nothing",
         [&] {
             Bytes p = header(40, 10);
             // Kind 3 is a target copy. Nothing has been written yet, so even offset 0 has no byte
             // to copy.
             test_support::bps::write_number(p, (4 - 1) << 2 | 3);
             test_support::bps::write_signed_number(p, 0);
             return with_footer_of(p);
         },
         source, BpsPatchResult::malformed},
        {"result past the declared size",
         [&] {
             return PatchBuilder(source).source_read(20).declare_target_size(19).finish();
         },
         source, BpsPatchResult::malformed},
        {"declared size 2^60",
         [&] {
             // Must come back as a refusal. Reserving 2^60 bytes would throw instead.
             return PatchBuilder(source).source_read(4).declare_target_size(uint64_t{1} << 60).finish();
         },
         source, BpsPatchResult::malformed},
        {"declared size above the ceiling",
         [&] {
             return PatchBuilder(source)
                 .source_read(4)
                 .declare_target_size(recomp::mods::bps_max_target_size + 1)
                 .finish();
         },
         source, BpsPatchResult::malformed},
        {"target copy of 2^40 bytes",
         [&] {
             // One byte is written first so that the copy has something to repeat. A target copy
             // may overlap its own output and never runs out of input, so its length has to be
             // held against a size limit.
             Bytes p = header(40, recomp::mods::bps_max_target_size);
             test_support::bps::write_number(p, 0);  // SourceRead of one byte
             test_support::bps::write_number(p, ((uint64_t{1} << 40) - 1) << 2 | 3);
             test_support::bps::write_signed_number(p, 0);
             return with_footer_of(p);
         },
         source, BpsPatchResult::malformed},
        {"eleven continuation bytes",
         [&] {
             // The overlong number stands where an action is expected, so the reader's refusal has
             // to reach the caller as a refused patch.
             Bytes p = header(40, 10);
             p.insert(p.end(), 11, 0x00);
             p.push_back(0x80);
             return with_footer_of(p);
         },
         source, BpsPatchResult::malformed},
        {"changed target checksum",
         [&] {
             Bytes p = valid();
             // Changes the lowest byte of the target checksum. The patch checksum covers that byte
             // too, so it no longer matches either.
             p[p.size() - 8] ^= 1;
             return p;
         },
         source, BpsPatchResult::malformed},
        {"changed patch checksum",
         [&] {
             Bytes p = valid();
             // The last byte belongs to the patch's own checksum, which doesn't cover itself, so
             // the rest of the patch is still sound.
             p.back() ^= 1;
             return p;
         },
         source, BpsPatchResult::malformed},
    };
    for (const Case& c : cases) {
        Bytes output;
        BpsPatchResult result = apply(c.source, c.patch(), output);
        EXPECT_EQ(result, c.result) << c.name;
        // If a case is wrongly applied, the check above has already reported it, and comparing the
        // output would add a second failure for the same cause.
        if (result != BpsPatchResult::applied) {
            EXPECT_EQ(output, output_before) << c.name;
        }
    }
}

TEST(BpsApply, MetadataReachingTheEndOfThePatchIsRefused) {
    Bytes source = numbered_bytes(8, 1);
    Bytes patch = {'B', 'P', 'S', '1'};
    test_support::bps::write_number(patch, 8);
    test_support::bps::write_number(patch, 8);
    // Declares 20 bytes of metadata. With 19 present the length passes the end, and with 20 it
    // meets the end and leaves no room for checksums.
    test_support::bps::write_number(patch, 20);
    patch.insert(patch.end(), 19, 'm');
    Bytes output;
    EXPECT_EQ(apply(source, patch, output), BpsPatchResult::malformed);
    patch.push_back('m');  // exactly at the end
    EXPECT_EQ(apply(source, patch, output), BpsPatchResult::malformed);
    EXPECT_EQ(output, output_before);
}

TEST(BpsApply, AnyChangedByteBeforeTheLastWordFails) {
    Bytes source = numbered_bytes(64, 9);
    Bytes target = source;
    // One changed byte and eight added ones give the encoder differences to write, so the patch is
    // more than a single copy.
    target[5] = 0;
    target.insert(target.end(), 8, uint8_t{0x31});
    Bytes patch = test_support::bps::encode_patch(source, target);
    Bytes applied;
    ASSERT_EQ(apply(source, patch, applied), BpsPatchResult::applied);
    std::size_t source_size_end = 4;
    uint64_t ignored = 0;
    // Finds where the source size number ends, since the loop treats its bytes differently. The
    // size 64 takes one byte, so here that is position 4 alone.
    ASSERT_TRUE(recomp::mods::read_bps_number(patch, source_size_end, ignored));
    // Stops before the last four bytes, which are the patch's own checksum.
    for (std::size_t at = 0; at + 4 < patch.size(); ++at) {
        // The high bit is the end mark in a number's bytes, so flipping it can change where the
        // number ends and shift everything read after it. The low bit changes a value in place.
        for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
            Bytes changed = patch;
            changed[at] ^= flip;
            Bytes output;
            BpsPatchResult result = apply(source, changed, output);
            // A changed source size names another image's length, which is reported as such.
            if (at >= 4 && at < source_size_end) {
                EXPECT_NE(result, BpsPatchResult::applied) << at;
            } else {
                EXPECT_EQ(result, BpsPatchResult::malformed) << at;
            }
            EXPECT_EQ(output, output_before) << at;
        }
    }
}

TEST(BpsPatchFuzzReplay, SeedsAreTheEncodersPatchesAndDamagedFormsPass) {
    std::vector<fuzz_support::Input> seeds = fuzz_support::seed_inputs("bps_patch");
    std::vector<std::pair<std::string, Bytes>> made = test_support::bps::fuzz_seeds();
    // Both lists are walked with one index, so the test must stop here if their lengths differ.
    ASSERT_EQ(seeds.size(), made.size());
    for (std::size_t i = 0; i < seeds.size(); ++i) {  // both in name order
        EXPECT_EQ(seeds[i], made[i].second) << made[i].first << ": rewrite with make_bps_patch_fuzz_seeds";
        // Damaged seeds may be refused or applied. What is checked is that the target handles each
        // of them and returns 0.
        for (const fuzz_support::Input& damaged : fuzz_support::with_damaged_forms(seeds[i], 1)) {
            EXPECT_EQ(fuzz_bps_patch(damaged.data(), damaged.size()), 0);
        }
    }
}

}  // namespace

}  // namespace bps_patch_test
