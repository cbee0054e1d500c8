// Mounting controller paks: the identity checksums, a blank pak mounted without a write, the
// probe's refusals, the restore of a damaged identity from its backup copies, the repair of
// an identity that no copy or device id saves (with the bank probe), the re-validation, the
// same-pak check and bank selection; and the host's own pak files mounted through the hooks
// the host installs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/controller_paks.h"
#include "host/input.h"
#include "osrt/message_queues.h"
#include "pak_fixture.h"
#include "support/temporary_folder.h"

namespace pak_mount_test {

namespace {

using namespace generated_test;
using test_support::PakBlock;
using test_support::PakHook;
using test_support::PakIdentity;
using Bytes = std::vector<uint8_t>;

// An identity block whose checksums fail.
PakBlock damaged(PakBlock block) {
    // The fourteen summed halfwords fill bytes 0 to 27, so byte 28 is the high byte of the stored
    // sum. Flipping one bit there breaks the check but keeps the device id, bank count, version
    // and serial bytes intact, which the rebuild test relies on when it compares them afterwards.
    block[28] ^= 0x40;
    return block;
}

TEST_F(PakTest, IdentityChecksumsAreTheSumsOfTheFourteenHalfwordsAndOfTheirComplements) {
    struct Case {
        PakIdentity identity;
        uint16_t sum;
        uint16_t complement;
    };
    PakIdentity full;
    full.head.fill(0xFF);
    full.device_id = 0xFFFF;
    full.bank_count = 0xFF;
    full.version = 0xFF;
    // In the first case the halfwords are twelve zeros, 0x0001 for the device id and 0x0100 for
    // bank count 1 with version 0, which gives 0x0101. The complements add up to -12 - 2 - 257 =
    // -271, or 0xFEF1 in 16 bits.
    const Case cases[] = {
        {PakIdentity{}, 0x0101, 0xFEF1},  // zeros but device id 1 and bank count 1
        {full, 0xFFF2, 0x0000},           // 14 × 0xFFFF wraps
    };
    for (const Case& c : cases) {
        PakBlock block = test_support::pak_identity_block(c.identity);
        recomp::copy_to_console(rdram, buffer, block.data(), 32);
        // The results go to offsets 0x40 and 0x42, clear of the 32 bytes being summed.
        EXPECT_EQ(call(func_8008F334, {buffer, buffer + 0x40, buffer + 0x42}), 0u);
        EXPECT_EQ(recomp::load_u16(rdram, buffer + 0x40), c.sum);
        EXPECT_EQ(recomp::load_u16(rdram, buffer + 0x42), c.complement);
        // A halfword and its complement add up to 0xFFFF, so the two sums together make 14 ×
        // 0xFFFF, or 0xFFF2 in 16 bits: 0xFFF2 - 0x0101 = 0xFEF1.
        EXPECT_EQ(static_cast<uint16_t>(0xFFF2 - c.sum), c.complement);
    }
}

TEST_F(PakTest, ABlankPakMountsWithoutAWriteAndFillsTheRecordFromItsIdentity) {
    // Several fields are expected to be 0 after the mount, so the record starts as 0xEE; a field
    // that the mount skipped would show up instead of passing by chance.
    recomp::fill_console(rdram, record, 0xEE, record_at::size);
    test_support::PakImage blank = pak();
    // The label is block 7, right after the identity area in blocks 1 to 6. The image was copied
    // before this change, which does not matter for the identity compared below.
    hooks.paks[0]->at(7 * 32) = 'K';  // a label

    EXPECT_EQ(mount(), 0u);

    EXPECT_TRUE(hooks.commits.empty());
    EXPECT_EQ(word(record_at::status), 0x1u);
    EXPECT_EQ(word(record_at::queue), queue);
    EXPECT_EQ(word(record_at::channel), 0u);
    EXPECT_EQ(bytes_at(record + record_at::identity, 32), block_bytes(test_support::pak_block(blank, 1)));
    EXPECT_EQ(bytes_at(record + record_at::label, 2), (Bytes{'K', 0}));
    EXPECT_EQ(word(record_at::version), 0u);
    EXPECT_EQ(word(record_at::directory_size), 16u);
    // With 32-byte blocks and 256-byte pages there are 8 blocks to a page: the page table is page
    // 1 (block 8), its backup page 2 (block 16) and the directory starts at page 3 (block 24).
    // Sixteen 32-byte entries take two pages, so data begins at page 5.
    EXPECT_EQ(word(record_at::page_table_block), 8u);
    EXPECT_EQ(word(record_at::backup_table_block), 16u);
    EXPECT_EQ(word(record_at::directory_block), 24u);
    EXPECT_EQ(word(record_at::first_data_page), 5u);
    EXPECT_EQ(byte(record_at::bank_count), 1u);
    EXPECT_EQ(byte(record_at::active_bank), 0u);
    // One bank has 128 pages; less the 5 before the first data page, 123 are free.
    EXPECT_EQ(test_support::pak_free_pages(pak()), 123u);
    expect_buffers_inside_stack_or_label();
}

TEST_F(PakTest, TheProbeRunsUnderTheAccessLockAndARefusedProbeLeavesTheRecordAlone) {
    bool lock_held_while_probing = false;
    hooks.before_each = [&](const uint8_t* memory, PakHook hook, uint32_t) {
        if (hook == PakHook::probe) {
            // The lock is a queue that holds one message while it is free, so a count of 0 means
            // that somebody has taken it.
            uint32_t free_messages = recomp::load_u32(memory, access_lock_queue + osrt::queue_record::valid_count);
            lock_held_while_probing = free_messages == 0;
        }
    };
    EXPECT_EQ(mount(), 0u);
    EXPECT_TRUE(lock_held_while_probing);
    EXPECT_EQ(recomp::load_u32(rdram, access_lock_queue + osrt::queue_record::valid_count), 1u);  // given back

    struct Case {
        uint32_t port;
        uint32_t result;
    };
    // A missing controller gives 1, a missing pak 4, and port 4, one past the last port, gives 5.
    hooks.controllers[1] = false;  // port 1: no controller; port 2: no pak
    for (Case c : {Case{1, 1}, Case{2, 4}, Case{4, 5}}) {
        // Filled again for each port, so that a stray write is blamed on the port that caused it.
        recomp::fill_console(rdram, record, 0xEE, record_at::size);
        EXPECT_EQ(mount(c.port), c.result) << c.port;
        EXPECT_EQ(bytes_at(record, record_at::size), Bytes(record_at::size, 0xEE)) << c.port;
        // The probe is the last hook called, so a refusal ends the mount before it touches a
        // block.
        EXPECT_EQ(hooks.calls.back().hook, PakHook::probe);
    }

    // Without the host's hooks no port has anything attached.
    generated::install_controller_pak_hooks({});
    EXPECT_EQ(mount(0), 1u);
    EXPECT_EQ(call(func_8008F994, {record}), 1u);
}

TEST_F(PakTest, AFailingIdentityIsRestoredFromTheFirstValidBackupInto1_3And6) {
    // Block 4 becomes the first valid backup once blocks 1 and 3 are damaged, so its content is
    // what the four copies should hold in the end.
    PakBlock valid = test_support::pak_block(pak(), 4);
    test_support::set_pak_block(pak(), 1, damaged(valid));
    test_support::set_pak_block(pak(), 3, damaged(valid));
    PakIdentity other;  // block 6: valid too, but not the first valid backup
    // The different byte tells the copies apart: if the mount took block 6 as its source, 0x77
    // would turn up in the others.
    other.head[8] = 0x77;
    test_support::set_pak_identity(pak(), 6, other);
    hooks.calls.clear();

    EXPECT_EQ(mount(), 0u);

    // Block 4 is the source and is not written; block 6 is overwritten although its own checksums
    // are valid, because the copies must agree.
    EXPECT_EQ(hooks.committed_blocks(0), (std::vector<uint32_t>{1, 3, 6}));
    for (uint32_t copy : test_support::pak_identity_blocks) {
        EXPECT_EQ(test_support::pak_block(pak(), copy), valid) << copy;
    }
    std::vector<uint32_t> identity_reads;
    for (const test_support::PakHookCall& call : hooks.calls) {
        // The limit of 6 keeps the label and table reads out of the list.
        if (call.hook == PakHook::read && call.block <= 6) {
            identity_reads.push_back(call.block);
        }
        if (call.hook == PakHook::write && call.block <= 6) {
            // The force flag is needed here: an unforced write to blocks 1 to 6 reports success
            // and changes nothing, so the restore would be lost without an error.
            EXPECT_EQ(call.force, 1u) << call.block;
        }
    }
    EXPECT_EQ(identity_reads, (std::vector<uint32_t>{1, 3, 4, 1}));  // the last: the checker's same-pak check
    EXPECT_EQ(word(record_at::status), 0x1u);
    EXPECT_EQ(test_support::pak_image_problems(pak()), std::vector<std::string>{});
}

TEST_F(PakTest, UnforcedWritesToTheIdentityAreaReportSuccessAndChangeNothing) {
    test_support::PakImage before = pak();
    // A fill that differs from the blank pak's blocks, so that a write which got through would
    // change the image compared below.
    recomp::fill_console(rdram, buffer, 0x5A, 32);
    for (uint32_t block = 1; block <= 6; ++block) {
        EXPECT_EQ(call(generated::controller_pak_hooks().write_block, {queue, 0, block, buffer, 0}), 0u) << block;
    }
    EXPECT_EQ(pak(), before);
    EXPECT_TRUE(hooks.commits.empty());
}

TEST_F(PakTest, AnIdentityWithNoValidCopyIsLeftBrokenByTheMountAndRebuiltByTheReValidation) {
    // A reference, not a copy: the checks after the rebuild read the pak's new content through it.
    test_support::PakImage& image = pak();
    for (uint32_t copy : test_support::pak_identity_blocks) {
        test_support::set_pak_block(image, copy, damaged(test_support::pak_block(image, copy)));
    }
    for (uint32_t i = 0; i < 32; ++i) {
        // Block 0 is the scratch block of the bank probe. A distinct value in each byte, 0x40 to
        // 0x5F, shows which bytes the probe puts back.
        image[i] = static_cast<uint8_t>(0x40 + i);  // block 0
    }
    PakBlock old_identity = test_support::pak_block(image, 1);

    // The mount gives up with 10 and sets the broken flag 0x4 without writing; the rebuild is left
    // to the separate call below.
    EXPECT_EQ(mount(), 10u);
    EXPECT_EQ(word(record_at::status), 0x4u);
    EXPECT_TRUE(hooks.commits.empty());

    // Moves the count off its starting value: 1000 microseconds add 46,875 to the 46,875,000 of
    // the first second.
    clock.advance(std::chrono::microseconds(1000));
    EXPECT_EQ(call(func_80091710, {record}), 0u);
    // The rebuild clears the broken flag but does not set the mounted flag 0x1.
    EXPECT_EQ(word(record_at::status), 0x0u);
    // The bank probe writes block 0 twice, then the rebuilt identity goes to its four copies in
    // ascending order.
    EXPECT_EQ(hooks.committed_blocks(0), (std::vector<uint32_t>{0, 0, 1, 3, 4, 6}));

    PakBlock scratch = test_support::pak_block(image, 0);
    // Byte 0 is left as 0x81 by the probe, while the other 31 bytes have their earlier content
    // again.
    EXPECT_EQ(scratch[0], 0x81);
    for (uint32_t i = 1; i < 32; ++i) {
        EXPECT_EQ(scratch[i], 0x40 + i) << i;
    }
    PakBlock rebuilt = test_support::pak_block(image, 1);
    EXPECT_TRUE(test_support::pak_identity_valid(rebuilt));
    EXPECT_EQ(Bytes(rebuilt.begin(), rebuilt.begin() + 4), Bytes(4, 0xFF));  // the repair mark
    uint32_t random_word = static_cast<uint32_t>(rebuilt[4] << 24 | rebuilt[5] << 16 | rebuilt[6] << 8 | rebuilt[7]);
    EXPECT_EQ(random_word, 46'875'000u + 46'875u);               // the CPU count at 1.001 s
    EXPECT_EQ(Bytes(rebuilt.begin() + 8, rebuilt.begin() + 24),  // the serial bytes
              Bytes(old_identity.begin() + 8, old_identity.begin() + 24));
    // Bit 0 of the device id marks the pak as usable; the next test clears it.
    EXPECT_EQ(rebuilt[24] << 8 | rebuilt[25], 1);  // usable
    EXPECT_EQ(rebuilt[26], 1);                     // one bank
    EXPECT_EQ(rebuilt[27], old_identity[27]);
    for (uint32_t copy : test_support::pak_identity_blocks) {
        EXPECT_EQ(test_support::pak_block(image, copy), rebuilt) << copy;
    }
    EXPECT_EQ(bytes_at(record + record_at::identity, 32), block_bytes(rebuilt));
    EXPECT_EQ(byte(record_at::bank_count), 1u);

    recomp::store_u32(rdram, record + record_at::status, 0x2);  // neither mounted nor broken
    EXPECT_EQ(call(func_80091710, {record}), 5u);
}

TEST_F(PakTest, AnUnusableDeviceIdIsRepairedAtMountAnd11WhenNoBankAnswers) {
    PakIdentity unusable;
    // Bit 0 is clear, so the pak counts as unusable although the checksums are valid. The repair
    // sets that bit and keeps the others: 0x0006 becomes 0x0007.
    unusable.device_id = 0x0006;
    unusable.version = 3;
    for (uint32_t copy : test_support::pak_identity_blocks) {
        test_support::set_pak_identity(pak(), copy, unusable);
    }
    // Unlike an identity with failing checksums, this one is repaired and mounted in the same
    // call.
    EXPECT_EQ(mount(), 0u);
    PakBlock rebuilt = test_support::pak_block(pak(), 1);
    EXPECT_EQ(rebuilt[24] << 8 | rebuilt[25], 0x0007);
    EXPECT_EQ(rebuilt[27], 3);
    EXPECT_EQ(word(record_at::version), 3u);
    EXPECT_EQ(word(record_at::status), 0x1u);

    // A pak whose scratch block does not keep what is written counts no bank: the rebuilt
    // identity stays unusable.
    for (uint32_t copy : test_support::pak_identity_blocks) {
        test_support::set_pak_identity(pak(), copy, unusable);
    }
    hooks.commits.clear();
    hooks.before_each = [&](const uint8_t*, PakHook hook, uint32_t) {
        if (hook == PakHook::read) {
            // The hook runs before the read, so what the probe wrote comes back with bit 0 of its
            // first byte flipped and the comparison fails.
            pak()[0] ^= 0x01;  // block 0 changes under every read
        }
    };
    // The identity is still rewritten, but with bit 0 of the device id clear, and the mount ends
    // with 11 and without the mounted flag.
    EXPECT_EQ(mount(), 11u);
    EXPECT_EQ(test_support::pak_block(pak(), 1)[25] & 1, 0);
    EXPECT_EQ(word(record_at::status) & 0x1, 0u);
}

TEST_F(PakTest, BankSelectionWritesTheBankToTheSelectBlockAndKeepsItOnSuccess) {
    // Bank selection works on a record that was not mounted; the test just supplies the queue.
    recomp::store_u32(rdram, record + record_at::queue, queue);
    // The low byte of the argument is the bank: 0x102 selects bank 2.
    EXPECT_EQ(call(func_80094E10, {record, 0x102}), 0u);
    // Refers to the recorded call, and its buffer lies on the stack of a routine that has
    // returned, so both must be checked before the next call.
    const test_support::PakHookCall& select = hooks.calls.back();
    // Block 0x400 is the first one past a bank's 1024 blocks. A write there selects a bank and
    // stores no data, hence the empty commit list.
    EXPECT_EQ(select.block, 0x400u);
    EXPECT_EQ(select.force, 0u);
    EXPECT_EQ(bytes_at(select.buffer, 32), Bytes(32, 0x02));
    EXPECT_EQ(byte(record_at::active_bank), 0x02u);
    EXPECT_TRUE(hooks.commits.empty());

    hooks.answer_next(PakHook::write, 4);
    // A failed write leaves the active bank at 2, so the record still matches the bank that was
    // last selected.
    EXPECT_EQ(call(func_80094E10, {record, 0}), 4u);
    EXPECT_EQ(byte(record_at::active_bank), 0x02u);
}

TEST_F(PakTest, TheSamePakCheckComparesBlock1AndTriesA2Twice) {
    ASSERT_EQ(mount(), 0u);
    EXPECT_EQ(call(func_8008F994, {record}), 0u);

    hooks.answer_next(PakHook::read, 2);
    std::size_t reads = hooks.reads_of(0, 1);
    EXPECT_EQ(call(func_8008F994, {record}), 0u);
    EXPECT_EQ(hooks.reads_of(0, 1), reads + 2);  // tried again after the 2

    // With a bank other than 0 active, the check first selects bank 0, which brings the write hook
    // into play. The 2 is retried and the 4 from the second try is returned.
    recomp::store_u8(rdram, record + record_at::active_bank, 3);
    hooks.answer_next(PakHook::write, 2);
    hooks.answer_next(PakHook::write, 4);
    EXPECT_EQ(call(func_8008F994, {record}), 4u);

    hooks.paks[0] = test_support::blank_pak_image(9);  // another pak
    // Here the 2 comes from the comparison: block 1 was read but differs from the identity in the
    // record. Bank 0 had been selected before that, as the next line shows.
    EXPECT_EQ(call(func_8008F994, {record}), 2u);
    EXPECT_EQ(byte(record_at::active_bank), 0u);
}

// The host's own pak files in a fresh saves folder, through the hooks the host installs.
class HostPakMount : public PakTest {
protected:
    void SetUp() override {
        PakTest::SetUp();
        // Kept for TearDown and for the test that compares the two sets of hooks, so it must be
        // read before the host's hooks are installed.
        stand_in_hooks = generated::controller_pak_hooks();
        generated::install_controller_pak_hooks({.read_block = host::controller_pak_read_block,
                                                 .write_block = host::controller_pak_write_block,
                                                 .probe = host::controller_pak_probe});
        host::set_input_window(nullptr);  // port 0, the keyboard, has a controller
        host::init_controller_paks(saves);
    }
    void TearDown() override {
        generated::install_controller_pak_hooks(stand_in_hooks);
        PakTest::TearDown();
    }

    std::filesystem::path pak_file() const {
        return saves / "controller-pak-1.mpk";
    }
    Bytes file_bytes() const {
        std::ifstream file(pak_file(), std::ios::binary);
        // The empty braces are the end-of-stream iterator; a file that is missing reads as no
        // bytes.
        return Bytes(std::istreambuf_iterator<char>(file), {});
    }

    generated::ControllerPakHooks stand_in_hooks;
    test_support::TemporaryFolder folder;
    // Initialised from folder, so it must stay declared after it.
    std::filesystem::path saves = folder.path() / "saves";
};

TEST_F(HostPakMount, TheHostsBlankPakMountsWithoutACommit) {
    // The capture starts after SetUp and still sees the creation message, because the host opens
    // the pak file at the first access and not in init_controller_paks.
    testing::internal::CaptureStderr();
    EXPECT_EQ(mount(), 0u);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[pak] created " + pak_file().string() + "\n");  // no "committed" line

    host::PakImage formatted = host::make_formatted_pak_image(0);
    EXPECT_EQ(file_bytes(), Bytes(formatted.begin(), formatted.end()));
    EXPECT_FALSE(std::filesystem::exists(saves / "controller-pak-1.mpk.bak"));
    EXPECT_EQ(word(record_at::status), 0x1u);
    EXPECT_EQ(word(record_at::directory_block), 24u);
    EXPECT_EQ(word(record_at::first_data_page), 5u);

    test_support::PakImage image;
    std::copy(formatted.begin(), formatted.end(), image.begin());
    EXPECT_TRUE(test_support::pak_image_problems(image).empty());
}

TEST_F(HostPakMount, AHostPakWithADamagedIdentityIsRestoredInItsFile) {
    test_support::PakImage image = test_support::blank_pak_image(7);
    test_support::set_pak_block(image, 1, damaged(test_support::pak_block(image, 1)));
    std::filesystem::create_directories(saves);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the mount opens it for the first time.
    std::ofstream(pak_file(), std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());

    testing::internal::CaptureStderr();
    EXPECT_EQ(mount(), 0u);
    testing::internal::GetCapturedStderr();

    Bytes saved = file_bytes();
    // Must stop the test on a mismatch, since a longer file would run past the fixed-size image in
    // the copy below.
    ASSERT_EQ(saved.size(), image.size());
    std::copy(saved.begin(), saved.end(), image.begin());
    EXPECT_TRUE(test_support::pak_image_problems(image).empty());
    // The expected value is the undamaged copy in block 3 of a fresh image made with the same
    // argument.
    EXPECT_EQ(test_support::pak_block(image, 1), test_support::pak_block(test_support::blank_pak_image(7), 3));
}

// The tests' hook stand-in answers every access as the host's pak files do.
TEST_F(HostPakMount, TheHookStandInAnswersAsTheHostsPaks) {
    struct Access {
        bool write;
        uint32_t port;
        uint32_t block;
        uint8_t fill;
        uint32_t force;
    };
    // Covers reads and writes in range, past the end of the bank and on ports that do not exist, a
    // repeated write of the same data, and writes to the identity area with force 0, 1 and 2.
    const Access accesses[] = {
        {false, 0, 1, 0, 0},      {false, 0, 40, 0, 0},   {false, 0, 1500, 0, 0}, {false, 0, 2048, 0, 0},
        {false, 4, 1, 0, 0},      {true, 0, 40, 0x11, 0}, {true, 0, 40, 0x11, 0}, {true, 0, 0, 0x22, 0},
        {true, 0, 1, 0x33, 0},    {true, 0, 6, 0x33, 2},  {true, 0, 3, 0x44, 1},  {true, 0, 1030, 0x55, 0},
        {true, 0, 2048, 0x66, 1}, {true, 7, 40, 0x77, 0}, {false, 0, 3, 0, 0},
    };
    test_support::PakImage host_image;
    host::PakImage formatted = host::make_formatted_pak_image(0);
    std::copy(formatted.begin(), formatted.end(), host_image.begin());
    // Both sides must start from the same image, or the reads would differ for that reason alone.
    hooks.paks[0] = host_image;

    generated::ControllerPakHooks host_side = generated::controller_pak_hooks();
    testing::internal::CaptureStderr();
    for (const Access& a : accesses) {
        uint32_t results[2];
        Bytes read[2];
        for (int side = 0; side < 2; ++side) {
            generated::install_controller_pak_hooks(side == 0 ? host_side : stand_in_hooks);
            // A read gets a buffer of 0xEE, so a hook that leaves the buffer alone can be told
            // from one that fills it with zeros.
            recomp::fill_console(rdram, buffer, a.write ? a.fill : 0xEE, 32);
            recomp_func_t* hook =
                a.write ? generated::controller_pak_hooks().write_block : generated::controller_pak_hooks().read_block;
            results[side] = call(hook, {queue, a.port, a.block, buffer, a.force});
            read[side] = bytes_at(buffer, 32);
        }
        EXPECT_EQ(results[0], results[1]) << a.write << " port " << a.port << " block " << a.block;
        EXPECT_EQ(read[0], read[1]) << a.write << " port " << a.port << " block " << a.block;
    }
    for (uint32_t port : {0u, 4u}) {
        uint32_t results[2];
        for (int side = 0; side < 2; ++side) {
            generated::install_controller_pak_hooks(side == 0 ? host_side : stand_in_hooks);
            results[side] = call(generated::controller_pak_hooks().probe, {queue, port});
        }
        EXPECT_EQ(results[0], results[1]) << port;
    }
    generated::install_controller_pak_hooks(host_side);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(file_bytes(), Bytes(pak().begin(), pak().end()));
    // Block 40 appears once because its second write changes nothing. Block 3 was forced with 1;
    // blocks 1 and 6, with force 0 and 2, are not committed, nor are 1030 and 2048 past the bank.
    EXPECT_EQ(hooks.committed_blocks(0), (std::vector<uint32_t>{40, 0, 3}));
}

}  // namespace

}  // namespace pak_mount_test
