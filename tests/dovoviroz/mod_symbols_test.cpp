// The mod symbol file: the reader's verdicts and messages on standard output, what it fills,
// the writer's encoding and its refusals, and files that go round through both.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_seeds.h"
#include "support/mod_code_files.h"
#include "zentrock/mod_symbols.h"

// Feeds hand-built symbol files to the mod symbol reader and hand-built contexts to the writer,
// and checks verdicts, printed messages, filled fields and exact bytes. Reader tests build raw
// words with raw_symbol_file and go through read_symbols, which captures standard output around
// one parse into a context that is already in use. Writer tests build a context with
// ModCodeBuilder and pick words out of the result by byte offset, so they depend on the 52-byte
// header and the fixed record sizes. Round trips join the two sides. The last tests hand seed
// files and changed copies of them to the fuzz entry point declared here at global scope.
int fuzz_mod_symbols(const uint8_t* data, std::size_t size);

namespace mod_symbols_test {

namespace {

using namespace Zentrock;
using test_support::mod_code::carried_fields;
using test_support::mod_code::ModCodeBuilder;
using test_support::mod_code::ModCodeFiles;
using test_support::mod_code::raw_symbol_file;
using test_support::mod_code::RawHeader;
using Bytes = std::vector<uint8_t>;

// Maps the file offset of an original section to its section index. Relocations in a symbol file
// name a base section by that offset, and the reader stores the index: 0x00020000 becomes 1. The
// tests use 0x00030000 as an offset that is absent, so adding it here would break the unknown base
// section case.
const SectionAddressMap base_sections{{0x00001000, 0}, {0x00020000, 1}};

// What one read gives back. The context is kept even when the read fails, because the tests also
// check that a refused file leaves nothing in it.
struct ReadResult {
    ModSymbolsResult result;
    std::string output;  // what the reader printed
    Context context;
};

// Reads into a context that already holds something, to show that the reader starts afresh.
ReadResult read_symbols(const Bytes& symbols, const Bytes& binary = {}) {
    // The verdict starts as Ok only to have a value; the parse below overwrites it. The section
    // and the dependency name added next would show up in is_fresh, or in the size checks of the
    // tests, if the reader appended to the context instead of clearing it first.
    ReadResult read{ModSymbolsResult::Ok, "", Context{}};
    read.context.sections.emplace_back();
    read.context.dependency_names.push_back("left over");
    testing::internal::CaptureStdout();
    read.result = parse_mod_symbols(symbols, binary, base_sections, read.context);
    std::fflush(stdout);
    read.output = testing::internal::GetCapturedStdout();
    return read;
}

// Compares the carried fields with those of a default context. The flag skip_jal_addend_check is
// tested by itself and must be on, so a context passes only if the reader leaves that flag set on
// its failure paths too.
bool is_fresh(const Context& context) {
    return carried_fields(context) == carried_fields(Context{}) && context.skip_jal_addend_check;
}

// Builds a little-endian word by starting from its highest byte: the bytes 08 00 00 80 give
// 0x80000008. Access through at() throws when the offset lies past the end, so a file that came
// out too short fails the test instead of being read beyond its buffer.
uint32_t word_at(const Bytes& bytes, std::size_t offset) {
    uint32_t value = 0;
    for (int byte = 3; byte >= 0; --byte) {
        value = value << 8 | bytes.at(offset + byte);
    }
    return value;
}

// One section at 0x80000000 without functions, with these flags and relocation records.
Bytes one_section_file(uint32_t flags, const std::vector<uint32_t>& relocs = {}, uint32_t sections = 1) {
    std::vector<uint32_t> records;
    for (uint32_t section = 0; section < sections; ++section) {
        std::vector<uint32_t> header{section == 0 ? flags : 0u,
                                     0,
                                     0x80000000 + section * 0x1000,
                                     0,
                                     0,
                                     0,
                                     section == 0 ? static_cast<uint32_t>(relocs.size() / 4) : 0u};
        records.insert(records.end(), header.begin(), header.end());
        if (section == 0) {
            records.insert(records.end(), relocs.begin(), relocs.end());
        }
    }
    return raw_symbol_file({.sections = sections}, {}, records);
}

// One file with the verdict and the exact text it must produce. An empty output is a demand as
// well: the reader must then print nothing.
struct VerdictCase {
    const char* name;
    Bytes symbols;
    ModSymbolsResult expected;
    std::string output;
};

// Runs each case through read_symbols and, for a refused file, also demands a fresh context. The
// expectations do not stop the loop, so one run reports each case that fails, by name.
void expect_verdicts(const std::vector<VerdictCase>& cases) {
    for (const VerdictCase& test : cases) {
        ReadResult read = read_symbols(test.symbols);
        EXPECT_EQ(read.result, test.expected) << test.name;
        EXPECT_EQ(read.output, test.output) << test.name;
        if (test.expected != ModSymbolsResult::Ok) {
            EXPECT_TRUE(is_fresh(read.context)) << test.name << ": a failed read leaves something behind";
        }
    }
}

TEST(ModSymbolsReader, HeaderVerdicts) {
    // The magic here is right, but 11 bytes end inside the version word, one byte short of the 12
    // that magic and version take. The expected verdict is BadMagic, not Malformed: a file too
    // short for both words does not count as a symbol file at all.
    Bytes eleven{'Z', 'T', 'R', 'K', 'S', 'Y', 'M', 'S', 1, 0, 0};
    Bytes wrong_magic = raw_symbol_file({});
    wrong_magic[7] = 'Z';
    Bytes short_header = raw_symbol_file({});
    // Drops the last of the 52 header bytes. Magic and version are still intact, so this file gets
    // past both of those checks and is refused as Malformed.
    short_header.pop_back();
    Bytes trailing_byte = raw_symbol_file({});
    trailing_byte.push_back(0);
    // One event whose name is the whole string data, start 0 and size 4. Without the extra byte
    // the file would end exactly after this record, so the case shows that the end is checked
    // after the last table and not only for files without records.
    Bytes trailing_event = raw_symbol_file({.events = 1, .string_size = 4}, "done", {0, 4});
    trailing_event.push_back(7);
    expect_verdicts({
        {"nothing", {}, ModSymbolsResult::BadMagic, ""},
        {"11 bytes", eleven, ModSymbolsResult::BadMagic, ""},
        {"another magic", wrong_magic, ModSymbolsResult::BadMagic, ""},
        {"version 2", raw_symbol_file({.version = 2}), ModSymbolsResult::BadVersion, ""},
        {"version 0", raw_symbol_file({.version = 0}), ModSymbolsResult::BadVersion, ""},
        {"51 bytes", short_header, ModSymbolsResult::Malformed, ""},
        {"string size 6", raw_symbol_file({.string_size = 6}, "abcdef"), ModSymbolsResult::Malformed,
         "String data size of 6 is not a multiple of 4\n"},
        {"strings past the end", raw_symbol_file({.string_size = 8}, "abcd"), ModSymbolsResult::Malformed, ""},
        {"a byte after the hooks", trailing_byte, ModSymbolsResult::Malformed, ""},
        {"a byte after the last record", trailing_event, ModSymbolsResult::Malformed, ""},
    });
    // A bare header is a valid mod with nothing in it. Since read_symbols fills the context
    // beforehand, the fresh context here shows that a successful read clears old contents too.
    ReadResult empty = read_symbols(raw_symbol_file({}));
    EXPECT_EQ(empty.result, ModSymbolsResult::Ok);
    EXPECT_EQ(empty.output, "");
    EXPECT_TRUE(is_fresh(empty.context));
}

TEST(ModSymbolsReader, SectionFlagsMustSetFixedAddressAndGloballyLoadedTogether) {
    struct Case {
        uint32_t flags;
        std::string output;
        bool fixed;
    };
    // Bit 0 stands for a fixed address and bit 1 for globally loaded. They are accepted only as a
    // pair, so the low bits 0 and 3 pass while 1 and 2 each have a message of their own.
    const Case cases[] = {
        {0, "", false},
        {3, "", true},
        {0xFFFFFFF0, "", false},  // other bits are ignored
        {0xFFFFFFF3, "", true},
        {1, "Fixed address sections that aren't globally loaded aren't currently supported\n", false},
        {2, "A globally loaded section must have a fixed address\n", false},
    };
    for (const Case& test : cases) {
        ReadResult read = read_symbols(one_section_file(test.flags));
        EXPECT_EQ(read.output, test.output) << test.flags;
        if (!test.output.empty()) {
            EXPECT_EQ(read.result, ModSymbolsResult::Malformed) << test.flags;
            continue;
        }
        ASSERT_EQ(read.result, ModSymbolsResult::Ok) << test.flags;
        ASSERT_EQ(read.context.sections.size(), 1u);
        const Section& section = read.context.sections[0];
        EXPECT_EQ(section.fixed_address, test.fixed);
        EXPECT_EQ(section.globally_loaded, test.fixed);
        // The file stores neither a name nor this flag. The reader marks the section relocatable
        // even when its address is fixed, and makes the name from the section's index.
        EXPECT_TRUE(section.relocatable);
        EXPECT_EQ(section.name, "mod_section_0");
    }
}

TEST(ModSymbolsReader, RelocationTargets) {
    struct Case {
        const char* name;
        Bytes symbols;
        std::string output;
        Reloc expected;  // when the file is read
    };
    // The fourth word of a record selects the kind of target. 0xFFFFFFFE means an import and
    // 0xFFFFFFFD an event, with the index in the third word; other values with the top bit set
    // name a section of this file, so 0x80000002 is section 2; the rest are offsets of base
    // sections. The first case also shows that the address is the section's plus the offset
    // (0x80000000 + 8), that only the low byte of the type counts (0x105 is read as 5), and that a
    // target section may come later in the file.
    const Case cases[] = {
        {"a later section of the file",
         one_section_file(0, {0x8, 0x105, 0x40, 0x80000002}, 3),
         "",
         {0x80000008, 0x40, 0, 2, 5, false}},
        {"a section the file does not have",
         one_section_file(0, {0x8, 5, 0x40, 0x80000002}, 2),
         "Reloc 0 in section 0 references local section 2, but only 2 exist\n",
         {}},
        {"a base section", one_section_file(0, {0xC, 6, 0x44, 0x00020000}), "", {0x8000000C, 0x44, 0, 1, 6, true}},
        {"an unknown base section",
         one_section_file(0, {0xC, 6, 0x44, 0x00030000}),
         "Reloc 0 in section 0 has a target section vrom (00030000) that doesn't match any original section\n",
         {}},
        {"an import that is not there",
         one_section_file(0, {0, 4, 0, 0xFFFFFFFE}),
         "Reloc 0 in section 0 references import 0, but only 0 exist\n",
         {}},
        {"an event that is not there",
         one_section_file(0, {0, 4, 3, 0xFFFFFFFD}),
         "Reloc 0 in section 0 references event 3, but only 0 exist\n",
         {}},
    };
    for (const Case& test : cases) {
        ReadResult read = read_symbols(test.symbols);
        EXPECT_EQ(read.output, test.output) << test.name;
        if (!test.output.empty()) {
            EXPECT_EQ(read.result, ModSymbolsResult::Malformed) << test.name;
            EXPECT_TRUE(is_fresh(read.context)) << test.name;
            continue;
        }
        ASSERT_EQ(read.result, ModSymbolsResult::Ok) << test.name;
        ASSERT_EQ(read.context.sections[0].relocs.size(), 1u) << test.name;
        const Reloc& reloc = read.context.sections[0].relocs[0];
        const Reloc& expected = test.expected;
        EXPECT_EQ(reloc.vram, expected.vram) << test.name;
        EXPECT_EQ(reloc.target_section_offset, expected.target_section_offset) << test.name;
        EXPECT_EQ(reloc.symbol_index, expected.symbol_index) << test.name;
        EXPECT_EQ(reloc.target_section, expected.target_section) << test.name;
        EXPECT_EQ(reloc.type, expected.type) << test.name;
        EXPECT_EQ(reloc.is_reference, expected.is_reference) << test.name;
    }
}

TEST(ModSymbolsReader, RepeatedDependencyNamesCountOnce) {
    // Dependencies "ab", "ab", "cd"; an import of dependency 1 (the second "cd"); a dependency
    // event of dependency 1 and one of dependency 2, which is past the distinct dependencies.
    Bytes symbols = raw_symbol_file({.dependencies = 3, .imports = 1, .dependency_events = 2, .string_size = 12},
                                    std::string_view("abcdfnevent\0", 12),
                                    {0, 0, 2, 0, 0, 2, 0, 2, 2,  // dependencies
                                     4, 2, 1,                    // import "fn" of "cd"
                                     6, 5, 1, 6, 5, 2});         // dependency events
    ReadResult read = read_symbols(symbols);
    ASSERT_EQ(read.result, ModSymbolsResult::Ok) << read.output;
    EXPECT_EQ(read.output, "");
    const Context& context = read.context;
    EXPECT_EQ(context.dependency_names, (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(context.dependency_index_by_name.at("cd"), 1u);
    ASSERT_EQ(context.import_lookup.size(), 2u);
    ASSERT_EQ(context.dependency_event_lookup.size(), 2u);
    EXPECT_EQ(context.import_lookup[1].at("fn"), 0u);
    ASSERT_EQ(context.imports.size(), 1u);
    EXPECT_EQ(context.imports[0].section_index, SECTION_IMPORT);
    EXPECT_TRUE(context.imports[0].is_function);
    ASSERT_EQ(context.dependency_events.size(), 1u);  // the second is dropped, silently
    EXPECT_EQ(context.dependency_events[0].event_name, "event");
    EXPECT_EQ(context.dependency_event_lookup[1].at("event"), 0u);
}

// One section with two functions of two words each, then the records.
Bytes two_function_file(const RawHeader& counts, std::string_view strings, const std::vector<uint32_t>& records) {
    RawHeader header = counts;
    header.sections = 1;
    std::vector<uint32_t> all{0, 0, 0x80000000, 16, 0, 2, 0, 0, 8, 8, 8};
    all.insert(all.end(), records.begin(), records.end());
    return raw_symbol_file(header, strings, all);
}

TEST(ModSymbolsReader, IndicesIntoOtherTablesAreChecked) {
    // Exactly the 16 bytes that the two functions cover. With less, the cases could end in
    // FunctionPastEnd before the index under test is looked at.
    const Bytes binary(16, 0);
    struct Case {
        const char* name;
        Bytes symbols;
        std::string output;
    };
    // Two limits apply where names can repeat: an index is compared with the number of records and
    // then with the number of distinct entries, each with its own message. With dependencies "a"
    // and "a", an import of dependency 1 passes the first limit of 2 and fails the second of 1.
    // Unlike a dependency event, such an import is an error. In the wrapping event name, 2 +
    // 0xFFFFFFFF is 1 in 32 bits, which would look like it fits in 4 bytes of strings, so the sum
    // must not be formed in 32 bits.
    const Case cases[] = {
        {"a function exported twice", two_function_file({.exports = 2, .string_size = 4}, "abxx", {0, 0, 1, 0, 1, 1}),
         "Function 0 is exported twice (a and b)\n"},
        {"an export past the functions", two_function_file({.exports = 1, .string_size = 4}, "abxx", {2, 0, 1}),
         "Export 0 has a function index of 2, but the symbol file only has 2 functions\n"},
        {"an export name past the strings", two_function_file({.exports = 1, .string_size = 4}, "abxx", {1, 3, 2}),
         "Export 0 has a name start of 3 and size of 2, which extend beyond the string data's total size of 4\n"},
        {"a replacement past the functions", two_function_file({.replacements = 1}, {}, {2, 0x1000, 0x80001000, 1}),
         "Replacement 0 uses function 2, but only 2 functions were specified\n"},
        {"a hook past the functions", two_function_file({.hooks = 1}, {}, {5, 0x1000, 0x80001000, 0}),
         "Hook 0 uses function 5, but only 2 functions were specified\n"},
        {"an import of a dependency past the records",
         two_function_file({.dependencies = 1, .imports = 1, .string_size = 4}, "abxx", {0, 0, 1, 0, 1, 1}),
         "Import 0 belongs to dependency 1, but only 1 dependencies were specified\n"},
        {"an import of a dependency past the distinct names",
         two_function_file({.dependencies = 2, .imports = 1, .string_size = 4}, "abxx", {0, 0, 1, 0, 0, 1, 1, 1, 1}),
         "Import 0 belongs to dependency 1, but only 1 distinct dependencies were specified\n"},
        {"a callback of a dependency event past the records",
         two_function_file({.dependencies = 1, .dependency_events = 1, .callbacks = 1, .string_size = 4}, "abxx",
                           {0, 0, 1, 1, 1, 0, 1, 0}),
         "Callback 0 is connected to dependency event 1, but only 1 dependency events were specified\n"},
        {"a callback of a repeated dependency event",
         two_function_file({.dependencies = 1, .dependency_events = 2, .callbacks = 1, .string_size = 4}, "abxx",
                           {0, 0, 1, 1, 1, 0, 1, 1, 0, 1, 0}),
         "Callback 0 is connected to dependency event 1, but only 1 distinct dependency events were specified\n"},
        {"a callback past the functions",
         two_function_file({.dependencies = 1, .dependency_events = 1, .callbacks = 1, .string_size = 4}, "abxx",
                           {0, 0, 1, 1, 1, 0, 0, 2}),
         "Callback 0 uses function 2, but only 2 functions were specified\n"},
        {"a dependency name past the strings",
         two_function_file({.dependencies = 1, .string_size = 4}, "abxx", {0, 4, 1}),
         "Dependency 0 has a name start of 4 and size of 1, which extend beyond the string data's total size of 4\n"},
        {"an event name whose end wraps", two_function_file({.events = 1, .string_size = 4}, "abxx", {2, 0xFFFFFFFF}),
         "Event 0 has a name start of 2 and size of 4294967295, which extend beyond the string data's total size of "
         "4\n"},
    };
    for (const Case& test : cases) {
        ReadResult read = read_symbols(test.symbols, binary);
        EXPECT_EQ(read.result, ModSymbolsResult::Malformed) << test.name;
        EXPECT_EQ(read.output, test.output) << test.name;
        EXPECT_TRUE(is_fresh(read.context)) << test.name;
    }
}

TEST(ModSymbolsReader, TablesPastTheEndAreRefusedWithTheirCounts) {
    struct Case {
        RawHeader header;
        std::string output;
    };
    // Each header announces records while the file ends right after the header. The message quotes
    // the count as given, which shows that the table's size is checked against the file before a
    // record is read.
    const Case cases[] = {
        {{.dependencies = 2}, "Failed to read dependencies (count: 2)\n"},
        {{.imports = 1}, "Failed to read imports (count: 1)\n"},
        {{.dependency_events = 3}, "Failed to read dependency events (count: 3)\n"},
        {{.replacements = 1}, "Failed to read replacements (count: 1)\n"},
        {{.exports = 1}, "Failed to read exports (count: 1)\n"},
        {{.callbacks = 4}, "Failed to read callbacks (count: 4)\n"},
        {{.events = 1}, "Failed to read events (count: 1)\n"},
        {{.hooks = 1}, "Failed to read hooks (count: 1)\n"},
        {{.sections = 1}, ""},  // a section header past the end is silent
    };
    for (const Case& test : cases) {
        ReadResult read = read_symbols(raw_symbol_file(test.header));
        EXPECT_EQ(read.result, ModSymbolsResult::Malformed) << test.output;
        EXPECT_EQ(read.output, test.output);
    }
    // The header claims three functions and one record follows. In the next file one function
    // record is present and the relocation is not, so the reader gets past the functions and fails
    // on the relocations.
    ReadResult functions = read_symbols(raw_symbol_file({.sections = 1}, {}, {0, 0, 0x80000000, 0, 0, 3, 0, 0, 8}));
    EXPECT_EQ(functions.output, "Failed to read funcs (count: 3)\n");
    ReadResult relocs = read_symbols(raw_symbol_file({.sections = 1}, {}, {0, 0, 0x80000000, 0, 0, 1, 1, 0, 8}));
    EXPECT_EQ(relocs.output, "Failed to read relocs (count: 1)\n");
    // Alignment is judged on the section's file offset plus the function's offset, not on either
    // alone. The section starts at 2: function 0 lands on 2 + 2 = 4 and passes, while function 1
    // lands on 2 + 4 = 6 and is refused, even though its own offset is a multiple of 4.
    ReadResult misaligned =
        read_symbols(raw_symbol_file({.sections = 1}, {}, {0, 2, 0x80000000, 0, 0, 2, 0, 2, 8, 4, 8}));
    EXPECT_EQ(misaligned.output, "Function 1 in section 0 file offset is not a multiple of 4\n");
    ReadResult odd_size = read_symbols(raw_symbol_file({.sections = 1}, {}, {0, 0, 0x80000000, 0, 0, 1, 0, 0, 6}));
    EXPECT_EQ(odd_size.output, "Function 0 in section 0 size is not a multiple of 4\n");
}

TEST(ModSymbolsReader, FunctionWordsAreCutFromTheBinaryWhenItHoldsThem) {
    ModCodeBuilder builder(base_sections);
    uint16_t first = builder.add_section(0x80000000);
    uint16_t second = builder.add_section(0x80400000);
    // Two words for the first function and four for the second make a binary of 24 bytes, with the
    // second function starting at byte 8.
    builder.add_function(first, {0x27BDFFE8, 0x03E00008});
    builder.add_function(second, {0x3C048000, 0x24840010, 0x03E00008, 0x00000000});
    ModCodeFiles files = builder.files();

    ReadResult exact = read_symbols(files.symbols, files.binary);
    ASSERT_EQ(exact.result, ModSymbolsResult::Ok) << exact.output;
    ASSERT_EQ(exact.context.functions.size(), 2u);
    const Function& last = exact.context.functions[1];
    EXPECT_EQ(last.vram, 0x80400000u);
    EXPECT_EQ(last.rom_offset, 8u);
    EXPECT_EQ(last.section_index, 1u);
    ASSERT_EQ(last.words.size(), 4u);
    // Stored big-endian, kept in the stored order.
    EXPECT_EQ(std::memcmp(last.words.data(), files.binary.data() + 8, 16), 0);
    EXPECT_EQ(files.binary[8], 0x3C);
    EXPECT_EQ(exact.context.sections[1].name, "mod_section_1");
    // The reader keeps neither a copy of the binary nor function lists per section. The round trip
    // below depends on the writer managing without those lists.
    EXPECT_TRUE(exact.context.rom_bytes.empty());
    EXPECT_TRUE(exact.context.functions_of_section.empty());

    // The last function ends at byte 24, and this binary has 23. Losing one byte is enough to
    // refuse the whole file, with a verdict of its own and no message.
    Bytes short_binary(files.binary.begin(), files.binary.end() - 1);
    ReadResult one_byte_short = read_symbols(files.symbols, short_binary);
    EXPECT_EQ(one_byte_short.result, ModSymbolsResult::FunctionPastEnd);
    EXPECT_EQ(one_byte_short.output, "");
    EXPECT_TRUE(is_fresh(one_byte_short.context));
}

TEST(ModSymbolsReader, SectionsAndFunctionsMustLieInsideTheBinaryWithoutWrapping) {
    const Bytes binary(16, 0x11);
    struct Case {
        const char* name;
        std::vector<uint32_t> section;  // one section's header and records
        ModSymbolsResult expected;
    };
    // The wrapping cases are chosen so that a 32-bit sum would look valid in a 16-byte binary:
    // 0xFFFFFFF0 + 0x20 gives 0x10, exactly the binary's size, and 0xFFFFFFFC + 8 gives 4. A
    // section with no contents and no functions may carry an offset far outside, since nothing is
    // read from there. The last two cases concern overlap: two functions of 8 bytes on the same
    // words are accepted, but two of 16 together ask for 32 bytes of a 16-byte binary and are
    // refused.
    const Case cases[] = {
        {"contents and function inside", {0, 0, 0x80000000, 16, 0, 1, 0, 4, 12}, ModSymbolsResult::Ok},
        {"a section without contents anywhere", {0, 0x7FFFFFF0, 0x80000000, 0, 0x100, 0, 0}, ModSymbolsResult::Ok},
        {"contents one byte past the end", {0, 4, 0x80000000, 13, 0, 1, 0, 0, 4}, ModSymbolsResult::FunctionPastEnd},
        {"contents whose end wraps", {0, 0xFFFFFFF0, 0x80000000, 0x20, 0, 0, 0}, ModSymbolsResult::FunctionPastEnd},
        {"a function whose start wraps",
         {0, 0xFFFFFFFC, 0x80000000, 0, 0, 1, 0, 8, 4},
         ModSymbolsResult::FunctionPastEnd},
        {"a function of 4 GiB", {0, 0, 0x80000000, 0, 0, 1, 0, 0, 0xFFFFFFFC}, ModSymbolsResult::FunctionPastEnd},
        {"two functions sharing half the binary", {0, 0, 0x80000000, 16, 0, 2, 0, 0, 8, 0, 8}, ModSymbolsResult::Ok},
        {"two functions each the whole binary",
         {0, 0, 0x80000000, 16, 0, 2, 0, 0, 16, 0, 16},
         ModSymbolsResult::FunctionPastEnd},
    };
    for (const Case& test : cases) {
        ReadResult read = read_symbols(raw_symbol_file({.sections = 1}, {}, test.section), binary);
        EXPECT_EQ(read.result, test.expected) << test.name;
        EXPECT_EQ(read.output, "") << test.name;
        if (test.expected != ModSymbolsResult::Ok) {
            EXPECT_TRUE(is_fresh(read.context)) << test.name;
        }
    }
}

TEST(ModSymbolsReader, RecordReaderAloneGivesZeroWordsAndLeavesTheBinaryAlone) {
    Bytes symbols = raw_symbol_file({.sections = 1}, {}, {0, 0, 0x80000000, 16, 0, 1, 0, 4, 12});
    Context context;
    testing::internal::CaptureStdout();
    // The record reader is given only the size of the binary, not its bytes. It can therefore do
    // all the bounds checks, but leaves the function's 12 bytes as three zero words for its caller
    // to fill.
    EXPECT_TRUE(parse_mod_symbol_records(symbols, 16, base_sections, context));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(context.functions.size(), 1u);
    EXPECT_EQ(context.functions[0].words, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(context.functions[0].rom_offset, 4u);
    // The function is found by its full address, section address plus offset: 0x80000000 + 4. The
    // value is a list because several functions can share an address.
    EXPECT_EQ(context.function_indices_by_vram.at(0x80000004), (std::vector<uint64_t>{0}));
    EXPECT_TRUE(is_symbol_file(symbols));
    // Seven bytes are one short of the magic, and 52 zero bytes have the length of a header
    // without the magic, so both must be told apart from a symbol file without reading past their
    // end.
    EXPECT_FALSE(is_symbol_file(Bytes{'Z', 'T', 'R', 'K', 'S', 'Y', 'M'}));
    EXPECT_FALSE(is_symbol_file(Bytes(52, 0)));
}

// A function's size is a file value: its words are given out only when they lie in the binary,
// so a damaged size (here nearly 4 GiB, twice) allocates nothing.
TEST(ModSymbolsReader, RecordReaderAloneGivesNoWordsPastTheBinary) {
    struct Case {
        const char* name;
        std::vector<uint32_t> section;
        std::size_t binary_size;
    };
    // In the first case the function ends at 4 + 16 = 20, past the 16 bytes. In the second both
    // sizes are multiples of 4, so they pass the alignment check and only the comparison with the
    // binary can stop them.
    const Case cases[] = {
        {"a function past the binary's end", {0, 0, 0x80000000, 16, 0, 1, 0, 4, 16}, 16},
        {"damaged sizes", {0, 0, 0x80000000, 16, 0, 2, 0, 0, 0xFFFFFFFC, 0, 0xFFFFFFFC}, 16},
    };
    for (const Case& c : cases) {
        Context context;
        EXPECT_FALSE(parse_mod_symbol_records(raw_symbol_file({.sections = 1}, {}, c.section), c.binary_size,
                                              base_sections, context))
            << c.name;
        // Called directly, the record reader may fail with functions already in the context, so
        // the loop inspects whatever is there and does not ask for a fresh context as the tests of
        // parse_mod_symbols do.
        for (const Function& function : context.functions) {
            EXPECT_TRUE(function.words.empty()) << c.name;
        }
    }
}

// Files the reader must refuse without a crash or a large allocation (run under
// AddressSanitizer as well): counts and sizes far beyond the file.
TEST(ModSymbolsBadInput, HugeCountsAndSizesAreRefusedBeforeAnythingIsSized) {
    // Fills the header by position: version 1, nine counts, then the string size. A field added to
    // RawHeader or moved within it changes which value lands where.
    auto all_counts = [](uint32_t count, uint32_t string_size) {
        return RawHeader{1, count, count, count, count, count, count, count, count, count, string_size};
    };
    Bytes huge_counts = raw_symbol_file(all_counts(0xFFFFFFFF, 0), {}, {0, 0});
    ASSERT_EQ(huge_counts.size(), 60u);
    struct Case {
        const char* name;
        Bytes symbols;
    };
    // The files stay tiny, often with room for a single record, while the counts claim billions.
    // 0x7FFFFFFF exports of 12 bytes each do not fit in 32 bits, so the size has to be worked out
    // in a wider type or by division. 0x10000 is the first section count that no longer fits in 16
    // bits. Only a verdict other than Ok is demanded, because which check refuses first is not
    // part of the rule.
    const Case cases[] = {
        {"every count 0xFFFFFFFF", huge_counts},
        {"string data of 0xFFFFFFFC", raw_symbol_file(all_counts(0, 0xFFFFFFFC), {}, {0, 0})},
        {"a section of 0xFFFFFFFF functions", raw_symbol_file({.sections = 1}, {}, {0, 0, 0, 0, 0, 0xFFFFFFFF, 0})},
        {"a section of 0xFFFFFFFF relocations", raw_symbol_file({.sections = 1}, {}, {0, 0, 0, 0, 0, 0, 0xFFFFFFFF})},
        {"0x7FFFFFFF exports", raw_symbol_file({.exports = 0x7FFFFFFF}, {}, {0, 0, 0})},
        {"0x7FFFFFFF replacements", raw_symbol_file({.replacements = 0x7FFFFFFF}, {}, {0, 0, 0, 0})},
        {"0x10000 sections", raw_symbol_file({.sections = 0x10000}, {}, {0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& test : cases) {
        ReadResult read = read_symbols(test.symbols, Bytes(64, 0));
        EXPECT_NE(read.result, ModSymbolsResult::Ok) << test.name;
        EXPECT_TRUE(is_fresh(read.context)) << test.name;
    }
}

// ---- The writer

uint32_t string_size_of(const Bytes& file) {
    return word_at(file, 48);
}

// An empty mod still gives 52 bytes. That is why the writer can use an empty result to mean
// refusal, as the tests further down rely on.
TEST(ModSymbolsWriter, EmptyContextIsTheBareHeader) {
    Bytes written = write_mod_symbols(Context{});
    ASSERT_EQ(written.size(), 52u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 8), "ZTRKSYMS");
    EXPECT_EQ(word_at(written, 8), 1u);
    for (std::size_t offset = 12; offset < 52; offset += 4) {
        EXPECT_EQ(word_at(written, offset), 0u) << offset;
    }
}

TEST(ModSymbolsWriter, StringDataIsPaddedToWholeWords) {
    ModCodeBuilder builder(base_sections);
    builder.add_import("cde", builder.add_dependency("ab"));
    Bytes written = write_mod_symbols(builder.context());
    ASSERT_FALSE(written.empty());
    // "ab" and "cde" are 5 bytes, rounded up to 8 with zeros. The size in the header includes the
    // padding, as the reader refuses a string size that is not a multiple of 4. The dependency
    // record then starts at 52 + 8 = 60 and the import record at 72.
    EXPECT_EQ(string_size_of(written), 8u);
    EXPECT_EQ(Bytes(written.begin() + 52, written.begin() + 60), (Bytes{'a', 'b', 'c', 'd', 'e', 0, 0, 0}));
    // Dependency record {0, start 0, size 2}, import record {start 2, size 3, dependency 0}.
    EXPECT_EQ(word_at(written, 64), 0u);
    EXPECT_EQ(word_at(written, 68), 2u);
    EXPECT_EQ(word_at(written, 72), 2u);
    EXPECT_EQ(word_at(written, 76), 3u);
    EXPECT_EQ(written.size(), 84u);
}

TEST(ModSymbolsWriter, RelocationTargetsAndFlagsAreEncoded) {
    ModCodeBuilder builder(base_sections);
    uint16_t section = builder.add_section(0x80000000);
    builder.add_section(0x80010000);
    builder.add_section(0x80020000);
    builder.add_function(section, {0, 0, 0, 0});
    // The builder holds no event 3 and no import 7. The writer copies such indices into the third
    // word as they are; it is the reader that compares them with the tables.
    builder.add_event_reloc(section, 0x0, R_MIPS_26, 3);
    builder.add_local_reloc(section, 0x4, R_MIPS_HI16, 2, 0x30);
    builder.add_import_reloc(section, 0x8, R_MIPS_26, 7);
    builder.add_base_reloc(section, 0xC, R_MIPS_LO16, 0x00020000, 0x24);
    builder.add_replacement({0, 0x1000, 0x80001000, 3});
    builder.add_hook({0, 0x1000, 0x80002000, 0xFFFFFFFE});
    Bytes written = write_mod_symbols(builder.context());
    ASSERT_FALSE(written.empty());

    // The first section's header, its one function record, then its relocations.
    const std::size_t relocs = 52 + 28 + 8;
    EXPECT_EQ(word_at(written, 52 + 20), 1u);
    EXPECT_EQ(word_at(written, 52 + 24), 4u);
    struct Expected {
        uint32_t offset, type, value, target;
    };
    // Each kind of target is turned back into its file form, in the order the relocations were
    // added. Local section 2 gets the top bit, and the base section is written as its file offset
    // 0x00020000 rather than as the index that the context holds.
    const Expected expected[] = {{0x0, R_MIPS_26, 3, 0xFFFFFFFD},
                                 {0x4, R_MIPS_HI16, 0x30, 0x80000002},
                                 {0x8, R_MIPS_26, 7, 0xFFFFFFFE},
                                 {0xC, R_MIPS_LO16, 0x24, 0x00020000}};
    for (std::size_t record = 0; record < 4; ++record) {
        const std::size_t at = relocs + record * 16;
        EXPECT_EQ(word_at(written, at), expected[record].offset) << record;
        EXPECT_EQ(word_at(written, at + 4), expected[record].type) << record;
        EXPECT_EQ(word_at(written, at + 8), expected[record].value) << record;
        EXPECT_EQ(word_at(written, at + 12), expected[record].target) << record;
    }
    // The replacement and the hook close the file; only flag bit 0 is written.
    EXPECT_EQ(word_at(written, written.size() - 20), 1u);
    EXPECT_EQ(word_at(written, written.size() - 4), 0u);
}

TEST(ModSymbolsWriter, ContextsThatCannotBeWrittenGiveNothing) {
    struct Case {
        const char* name;
        void (*spoil)(Context&);
        std::string output;
    };
    // Each function changes one thing in a context that could otherwise be written, with two
    // sections and function 0 in the first, so the message can only come from that change. The
    // lambdas must capture nothing, since they are stored as plain function pointers. Clearing the
    // reference sections matters in its case: the index 1 used there is valid as long as they are
    // filled from base_sections.
    const Case cases[] = {
        {"an absolute target in a later section",
         [](Context& context) {
             context.sections[1].relocs.push_back({0x80010000, 0, 0, SECTION_ABSOLUTE, 2, true});
         },
         "Internal error: reloc 0 in section 1 references an absolute symbol and should have been relocated already. "
         "Please report this issue.\n"},
        {"a local target past the sections",
         [](Context& context) {
             context.sections[0].relocs.push_back({0x80000000, 0, 0, 2, 4, false});
         },
         "Internal error: reloc 0 in section 0 references section 2, but only 2 exist. Please report this issue.\n"},
        {"a base section without a reference section",
         [](Context& context) {
             context.ref_sections.clear();
             context.sections[0].relocs.push_back({0x80000000, 0, 0, 1, 4, true});
         },
         "Internal error: reloc 0 in section 0 references reference section 1, but only 0 exist. Please report this "
         "issue.\n"},
        {"function lists for fewer sections",
         [](Context& context) {
             context.functions_of_section = {{0}};
         },
         "Internal error: the context lists the functions of 1 sections, but has 2 sections. Please report this "
         "issue.\n"},
        {"a listed function that does not exist",
         [](Context& context) {
             context.functions_of_section = {{0}, {5}};
         },
         "Internal error: section 1 lists function 5, but only 1 exist. Please report this issue.\n"},
        {"a function of a section that does not exist",
         [](Context& context) {
             context.functions[0].section_index = 9;
         },
         "Internal error: function 0 is in section 9, but only 2 exist. Please report this issue.\n"},
        {"an export of a function that does not exist",
         [](Context& context) {
             context.exports.push_back(4);
         },
         "Internal error: export 0 is function 4, but only 1 exist. Please report this issue.\n"},
    };
    for (const Case& test : cases) {
        ModCodeBuilder builder(base_sections);
        uint16_t section = builder.add_section(0x80000000);
        builder.add_section(0x80010000);
        builder.add_function(section, {0x03E00008, 0});
        Context context = builder.context();
        // The context is copied from a new builder for each case, so what one case spoils does not
        // carry over to the next.
        test.spoil(context);
        testing::internal::CaptureStdout();
        Bytes written = write_mod_symbols(context);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), test.output) << test.name;
        EXPECT_TRUE(written.empty()) << test.name;
    }
}

TEST(ModSymbolsWriter, GivenFunctionListsSetTheOrderInTheFile) {
    ModCodeBuilder builder(base_sections);
    uint16_t section = builder.add_section(0x80000000);
    builder.add_function(section, {1, 2});
    builder.add_function(section, {3, 4, 5, 6});
    Context context = builder.context();
    // Lists function 1 before function 0, the reverse of how they were added. The records start at
    // 52 + 28 = 80 and follow the list, while each keeps its own offset, so the order of records
    // says nothing about the place in the binary.
    context.functions_of_section = {{1, 0}};
    Bytes written = write_mod_symbols(context);
    ASSERT_FALSE(written.empty());
    // Function records: {offset 8, 16 bytes}, then {offset 0, 8 bytes}.
    EXPECT_EQ(word_at(written, 80), 8u);
    EXPECT_EQ(word_at(written, 84), 16u);
    EXPECT_EQ(word_at(written, 88), 0u);
    EXPECT_EQ(word_at(written, 92), 8u);
}

// ---- Round trips

TEST(ModSymbolsRoundTrip, AWrittenModReadsBackEveryCarriedField) {
    ModCodeBuilder builder(base_sections);
    uint16_t code = builder.add_section(0x80000000, 0x20);
    uint16_t fixed = builder.add_section(0x81000000, 0, true);
    uint64_t entry = builder.add_function(code, {0x0C000004, 0, 0x03E00008, 0});
    uint64_t helper = builder.add_function(fixed, {0x27BDFFE8, 0x03E00008, 0x27BD0018});
    uint64_t core = builder.add_dependency("*");
    uint64_t other = builder.add_dependency("other_mod");
    uint64_t printf_import = builder.add_import("recomp_printf", core);
    builder.add_import("shared", other);
    // The same event name is used under two dependencies. Repeated events are matched within one
    // dependency, so both stay separate entries and the callback to the first keeps its index.
    uint64_t started = builder.add_dependency_event(other, "on_start");
    builder.add_dependency_event(core, "on_start");
    uint64_t ready = builder.add_event("ready");
    builder.add_event("done");
    builder.add_local_reloc(code, 0x0, R_MIPS_26, fixed, 0);
    builder.add_base_reloc(code, 0x4, R_MIPS_32, 0x00001000, 0x120);
    builder.add_import_reloc(fixed, 0x0, R_MIPS_26, static_cast<uint32_t>(printf_import));
    builder.add_event_reloc(fixed, 0x4, R_MIPS_26, static_cast<uint32_t>(ready));
    // The exports are added in the opposite order to the functions, so a reader or writer that
    // confused an export's position with its function index would give the wrong names below.
    builder.add_export(helper, "mod_helper");
    builder.add_export(entry, "mod_entry");
    builder.add_callback(entry, started);
    builder.add_replacement({static_cast<uint32_t>(helper), 0x00020000, 0x80020040, 1});
    builder.add_hook({static_cast<uint32_t>(entry), 0x00001000, 0x80001100, 1});
    ModCodeFiles files = builder.files();

    ReadResult read = read_symbols(files.symbols, files.binary);
    ASSERT_EQ(read.result, ModSymbolsResult::Ok) << read.output;
    EXPECT_EQ(read.output, "");
    EXPECT_EQ(carried_fields(read.context), carried_fields(builder.context()));
    // Function names are not stored as such; a function gets the name under which it is exported.
    // Events are found by name in the symbol table, where "done" has index 1 as the second event
    // added.
    EXPECT_EQ(read.context.functions[entry].name, "mod_entry");
    EXPECT_EQ(read.context.symbol_index_by_name.at("done").symbol_index, 1u);

    // A context read from a file writes the same file again once its reference sections are
    // known (it has no function lists of its own).
    test_support::mod_code::fill_ref_sections(read.context, base_sections);
    EXPECT_EQ(write_mod_symbols(read.context), files.symbols);
}

TEST(ModSymbolsRoundTrip, WrittenFilesLandInTheModFolder) {
    ModCodeBuilder builder(base_sections);
    builder.add_function(builder.add_section(0x80000000), {0x03E00008, 0});
    ModCodeFiles files = builder.files();
    std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "mod_code_files_test";
    // Removes what an earlier run may have left, so the sizes below cannot come from old files. It
    // also means that write_mod_code_files has to create the folder itself.
    std::filesystem::remove_all(folder);
    test_support::mod_code::write_mod_code_files(folder, files);
    EXPECT_EQ(std::filesystem::file_size(folder / "mod_syms.bin"), files.symbols.size());
    EXPECT_EQ(std::filesystem::file_size(folder / "mod_binary.bin"), 8u);
    std::filesystem::remove_all(folder);
}

// ---- Damaged files through the fuzz target, which aborts when a property fails: a failed read
// leaves a fresh context, a file read Ok writes back and reads again to the same context.

TEST(ModSymbolsBadInput, FuzzSeedsAreTheBuildersAndTheirDamagedFormsReadOrFailCleanly) {
    std::vector<fuzz_support::Input> seeds = fuzz_support::seed_inputs("mod_symbols");
    std::vector<fuzz_support::Input> expected;
    for (const auto& [name, input] : test_support::mod_code::mod_symbols_fuzz_seeds()) {
        expected.push_back(input);
    }
    // The stored seeds must match the generated ones in content and order, so a change to the
    // builder or the file format means writing the seed files again. This check comes before the
    // capture starts, because a failed assertion returns from the test at once and would leave
    // standard output captured.
    ASSERT_EQ(seeds, expected)
        << "tests/fuzz/seeds/mod_symbols/ no longer holds what make_mod_symbols_fuzz_seeds writes";
    testing::internal::CaptureStdout();  // the reader's messages
    for (const fuzz_support::Input& seed : seeds) {
        for (const fuzz_support::Input& damaged : fuzz_support::with_damaged_forms(seed, 1)) {
            EXPECT_EQ(fuzz_mod_symbols(damaged.data(), damaged.size()), 0);
        }
    }
    // The text is thrown away, but the call is needed: it ends the capture, and GoogleTest allows
    // only one capture of standard output at a time.
    testing::internal::GetCapturedStdout();
}

TEST(ModSymbolsBadInput, SeededRandomByteChangesReadOrFailCleanly) {
    std::vector<fuzz_support::Input> seeds = fuzz_support::seed_inputs("mod_symbols");
    ASSERT_FALSE(seeds.empty());
    // The seed is fixed, so each run tries the same 3000 inputs and a failure can be repeated.
    // Values are taken with a plain remainder because the standard fixes the output of mt19937 but
    // not that of the distribution classes.
    std::mt19937 random(187);
    int read_ok = 0;
    testing::internal::CaptureStdout();  // the reader's messages
    for (int round = 0; round < 3000; ++round) {
        fuzz_support::Input input = seeds[random() % seeds.size()];
        int changes = 1 + static_cast<int>(random() % 6);
        for (int change = 0; change < changes; ++change) {
            // Needs a seed that is not empty, as the remainder is taken by its size. The same
            // position may be drawn more than once, and the new value may equal the old, so a
            // round can change fewer bytes than counted or none.
            std::size_t at = random() % input.size();
            // Small values, large ones and counts near the top of the range all matter.
            const uint8_t values[] = {0x00, 0x01, 0x02, 0x03, 0x04,
                                      0x7F, 0x80, 0xFC, 0xFF, static_cast<uint8_t>(random())};
            input[at] = values[random() % std::size(values)];
        }
        EXPECT_EQ(fuzz_mod_symbols(input.data(), input.size()), 0);
        // The fuzz target returns 0 whether or not the file could be read, so the input is split
        // and parsed once more here just to count the successes. The base sections must be those
        // of the fuzz inputs, not the map at the top, for the relocations to resolve.
        auto [symbols, binary] = test_support::mod_code::split_fuzz_input(input);
        Context context;
        read_ok += parse_mod_symbols(symbols, binary, test_support::mod_code::fuzz_base_sections(), context) ==
                   ModSymbolsResult::Ok;
    }
    testing::internal::GetCapturedStdout();
    // Not every change is fatal: some changed files still read (and so went round the writer).
    EXPECT_GT(read_ok, 0);
}

}  // namespace

}  // namespace mod_symbols_test
