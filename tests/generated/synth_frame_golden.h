#pragma once
// Command lists of whole synthesizer frames, derived by hand, as hex text: two words (w0, w1) a
// line, "#" to the end of a line a comment.
namespace synth_test {

// A 552-sample frame whose main bus is fed by the reverb effect: no sources on the auxiliary
// bus; a delay line of 400 samples at 0x80510000 (physical 0x00510000, 800 bytes) whose input
// position starts 368 bytes in; one section with input delay 8 and output delay 64 samples
// (16 and 128 bytes before the input position), feed-forward gain 0x1000, feedback 0x2000,
// output gain 0x3000, no chorus, no low-pass. The frame's output is at physical 0x00600000. The
// interleave's second word is not written: the list held 0xEE bytes.
inline constexpr const char* reverb_frame_commands = R"(
# chunk 1: input position 0x170
020004E0 000002E0   # main left and right cleared
020007C0 000002E0   # auxiliary left and right cleared; no sources
0C00DA83 07C007C0   # auxiliary left scaled in place
0C005A82 093007C0   # auxiliary right added to it
061707C0 00510170   # the mono sum saved at the input position
02000930 00000170   # auxiliary right cleared
04170000 00510160   # the input tap (0x170 - 16) into work buffer A
04170170 005100F0   # the output tap (0x170 - 128) into work buffer B
0C001000 00000170   # feed-forward: A into B
06170170 005100F0   # B saved at the output tap
0C002000 01700000   # feedback: B into A
06170000 00510160   # A saved at the input tap
06170170 005100F0   # B saved at the output tap again (no chorus)
0C003000 01700930   # B into auxiliary right
0A000930 07C00170   # auxiliary right moved to the left
0C007FFF 07C004E0   # auxiliary left into main left
0C007FFF 09300650   # auxiliary right into main right
0D000000 EEEEEEEE   # interleave
062E0000 00600000   # the chunk saved to the output

# chunk 2: input position 0x2E0, 64 bytes before the line's end: every access is split
020004E0 000002E0
020007C0 000002E0
0C00DA83 07C007C0
0C005A82 093007C0
060407C0 005102E0   # the mono sum: 0x40 bytes up to the end,
06130800 00510000   # 0x130 from the base, from auxiliary left + 0x40
02000930 00000170
04050000 005102D0   # the input tap at 0x2D0: 0x50 bytes up to the end,
04120050 00510000   # 0x120 from the base into A + 0x50
040C0170 00510260   # the output tap at 0x260: 0xC0 bytes up to the end,
040B0230 00510000   # 0xB0 from the base into B + 0xC0
0C001000 00000170
060C0170 00510260
060B0230 00510000
0C002000 01700000
06050000 005102D0
06120050 00510000
060C0170 00510260
060B0230 00510000
0C003000 01700930
0A000930 07C00170
0C007FFF 07C004E0
0C007FFF 09300650
0D000000 EEEEEEEE
062E0000 006002E0   # the output 736 bytes on

# chunk 3: input position 0x2E0 + 0x170 - 0x320 = 0x130, wrapped
020004E0 000002E0
020007C0 000002E0
0C00DA83 07C007C0
0C005A82 093007C0
061707C0 00510130
02000930 00000170
04170000 00510120
04170170 005100B0
0C001000 00000170
06170170 005100B0
0C002000 01700000
06170000 00510120
06170170 005100B0
0C003000 01700930
0A000930 07C00170
0C007FFF 07C004E0
0C007FFF 09300650
0D000000 EEEEEEEE
062E0000 006005C0   # the output 1,472 bytes on
)";

}  // namespace synth_test
