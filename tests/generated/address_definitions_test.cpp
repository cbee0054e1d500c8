// Every console address of the game's globals has one definition in the recompiled code: a scan
// of the sources for hex literals in console memory (comments left out) finds none written in two
// files, nor defined twice in one file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/temporary_folder.h"
#include "test_paths.h"

namespace address_definitions_test {

namespace {

namespace fs = std::filesystem;

// Console addresses of the game's globals and data (the first 0x100 bytes are the exception
// vectors, never named by game code).
constexpr uint64_t lowest_address = 0x80000100;
constexpr uint64_t highest_address = 0x807FFFFF;

bool is_identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The text with its // and /* */ comments replaced by a space; string and character literals
// are kept whole, so a comment marker inside one does not start a comment.
std::string without_comments(std::string_view text) {
    std::string code;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.substr(i, 2) == "//") {
            i = text.find('\n', i);
            i = i == std::string_view::npos ? text.size() : i;
            code += ' ';
        } else if (text.substr(i, 2) == "/*") {
            std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
            code += ' ';
        } else if (text[i] == '"' || (text[i] == '\'' && (i == 0 || !is_identifier_char(text[i - 1])))) {
            // A quote after a digit is a digit separator, not a character literal.
            char quote = text[i];
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != quote && text[end] != '\n') {
                end += text[end] == '\\' ? 2 : 1;
            }
            end = std::min(end + 1, text.size());
            code.append(text.substr(i, end - i));
            i = end;
        } else {
            code += text[i++];
        }
    }
    return code;
}

struct Literal {
    uint32_t address;
    bool defined;  // written right after an `=` that is not part of a comparison
};

// The console addresses written as hex literals (any case, with or without a u suffix) in
// code without comments; a literal inside an identifier such as func_80012345 is not one.
std::vector<Literal> console_literals(const std::string& code) {
    std::vector<Literal> literals;
    for (std::size_t i = 0; i + 2 < code.size(); ++i) {
        bool hex_prefix = code[i] == '0' && (code[i + 1] == 'x' || code[i + 1] == 'X');
        if (!hex_prefix || (i > 0 && is_identifier_char(code[i - 1]))) {
            continue;
        }
        std::size_t end = i + 2;
        while (end < code.size() && (std::isxdigit(static_cast<unsigned char>(code[end])) != 0 || code[end] == '\'')) {
            ++end;
        }
        std::string digits;
        for (std::size_t k = i + 2; k < end; ++k) {
            if (code[k] != '\'') digits += code[k];
        }
        while (end < code.size() && (code[end] == 'u' || code[end] == 'U')) {
            ++end;
        }
        if (digits.empty() || digits.size() > 8 || (end < code.size() && is_identifier_char(code[end]))) {
            i = end;
            continue;
        }
        uint64_t value = std::stoull(digits, nullptr, 16);
        if (value >= lowest_address && value <= highest_address) {
            std::size_t before = code.find_last_not_of(" \t\n", i - 1);
            bool defined = before != std::string::npos && code[before] == '=' &&
                           (before == 0 || std::string_view("=!<>").find(code[before - 1]) == std::string_view::npos);
            literals.push_back({static_cast<uint32_t>(value), defined});
        }
        i = end;
    }
    return literals;
}

std::string hex(uint32_t address) {
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << address;
    return text.str();
}

// One line per fault: an address written in more than one file (naming the files), or one
// file's address with more than one definition.
std::vector<std::string> address_faults(const fs::path& root) {
    std::map<uint32_t, std::set<std::string>> files_of;
    std::vector<std::string> faults;
    std::vector<fs::path> sources;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        fs::path extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp")) {
            sources.push_back(entry.path());
        }
    }
    std::sort(sources.begin(), sources.end());
    for (const fs::path& source : sources) {
        std::ostringstream text;
        text << std::ifstream(source).rdbuf();
        std::string name = fs::relative(source, root).generic_string();
        std::map<uint32_t, int> definitions;
        for (const Literal& literal : console_literals(without_comments(text.str()))) {
            files_of[literal.address].insert(name);
            definitions[literal.address] += literal.defined ? 1 : 0;
        }
        for (auto [address, count] : definitions) {
            if (count > 1) {
                faults.push_back(hex(address) + " is defined " + std::to_string(count) + " times in " + name);
            }
        }
    }
    for (const auto& [address, files] : files_of) {
        if (files.size() > 1) {
            std::string fault = hex(address) + " is written in";
            for (const std::string& file : files) {
                fault += " " + file;
            }
            faults.push_back(fault);
        }
    }
    return faults;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

TEST(AddressDefinitions, TheScanReportsAddressesWrittenTwiceAndNothingElse) {
    const std::string owner = "inline constexpr uint32_t next_level = 0x800B9818;\nuint32_t a = next_level + 4;\n";
    struct Case {
        const char* what;
        std::string second_file;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"the same literal in a second file", "constexpr uint32_t chosen_level = 0x800B9818;\n",
         {"0x800B9818 is written in a.h b.cpp"}},
        {"lower case with a u suffix", "store_u32(rdram, 0x800b9818u, 1);\n", {"0x800B9818 is written in a.h b.cpp"}},
        {"only in comments", "// 0x800B9818\n/* the word\n   0x800B9818 */ int b = 0;\n", {}},
        {"inside a routine name or another literal", "func_800B9818(rdram, ctx);\nint c = 0x800B98180;\n", {}},
        {"a comment marker inside a string", "const char* s = \"// \"; int d = 0x800B9818;\n",
         {"0x800B9818 is written in a.h b.cpp"}},
        {"outside console memory", "int e = 0x800000FF, f = 0x80800000, g = 0x80000000;\n", {}},
        {"two definitions in one file", "constexpr uint32_t x = 0x80000100;\nconstexpr uint32_t y = 0x80000100;\n",
         {"0x80000100 is defined 2 times in b.cpp"}},
        {"a comparison is no definition", "constexpr uint32_t x = 0x807FFFFF;\nbool z = w == 0x807FFFFF;\n", {}},
    };
    for (const Case& c : cases) {
        test_support::TemporaryFolder folder;
        std::ofstream(folder.path() / "a.h") << owner;
        std::ofstream(folder.path() / "b.cpp") << c.second_file;
        EXPECT_EQ(address_faults(folder.path()), c.faults) << c.what;
    }
}

TEST(AddressDefinitions, EachConsoleAddressIsDefinedInOneFile) {
    std::vector<std::string> faults = address_faults(KORVEL_GENERATED_SOURCE);
    EXPECT_TRUE(faults.empty()) << "Define each console address once, in a layout header of the subsystem "
                                   "that owns it (docs/recompiled-code.md, \"Where things live\"):\n"
                                << joined(faults);
}

}  // namespace

}  // namespace address_definitions_test
