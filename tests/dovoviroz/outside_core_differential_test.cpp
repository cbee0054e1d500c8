// The generators and the reference interpreter against a MIPS core nobody in this project wrote:
// QEMU's user-mode MIPS64 (qemu-mips64, an R4000 core, which the system's install script
// installs). The test writes a small big-endian MIPS64 program holding every random sequence
// (support/mips_sequences.h) with its starting registers and data; QEMU runs them one after
// another and writes each one's end state. The same sequences, from the same states, run in the
// interpreter, as live code and (the first of them) as compiled C text, and every register, hi,
// lo and the data the sequences store must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "c_text_functions.h"
#include "live_code_fixture.h"
#include "support/child_process.h"
#include "support/mips_assembler.h"
#include "support/mips_sequences.h"
#include "support/temporary_folder.h"

namespace outside_core_differential_test {

namespace {

using namespace test_support::mips;
using namespace test_support::mips_sequences;
using live_code::code_address;

constexpr const char* outside_core = "/usr/bin/qemu-mips64";

// Where the program lies in the outside core's memory: one segment from the file's start, its
// zero-filled end holding the data area and the end state the program writes out.
constexpr uint32_t image_address = 0x10000000;
constexpr uint32_t driver_offset = 0x100;  // after the ELF and program headers

// One sequence's record in the program: where its code is, its registers r1..r25 and f0..f31,
// and the bytes of the data area that are not zero.
constexpr uint32_t first_register = 1;
constexpr uint32_t last_register = 25;  // the sequences read and write no other, beside gp
constexpr uint32_t record_gprs = 8;
constexpr uint32_t record_fprs = record_gprs + 8 * last_register;
constexpr uint32_t record_data = record_fprs + 8 * 32;
constexpr uint32_t filled_data = doubles_offset + 8 * float_values;  // zero beyond
constexpr uint32_t record_size = record_data + filled_data;

// The end state the program writes for each sequence: r0..r31, f0..f31, the integer bytes.
constexpr uint32_t result_fprs = 8 * 32;
constexpr uint32_t result_data = result_fprs + 8 * 32;
constexpr uint32_t result_size = result_data + integer_bytes;

// The n64 system calls the program makes.
constexpr uint16_t sys_write = 5001;
constexpr uint16_t sys_exit = 5058;

uint16_t low(uint32_t address) {
    return static_cast<uint16_t>(address);
}
uint16_t high(uint32_t address) {
    return static_cast<uint16_t>(address >> 16);
}

void put_be(std::vector<uint8_t>& bytes, std::size_t at, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
    }
}
uint64_t get_be(const std::string& bytes, std::size_t at, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    }
    return value;
}

// The program that runs the records at `records` one after another until a record whose code
// address is 0: each gets the data area at `data` and its registers, is called, and its end
// state is written at `result` and out to standard output. gp, sp, fp and ra, which no sequence
// touches, hold the data area, the code address, the record and the return address.
std::vector<uint32_t> driver(uint32_t records, uint32_t data, uint32_t result) {
    constexpr uint32_t record = 30, code = 29;
    std::vector<uint32_t> w = {
        i_type(op_lui, 0, record, high(records)),
        i_type(op_ori, record, record, low(records)),
        i_type(op_lui, 0, gp, high(data)),
        i_type(op_ori, gp, gp, low(data)),
    };
    // Copies `bytes` from the address in r1 to the one in r2, a doubleword at a time.
    auto copy = [&](uint16_t bytes) {
        w.push_back(i_type(op_daddiu, 1, 3, bytes));
        w.push_back(i_type(op_ld, 1, 4, 0));
        w.push_back(i_type(op_sd, 2, 4, 0));
        w.push_back(i_type(op_daddiu, 1, 1, 8));
        w.push_back(i_type(op_bne, 1, 3, static_cast<uint16_t>(-4)));
        w.push_back(i_type(op_daddiu, 2, 2, 8));
    };
    const std::size_t loop = w.size();
    w.push_back(i_type(op_ld, record, code, 0));
    const std::size_t to_done = w.size();
    w.push_back(0);  // beq code, zero, done
    w.push_back(nop);
    w.push_back(i_type(op_daddiu, record, 1, record_data));
    w.push_back(r_type(fn_daddu, gp, zero, 2));
    copy(filled_data);
    w.push_back(cop1_move(6, zero, 31));  // ctc1: nearest rounding, no flags
    for (uint32_t f = 0; f < 32; ++f) {
        w.push_back(i_type(op_ldc1, record, f, static_cast<uint16_t>(record_fprs + 8 * f)));
    }
    for (uint32_t r = first_register; r <= last_register; ++r) {
        w.push_back(i_type(op_ld, record, r, static_cast<uint16_t>(record_gprs + 8 * (r - first_register))));
    }
    w.push_back(r_type(fn_jalr, code, 0, ra));
    w.push_back(nop);
    w.push_back(i_type(op_lui, 0, code, high(result)));
    w.push_back(i_type(op_ori, code, code, low(result)));
    for (uint32_t r = 0; r < 32; ++r) {
        w.push_back(i_type(op_sd, code, r, static_cast<uint16_t>(8 * r)));
    }
    for (uint32_t f = 0; f < 32; ++f) {
        w.push_back(i_type(op_sdc1, code, f, static_cast<uint16_t>(result_fprs + 8 * f)));
    }
    w.push_back(r_type(fn_daddu, gp, zero, 1));
    w.push_back(i_type(op_daddiu, code, 2, result_data));
    copy(integer_bytes);
    w.push_back(i_type(op_daddiu, zero, v0, sys_write));
    w.push_back(i_type(op_daddiu, zero, a0, 1));
    w.push_back(r_type(fn_daddu, code, zero, a1));
    w.push_back(i_type(op_daddiu, zero, a2, result_size));
    w.push_back(0x0000000C);  // syscall
    w.push_back(i_type(op_daddiu, zero, 3, result_size));
    w.push_back(i_type(op_bne, v0, 3, 3));  // a short write fails the run
    w.push_back(i_type(op_daddiu, record, record, record_size));
    w.push_back(i_type(op_beq, zero, zero, static_cast<uint16_t>(loop - w.size() - 1)));
    w.push_back(nop);
    w.push_back(i_type(op_daddiu, zero, a0, 3));  // exit status 3
    w.push_back(i_type(op_beq, zero, zero, 2));
    w.push_back(nop);
    w[to_done] = i_type(op_beq, code, zero, static_cast<uint16_t>(w.size() - to_done - 1));
    w.push_back(i_type(op_daddiu, zero, a0, 0));
    w.push_back(i_type(op_daddiu, zero, v0, sys_exit));
    w.push_back(0x0000000C);
    return w;
}

// A sequence and its start: the registers and the data bytes of the seed's random state.
struct Start {
    std::vector<uint32_t> words;
    uint64_t gprs[32];
    uint64_t fprs[32];
    std::vector<uint8_t> data;
};

// A static big-endian MIPS64 executable of the driver and every sequence.
class ProgramWriter {
public:
    // Room for the records of `sequences` and the one of code address 0 that ends them; the
    // code follows.
    explicit ProgramWriter(std::size_t sequences) : image_(records_ + record_size * (sequences + 1), 0) {}

    void add(const Start& start) {
        const std::size_t at = records_ + record_size * count_++;
        put_be(image_, at, image_address + image_.size(), 8);
        for (uint32_t r = first_register; r <= last_register; ++r) {
            put_be(image_, at + record_gprs + 8 * (r - first_register), start.gprs[r], 8);
        }
        for (uint32_t f = 0; f < 32; ++f) {
            put_be(image_, at + record_fprs + 8 * f, start.fprs[f], 8);
        }
        std::memcpy(&image_[at + record_data], start.data.data(), filled_data);
        append_words(start.words);
    }

    std::vector<uint8_t> finish() {
        const uint32_t data = align(image_address + static_cast<uint32_t>(image_.size()), 0x1000);
        const uint32_t result = data + data_size;
        const std::vector<uint32_t> words = driver(image_address + records_, data, result);
        for (std::size_t i = 0; i < words.size(); ++i) {
            put_be(image_, driver_offset + 4 * i, words[i], 4);
        }
        write_headers(result + result_size - image_address);
        return image_;
    }

private:
    static uint32_t align(uint32_t value, uint32_t to) {
        return (value + to - 1) / to * to;
    }

    void append_words(const std::vector<uint32_t>& words) {
        const std::size_t at = image_.size();
        image_.resize(at + 4 * words.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            put_be(image_, at + 4 * i, words[i], 4);
        }
    }

    // The ELF header and one loadable, writable, executable segment of the whole file.
    void write_headers(uint64_t memory_size) {
        const uint8_t identity[16] = {0x7F, 'E', 'L', 'F', 2 /* 64-bit */, 2 /* big-endian */, 1};
        std::memcpy(image_.data(), identity, sizeof(identity));
        put_be(image_, 16, 2, 2);                              // executable
        put_be(image_, 18, 8, 2);                              // MIPS
        put_be(image_, 20, 1, 4);                              // version
        put_be(image_, 24, image_address + driver_offset, 8);  // entry
        put_be(image_, 32, 64, 8);                             // program headers
        put_be(image_, 48, 0x20000000, 4);                     // MIPS III
        put_be(image_, 52, 64, 2);
        put_be(image_, 54, 56, 2);
        put_be(image_, 56, 1, 2);
        put_be(image_, 58, 64, 2);
        const std::size_t header = 64;
        put_be(image_, header, 1, 4);      // loadable
        put_be(image_, header + 4, 7, 4);  // read, write, execute
        put_be(image_, header + 8, 0, 8);
        put_be(image_, header + 16, image_address, 8);
        put_be(image_, header + 24, image_address, 8);
        put_be(image_, header + 32, image_.size(), 8);
        put_be(image_, header + 40, memory_size, 8);
        put_be(image_, header + 48, 0x10000, 8);
    }

    static constexpr std::size_t records_ = 0x1000;  // after the driver
    std::size_t count_ = 0;
    std::vector<uint8_t> image_;
};

// What one run ended with, in the outside core's terms.
struct EndState {
    uint64_t gprs[32];
    uint64_t fprs[32];
    std::vector<uint8_t> data;
};

class OutsideCoreTest : public live_code::LiveCodeTest {
protected:
    Start start_of(uint32_t seed) {
        randomize_state(seed);
        Start start{outside_core_sequence(seed), {}, {}, data_bytes()};
        for (uint32_t n = 0; n < 32; ++n) {
            start.gprs[n] = recomp::gpr_at(&ctx, n);
            start.fprs[n] = (&ctx.f0)[n].u64;
        }
        return start;
    }

    EndState end_state() {
        EndState end;
        for (uint32_t n = 0; n < 32; ++n) {
            end.gprs[n] = recomp::gpr_at(&ctx, n);
            end.fprs[n] = (&ctx.f0)[n].u64;
        }
        end.data = data_bytes();
        end.data.resize(integer_bytes);
        return end;
    }

    // Runs `function` (or, when null, the interpreter) from the start.
    EndState run(const Start& start, recomp_func_t* function) {
        set_data_bytes(start.data);
        recomp::reset_context(&ctx);
        set_fr_mode(ctx, true);
        for (uint32_t n = 0; n < 32; ++n) {
            if (n != 0) {
                recomp::gpr_at(&ctx, n) = start.gprs[n];
            }
            (&ctx.f0)[n].u64 = start.fprs[n];
        }
        ctx.r31 = live_code::sign_extend(test_support::MipsInterpreter::return_address);
        live_code::RoundingModeGuard nearest;
        if (function != nullptr) {
            function(rdram, &ctx);
        } else if (interpret() != test_support::MipsInterpreter::Stop::Returned) {
            ADD_FAILURE() << "interpreter: " << interpreter_error;
        }
        return end_state();
    }

    // What differs from the outside core's end state.
    static std::string differences(const EndState& got, const std::string& outside, std::size_t at) {
        std::string text;
        for (uint32_t r = first_register; r <= lo_copy_register; ++r) {
            const uint64_t expected = get_be(outside, at + 8 * r, 8);
            if (got.gprs[r] != expected) {
                text += fmt::format(" r{} {:016X} outside {:016X};", r, got.gprs[r], expected);
            }
        }
        for (uint32_t f = 0; f < 32; ++f) {
            const uint64_t expected = get_be(outside, at + result_fprs + 8 * f, 8);
            if (got.fprs[f] != expected) {
                text += fmt::format(" f{} {:016X} outside {:016X};", f, got.fprs[f], expected);
            }
        }
        for (uint32_t i = 0; i < integer_bytes; ++i) {
            const auto expected = static_cast<uint8_t>(outside[at + result_data + i]);
            if (got.data[i] != expected) {
                text += fmt::format(" byte +0x{:X} {:02X} outside {:02X};", i, got.data[i], expected);
                break;
            }
        }
        return text;
    }
};

std::string listing(const std::vector<uint32_t>& words) {
    std::string text;
    for (uint32_t word : words) {
        text += fmt::format(" {:08X}", word);
    }
    return text;
}

TEST_F(OutsideCoreTest, RandomSequencesAgreeWithQemu) {
    ASSERT_TRUE(std::filesystem::exists(outside_core))
        << outside_core << " is missing: scripts/install-deps.sh installs it";
    ProgramWriter program(outside_core_sequences);
    for (uint32_t seed = 1; seed <= outside_core_sequences; ++seed) {
        program.add(start_of(seed));
    }
    test_support::TemporaryFolder folder;
    const std::filesystem::path executable = folder.path() / "sequences";
    {
        const std::vector<uint8_t> image = program.finish();
        std::ofstream out(executable, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
    // A bound on a hung run only; the run takes a few seconds.
    const test_support::ChildOutcome outcome =
        test_support::run_executable(outside_core, {"-cpu", "R4000", executable.string()}, 600);
    ASSERT_EQ(outcome.exit_status, 0) << "signal " << outcome.signal << ": " << outcome.err;
    ASSERT_EQ(outcome.out.size(), std::size_t{result_size} * outside_core_sequences);

    unsigned failures = 0;
    for (uint32_t seed = 1; seed <= outside_core_sequences && failures < 5; ++seed) {
        const Start start = start_of(seed);
        const std::size_t at = std::size_t{result_size} * (seed - 1);
        const Zentrock::Context context = live_code::context_of({{code_address, start.words}});
        bool translated = false;
        const Zentrock::LiveGeneratorOutput live = translate(context, translated);
        ASSERT_TRUE(translated && live.good) << "sequence " << seed;
        place_code(context);
        std::string text;
        if (const std::string found = differences(run(start, nullptr), outcome.out, at); !found.empty()) {
            text += "\n  interpreter:" + found;
        }
        if (const std::string found = differences(run(start, live.functions[0]), outcome.out, at); !found.empty()) {
            text += "\n  live:" + found;
        }
        if (seed <= outside_core_text_sequences) {
            if (const std::string found = differences(run(start, c_text_sequences[seed - 1]), outcome.out, at);
                !found.empty()) {
                text += "\n  C text:" + found;
            }
        }
        if (!text.empty()) {
            ++failures;
            ADD_FAILURE() << "sequence " << seed << text << "\n  words:" << listing(start.words);
        }
    }
}

}  // namespace

}  // namespace outside_core_differential_test
