// Every console address of the game's globals has one definition in the recompiled code: a scan
// of the sources for hex literals in console memory (comments left out) finds none written in two
// files, nor defined twice in one file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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

bool is_identifier_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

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
            if (code[k] != '\'') {
                digits += code[k];
            }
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

// The .h and .cpp files below `root`, in path order: each one's path relative to `root` and its
// code without comments.
std::vector<std::pair<std::string, std::string>> source_codes(const fs::path& root) {
    std::vector<fs::path> sources;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        fs::path extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp")) {
            sources.push_back(entry.path());
        }
    }
    std::sort(sources.begin(), sources.end());
    std::vector<std::pair<std::string, std::string>> codes;
    for (const fs::path& source : sources) {
        std::ostringstream text;
        text << std::ifstream(source).rdbuf();
        codes.emplace_back(fs::relative(source, root).generic_string(), without_comments(text.str()));
    }
    return codes;
}

// One line per fault: an address written in more than one file (naming the files), or one
// file's address with more than one definition.
std::vector<std::string> address_faults(const fs::path& root) {
    std::map<uint32_t, std::set<std::string>> files_of;
    std::vector<std::string> faults;
    for (const auto& [name, code] : source_codes(root)) {
        std::map<uint32_t, int> definitions;
        for (const Literal& literal : console_literals(code)) {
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
        {"the same literal in a second file",
         "constexpr uint32_t chosen_level = 0x800B9818;\n",
         {"0x800B9818 is written in a.h b.cpp"}},
        {"lower case with a u suffix", "store_u32(rdram, 0x800b9818u, 1);\n", {"0x800B9818 is written in a.h b.cpp"}},
        {"only in comments", "// 0x800B9818\n/* the word\n   0x800B9818 */ int b = 0;\n", {}},
        {"inside a routine name or another literal", "func_800B9818(rdram, ctx);\nint c = 0x800B98180;\n", {}},
        {"a comment marker inside a string",
         "const char* s = \"// \"; int d = 0x800B9818;\n",
         {"0x800B9818 is written in a.h b.cpp"}},
        {"outside console memory", "int e = 0x800000FF, f = 0x80800000, g = 0x80000000;\n", {}},
        {"two definitions in one file",
         "constexpr uint32_t x = 0x80000100;\nconstexpr uint32_t y = 0x80000100;\n",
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

// --- One name per address and record --------------------------------------------------------
// Beyond the literals: an address is not given a second name by defining one constant as
// another file's (a plain rename; `base + 0x10` is a derived address and stays), a literal
// address is written once in its file, and a record's namespace is opened in one header.

// A named constant: where it is defined, its namespaces and name, and its initialiser.
struct NamedConstant {
    std::string file;
    std::string path;  // the enclosing named namespaces and the name, joined by ::
    std::string value;
};

struct NamespaceOpening {
    std::string file;
    std::vector<std::string> path;  // the enclosing named namespaces and its own
};

struct SourceNames {
    std::vector<NamedConstant> constants;
    std::vector<NamespaceOpening> openings;
    std::map<std::string, std::set<std::string>> namespace_aliases;  // `namespace unit = units::unit_object;`
};

std::string trimmed(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t\n") - first + 1));
}

bool keyword_at(const std::string& code, std::size_t i, std::string_view keyword) {
    std::size_t end = i + keyword.size();
    return code.compare(i, keyword.size(), keyword) == 0 && (i == 0 || !is_identifier_char(code[i - 1])) &&
           (end >= code.size() || !is_identifier_char(code[end]));
}

std::vector<std::string> split_qualified(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = name.starts_with("::") ? 2 : 0;
    while (start <= name.size()) {
        std::size_t end = name.find("::", start);
        end = end == std::string_view::npos ? name.size() : end;
        parts.emplace_back(name.substr(start, end - start));
        start = end + 2;
    }
    return parts;
}

std::string joined_path(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts) {
        path += (path.empty() ? "" : "::") + part;
    }
    return path;
}

// The qualified identifier at i (letters, digits, _ and ::) and where it ends.
std::pair<std::string, std::size_t> qualified_name_at(const std::string& code, std::size_t i) {
    std::size_t end = i;
    while (end < code.size() && (is_identifier_char(code[end]) || code[end] == ':')) {
        ++end;
    }
    return {code.substr(i, end - i), end};
}

// The namespaces opened and the constexpr constants defined in one file's code (comments
// removed), each with the named namespaces around it (anonymous ones add nothing).
void scan_names(const std::string& code, const std::string& file, SourceNames& names) {
    struct Open {
        std::size_t names;  // how many path parts it added
        int depth;          // brace depth inside it
    };
    std::vector<std::string> path;
    std::vector<Open> open;
    int depth = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (c == '"' || (c == '\'' && (i == 0 || !is_identifier_char(code[i - 1])))) {
            std::size_t end = i + 1;
            while (end < code.size() && code[end] != c && code[end] != '\n') {
                end += code[end] == '\\' ? 2 : 1;
            }
            i = end;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (!open.empty() && open.back().depth == depth) {
                path.resize(path.size() - open.back().names);
                open.pop_back();
            }
            --depth;
        } else if (keyword_at(code, i, "namespace")) {
            std::size_t start = code.find_first_not_of(" \t\n", i + 9);
            auto [name, end] = qualified_name_at(code, start);
            std::size_t next = code.find_first_not_of(" \t\n", end);
            if (next != std::string::npos && code[next] == '{') {
                std::vector<std::string> parts = name.empty() ? std::vector<std::string>{} : split_qualified(name);
                for (const std::string& part : parts) {  // `namespace a::b {` opens a, then a::b
                    path.push_back(part);
                    names.openings.push_back({file, path});
                }
                open.push_back({parts.size(), depth + 1});
                i = next - 1;  // the brace is counted next
            } else if (next != std::string::npos && code[next] == '=') {
                std::size_t stop = code.find(';', next);
                names.namespace_aliases[name].insert(trimmed(std::string_view(code).substr(next + 1, stop - next - 1)));
            }
        } else if (keyword_at(code, i, "constexpr")) {
            std::size_t stop = code.find(';', i);
            std::size_t equals = code.find('=', i);
            std::size_t paren = code.find('(', i);
            if (stop == std::string::npos || equals > stop || paren < equals) {
                continue;  // a function, a condition or a declaration without a value
            }
            std::size_t name_end = code.find_last_not_of(" \t\n", equals - 1) + 1;
            std::size_t name_start = name_end;
            while (name_start > 0 && is_identifier_char(code[name_start - 1])) {
                --name_start;
            }
            std::vector<std::string> full = path;
            full.push_back(code.substr(name_start, name_end - name_start));
            names.constants.push_back(
                {file, joined_path(full), trimmed(std::string_view(code).substr(equals + 1, stop - equals - 1))});
        }
    }
}

SourceNames names_in(const fs::path& root) {
    SourceNames names;
    for (const auto& [file, code] : source_codes(root)) {
        scan_names(code, file, names);
    }
    return names;
}

bool is_plain_name(std::string_view value) {
    if (value.empty() || std::isdigit(static_cast<unsigned char>(value[0])) != 0) {
        return false;
    }
    return std::all_of(value.begin(), value.end(), [](char c) {
        return is_identifier_char(c) || c == ':';
    });
}

// The constants other than `from` that a name written in `from`'s file may refer to: those whose
// path ends with the name's parts (through a namespace alias for its first part when nothing else
// is found); only those of that file when it has any.
std::vector<const NamedConstant*> referred_constants(const SourceNames& names, const NamedConstant& from,
                                                     const std::string& name, int depth = 0) {
    std::vector<const NamedConstant*> found;
    for (const NamedConstant& constant : names.constants) {
        if (&constant != &from && (constant.path == name || constant.path.ends_with("::" + name))) {
            found.push_back(&constant);
        }
    }
    std::vector<std::string> parts = split_qualified(name);
    auto aliases = names.namespace_aliases.find(parts.front());
    if (found.empty() && parts.size() > 1 && aliases != names.namespace_aliases.end() && depth < 4) {
        for (const std::string& target : aliases->second) {
            parts.front() = target;
            std::vector<const NamedConstant*> more = referred_constants(names, from, joined_path(parts), depth + 1);
            found.insert(found.end(), more.begin(), more.end());
        }
    }
    std::vector<const NamedConstant*> same_file;
    std::copy_if(found.begin(), found.end(), std::back_inserter(same_file), [&](const NamedConstant* constant) {
        return constant->file == from.file;
    });
    return same_file.empty() ? found : same_file;
}

// A constant holds a console address when its initialiser writes one, or starts with the name
// of a constant that does (`base + 0x10`).
bool holds_address(const SourceNames& names, const NamedConstant& constant, int depth = 0) {
    if (!console_literals(constant.value).empty()) {
        return true;
    }
    auto [first, end] = qualified_name_at(constant.value, 0);
    if (depth > 8 || !is_plain_name(first)) {
        return false;
    }
    std::vector<const NamedConstant*> referred = referred_constants(names, constant, first);
    return std::any_of(referred.begin(), referred.end(), [&](const NamedConstant* other) {
        return holds_address(names, *other, depth + 1);
    });
}

// One line per constant that only renames an address defined in another file.
std::vector<std::string> address_renames(const SourceNames& names) {
    std::vector<std::string> faults;
    for (const NamedConstant& constant : names.constants) {
        if (!is_plain_name(constant.value)) {
            continue;
        }
        std::vector<const NamedConstant*> referred = referred_constants(names, constant, constant.value);
        bool elsewhere = !referred.empty() && referred.front()->file != constant.file;
        bool addresses = std::all_of(referred.begin(), referred.end(), [&](const NamedConstant* other) {
            return holds_address(names, *other);
        });
        if (elsewhere && addresses) {
            std::set<std::string> owners;
            for (const NamedConstant* other : referred) {
                owners.insert(other->file);
            }
            std::string fault = constant.file + ": " + constant.path + " renames " + constant.value + " of";
            for (const std::string& owner : owners) {
                fault += (owner == *owners.begin() ? " " : " or ") + owner;
            }
            faults.push_back(fault);
        }
    }
    return faults;
}

// One line per console address written more than once in one file (comments left out).
std::vector<std::string> repeated_literals(const fs::path& root) {
    std::vector<std::string> faults;
    for (const auto& [file, code] : source_codes(root)) {
        std::map<uint32_t, int> count;
        for (const Literal& literal : console_literals(code)) {
            ++count[literal.address];
        }
        for (auto [address, times] : count) {
            if (times > 1) {
                faults.push_back(hex(address) + " is written " + std::to_string(times) + " times in " + file);
            }
        }
    }
    return faults;
}

// One line per record namespace (below a subsystem's generated::<folder>) whose constants are
// defined in more than one header; a header that opens it only for functions does not count.
std::vector<std::string> namespaces_in_two_headers(const SourceNames& names) {
    std::set<std::pair<std::string, std::string>> holding_constants;  // (file, namespace)
    for (const NamedConstant& constant : names.constants) {
        std::size_t last = constant.path.rfind("::");
        holding_constants.insert({constant.file, last == std::string::npos ? "" : constant.path.substr(0, last)});
    }
    std::map<std::string, std::set<std::string>> headers_of;
    for (const NamespaceOpening& opening : names.openings) {
        std::vector<std::string> path = opening.path;
        bool holds_constants = holding_constants.contains({opening.file, joined_path(path)});
        if (!path.empty() && path.front() == "generated") {
            path.erase(path.begin(), path.begin() + std::min<std::size_t>(2, path.size()));
        }
        if (!path.empty() && opening.file.ends_with(".h") && holds_constants) {
            headers_of[joined_path(path)].insert(opening.file);
        }
    }
    std::vector<std::string> faults;
    for (const auto& [name, headers] : headers_of) {
        if (headers.size() > 1) {
            std::string fault = "namespace " + name + " is opened in";
            for (const std::string& header : headers) {
                fault += " " + header;
            }
            faults.push_back(fault);
        }
    }
    return faults;
}

SourceNames names_of(const std::map<std::string, std::string>& files) {
    test_support::TemporaryFolder folder;
    for (const auto& [name, text] : files) {
        fs::create_directories((folder.path() / name).parent_path());
        std::ofstream(folder.path() / name) << text;
    }
    return names_in(folder.path());
}

TEST(AddressDefinitions, TheScanReportsRenamedAddressesAndLetsDerivedOnesBe) {
    const std::string owner =
        "namespace generated::system {\n"
        "inline constexpr uint32_t next_level = 0x800B9818;  // also: chosen_level\n"
        "inline constexpr uint32_t level_name = next_level + 4;\n"
        "inline constexpr uint32_t level_count = 40;\n"
        "namespace level_record {\ninline constexpr uint32_t name = 0x04;\n}  // namespace level_record\n"
        "}  // namespace generated::system\n";
    struct Case {
        const char* what;
        std::string user;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"another namespace's address under a new name",
         "namespace {\nconstexpr uint32_t chosen_level = generated::system::next_level;\n}\n",
         {"b.cpp: chosen_level renames generated::system::next_level of a.h"}},
        {"a renamed address inside a namespace, named by its last parts",
         "namespace generated::levels {\ninline constexpr uint32_t chosen = system::next_level;\n}\n",
         {"b.cpp: generated::levels::chosen renames system::next_level of a.h"}},
        {"through a namespace alias",
         "namespace sys = generated::system;\nconstexpr uint32_t chosen = sys::next_level;\n",
         {"b.cpp: chosen renames sys::next_level of a.h"}},
        {"an unqualified name of another file",
         "using namespace generated::system;\nconstexpr uint32_t chosen = level_name;\n",
         {"b.cpp: chosen renames level_name of a.h"}},
        {"an unqualified name two files define",
         "constexpr uint32_t chosen = next_level;\n",
         {"b.cpp: chosen renames next_level of a.h or c.h"}},
        {"a derived address under a new name",
         "constexpr uint32_t name = generated::system::level_name;\n",
         {"b.cpp: name renames generated::system::level_name of a.h"}},
        {"a derived address", "constexpr uint32_t after = system::next_level + 4;\n", {}},
        {"a count is no address", "constexpr uint32_t count = system::level_count;\n", {}},
        {"a record offset is no address", "constexpr uint32_t name = system::level_record::name;\n", {}},
        {"only in a comment", "// constexpr uint32_t chosen = system::next_level;\nint a = 0;\n", {}},
        {"a call is no constant", "constexpr uint32_t f() { return system::next_level; }\n", {}},
    };
    const std::string second_owner =
        "namespace generated::levels {\ninline constexpr uint32_t next_level = 0x800B981C;\n}\n";
    for (const Case& c : cases) {
        EXPECT_EQ(address_renames(names_of({{"a.h", owner}, {"b.cpp", c.user}, {"c.h", second_owner}})), c.faults)
            << c.what;
    }
    // A second name in the owner's own file stays allowed (a record's first field defined from the
    // record).
    const std::string own_file_rename = "inline constexpr uint32_t first = generated::system::next_level;\n";
    EXPECT_EQ(address_renames(names_of({{"a.h", owner + own_file_rename}})), std::vector<std::string>{});
}

TEST(AddressDefinitions, TheScanFindsALiteralAddressWrittenTwiceInOneFile) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"a definition and a use",
         "constexpr uint32_t x = 0x800B9818;\nstore_u32(rdram, 0x800B9818, 1);\n",
         {"0x800B9818 is written 2 times in a.cpp"}},
        {"in three spellings",
         "load_u32(rdram, 0x800b9818u);\nload_u32(rdram, 0x800B9818);\nload_u32(rdram, 0x800B'9818);\n",
         {"0x800B9818 is written 3 times in a.cpp"}},
        {"once in code and once in a comment", "constexpr uint32_t x = 0x800B9818;  // 0x800B9818\n", {}},
        {"two addresses once each", "constexpr uint32_t x = 0x800B9818, y = 0x800B981C;\n", {}},
        {"outside console memory", "int a = 0x80000000 | 1, b = 0x80000000;\n", {}},
    };
    for (const Case& c : cases) {
        test_support::TemporaryFolder folder;
        std::ofstream(folder.path() / "a.cpp") << c.text;
        EXPECT_EQ(repeated_literals(folder.path()), c.faults) << c.what;
    }
}

TEST(AddressDefinitions, TheScanFindsARecordNamespaceOpenedInTwoHeaders) {
    const std::string owner =
        "namespace generated::oslib {\nnamespace synth_driver {\ninline constexpr uint32_t clients = 0;\n"
        "namespace list {\ninline constexpr uint32_t head = 4;\n}\n}  // namespace synth_driver\n"
        "}  // namespace generated::oslib\n";
    struct Case {
        const char* what;
        std::string file;
        std::string text;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"another subsystem's header",
         "sound/synth_layout.h",
         "namespace generated::sound {\nnamespace synth_driver {\ninline constexpr uint32_t clients = 0;\n}\n}\n",
         {"namespace synth_driver is opened in oslib/filter_chain_layout.h sound/synth_layout.h"}},
        {"nested, with a qualified name",
         "sound/synth_layout.h",
         "namespace generated::sound::synth_driver::list {\ninline constexpr uint32_t tail = 8;\n}\n",
         {"namespace synth_driver::list is opened in oslib/filter_chain_layout.h sound/synth_layout.h"}},
        {"the same name inside another record",
         "sound/synth_layout.h",
         "namespace generated::sound {\nnamespace voice {\nnamespace list {\n"
         "inline constexpr uint32_t head = 4;\n}\n}\n}\n",
         {}},
        {"only functions",
         "sound/synth_helpers.h",
         "namespace generated::sound::synth_driver {\ninline uint32_t clients_of(uint32_t d) { return d; }\n}\n",
         {}},
        {"a routine file's own namespace",
         "oslib/synth_driver.cpp",
         "namespace generated::oslib::synth_driver {\nconstexpr uint32_t clients = 0;\n}\n",
         {}},
        {"a namespace alias", "sound/synth_layout.h", "namespace synth_driver = generated::oslib::synth_driver;\n", {}},
        {"only the subsystem's namespace", "oslib/other_layout.h", "namespace generated::oslib {\n}\n", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(namespaces_in_two_headers(names_of({{"oslib/filter_chain_layout.h", owner}, {c.file, c.text}})),
                  c.faults)
            << c.what;
    }
}

TEST(AddressDefinitions, NoAddressIsRenamedInAnotherFile) {
    std::vector<std::string> faults = address_renames(names_in(KORVEL_GENERATED_SOURCE));
    EXPECT_TRUE(faults.empty()) << "Use the owner's name and list the other one in an `// also:` comment beside "
                                   "its definition (docs/recompiled-code.md, \"Where things live\"):\n"
                                << joined(faults);
}

TEST(AddressDefinitions, EachLiteralAddressIsWrittenOnceInItsFile) {
    std::vector<std::string> faults = repeated_literals(KORVEL_GENERATED_SOURCE);
    EXPECT_TRUE(faults.empty()) << "Name the address once and use the name (docs/recompiled-code.md, \"Where "
                                   "things live\"):\n"
                                << joined(faults);
}

TEST(AddressDefinitions, EachRecordNamespaceIsOpenedInOneHeader) {
    std::vector<std::string> faults = namespaces_in_two_headers(names_in(KORVEL_GENERATED_SOURCE));
    EXPECT_TRUE(faults.empty()) << "Lay each record out once, in its owner's header (docs/recompiled-code.md, "
                                   "\"Where things live\"):\n"
                                << joined(faults);
}

}  // namespace

}  // namespace address_definitions_test

// ---- One call helper per game routine ----
// A small helper that wraps a call of one game routine (the call and little else) lives once,
// beside the routine's owner: a scan of the sources finds no routine wrapped by small helpers in
// two files.

namespace address_definitions_test {

namespace {

// A helper that does little else than its call: straight-line code of at most this many
// statements (its frame, an argument or two worked out, the call, the result read).
constexpr int most_wrapper_statements = 6;

// The code with the text of its string and character literals blanked, so that a brace or a
// routine name inside one is not read as code.
std::string without_literals(std::string_view code) {
    std::string plain(code);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        bool quote = plain[i] == '"' || (plain[i] == '\'' && (i == 0 || !is_identifier_char(plain[i - 1])));
        if (!quote) {
            continue;
        }
        char mark = plain[i];
        std::size_t end = i + 1;
        while (end < plain.size() && plain[end] != mark && plain[end] != '\n') {
            end += plain[end] == '\\' ? 2 : 1;
        }
        end = std::min(end, plain.size());
        for (std::size_t k = i + 1; k < end; ++k) {
            plain[k] = ' ';
        }
        i = end;
    }
    return plain;
}

bool is_word_at(std::string_view code, std::size_t at, std::string_view word) {
    return code.substr(at, word.size()) == word && (at == 0 || !is_identifier_char(code[at - 1])) &&
           (at + word.size() >= code.size() || !is_identifier_char(code[at + word.size()]));
}

// The identifier that ends just before `end` (spaces skipped), or "" when none does.
std::string_view word_before(std::string_view code, std::size_t end) {
    while (end > 0 && std::isspace(static_cast<unsigned char>(code[end - 1])) != 0) {
        --end;
    }
    std::size_t start = end;
    while (start > 0 && is_identifier_char(code[start - 1])) {
        --start;
    }
    return code.substr(start, end - start);
}

// The position just past the bracket that closes the one at `open` (`close` is its pair).
std::size_t past_matching(std::string_view code, std::size_t open, char close) {
    char opening = code[open];
    int depth = 0;
    for (std::size_t i = open; i < code.size(); ++i) {
        depth += code[i] == opening ? 1 : code[i] == close ? -1 : 0;
        if (depth == 0) {
            return i + 1;
        }
    }
    return code.size();
}

// The position of the `(` that opens the parameter list of a function whose body starts at the
// brace `body`, or npos when the brace opens no function (a class, a namespace, a block, an
// initializer): the brace follows `)` and qualifiers such as `const`, `noexcept` or `mutable`.
std::size_t parameters_before(std::string_view code, std::size_t body) {
    std::size_t end = body;
    for (;;) {
        while (end > 0 && std::isspace(static_cast<unsigned char>(code[end - 1])) != 0) {
            --end;
        }
        std::string_view word = word_before(code, end);
        if (word != "const" && word != "noexcept" && word != "override" && word != "final" && word != "mutable") {
            break;
        }
        end -= word.size();
    }
    if (end == 0 || code[end - 1] != ')') {
        return std::string_view::npos;
    }
    int depth = 0;
    for (std::size_t i = end; i-- > 0;) {
        depth += code[i] == ')' ? 1 : code[i] == '(' ? -1 : 0;
        if (depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The name of the function whose parameter list opens at `open`: "lambda" for a lambda, "" when
// the parentheses belong to a statement (`if`, `for`, `while`, `switch`, `catch`) or to a routine
// (`extern "C" void func_XXXXXXXX`), which the scan leaves out.
std::string function_name(std::string_view code, std::size_t open) {
    std::size_t end = open;
    while (end > 0 && std::isspace(static_cast<unsigned char>(code[end - 1])) != 0) {
        --end;
    }
    if (end > 0 && code[end - 1] == ']') {
        return "lambda";
    }
    std::string name(word_before(code, end));
    bool statement = name == "if" || name == "for" || name == "while" || name == "switch" || name == "catch";
    bool routine = name.size() == 13 && name.starts_with("func_");
    return statement || routine ? "" : name;
}

// The game routines named in the code (func_ and eight upper-case hex digits), one entry per
// mention.
std::vector<std::string> routines_named(std::string_view code) {
    std::vector<std::string> routines;
    for (std::size_t at = code.find("func_"); at != std::string_view::npos; at = code.find("func_", at + 1)) {
        std::string_view digits = code.substr(at + 5, 8);
        bool hex = digits.size() == 8 && std::all_of(digits.begin(), digits.end(), [](char c) {
                       return std::isdigit(static_cast<unsigned char>(c)) != 0 || (c >= 'A' && c <= 'F');
                   });
        bool alone = (at == 0 || !is_identifier_char(code[at - 1])) &&
                     (at + 13 >= code.size() || !is_identifier_char(code[at + 13]));
        if (hex && alone) {
            routines.emplace_back(code.substr(at, 13));
        }
    }
    return routines;
}

// True when the body is straight-line code (no branch or loop) of at most
// `most_wrapper_statements` statements.
bool does_little_else(std::string_view body) {
    for (std::string_view keyword : {"if", "for", "while", "switch", "do", "goto"}) {
        for (std::size_t at = body.find(keyword); at != std::string_view::npos; at = body.find(keyword, at + 1)) {
            if (is_word_at(body, at, keyword)) {
                return false;
            }
        }
    }
    int statements = 0;
    int depth = 0;
    for (char c : body) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        statements += c == ';' && depth == 0 ? 1 : 0;
    }
    return statements <= most_wrapper_statements;
}

struct Wrapper {
    std::string routine;
    std::string helper;
};

// The small helpers of one source file: functions and lambdas (not routines) whose body names
// one game routine once and does little else.
std::vector<Wrapper> small_wrappers(std::string_view text) {
    std::string code = without_literals(without_comments(text));
    std::vector<Wrapper> wrappers;
    for (std::size_t body = code.find('{'); body != std::string::npos; body = code.find('{', body + 1)) {
        std::size_t open = parameters_before(code, body);
        std::string name = open == std::string_view::npos ? "" : function_name(code, open);
        if (name.empty()) {
            continue;
        }
        std::string_view inside = std::string_view(code).substr(body + 1, past_matching(code, body, '}') - body - 2);
        std::vector<std::string> routines = routines_named(inside);
        if (routines.size() == 1 && does_little_else(inside)) {
            wrappers.push_back({routines.front(), name});
        }
    }
    return wrappers;
}

// One line per game routine that small helpers wrap in more than one file, naming each file
// and its helpers.
std::vector<std::string> wrapper_faults(const fs::path& root) {
    std::map<std::string, std::map<std::string, std::set<std::string>>> helpers_of;  // routine, file, helpers
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        fs::path extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) {
            continue;
        }
        std::ostringstream text;
        text << std::ifstream(entry.path()).rdbuf();
        std::string name = fs::relative(entry.path(), root).generic_string();
        for (const Wrapper& wrapper : small_wrappers(text.str())) {
            helpers_of[wrapper.routine][name].insert(wrapper.helper);
        }
    }
    std::vector<std::string> faults;
    for (const auto& [routine, files] : helpers_of) {
        if (files.size() < 2) {
            continue;
        }
        std::string fault = routine + " is wrapped in";
        for (const auto& [file, helpers] : files) {
            fault += " " + file;
            std::string separator = " (";
            for (const std::string& helper : helpers) {
                fault += separator + helper;
                separator = ", ";
            }
            fault += ")";
        }
        faults.push_back(fault);
    }
    return faults;
}

TEST(AddressDefinitions, TheWrapperScanFindsARoutineWrappedInTwoFilesAndNothingElse) {
    const std::string owner =
        "inline float fast_distance(uint8_t* rdram, recomp_context* ctx, uint32_t a, uint32_t b) {\n"
        "    recomp::StackFrame frame(rdram, ctx, recomp::call_frame_size(2));\n"
        "    frame.call(func_8004233C, a, a + 4, a + 8, b, b + 4, b + 8);\n"
        "    return recomp::result_f32(ctx);\n"
        "}\n";
    struct Case {
        const char* what;
        std::string second_file;
        std::vector<std::string> faults;
    };
    const std::string twice = "func_8004233C is wrapped in a.h (fast_distance) b.cpp (";
    const Case cases[] = {
        {"a respelled wrapper",
         "static float eye_distance(uint8_t* rdram, recomp_context* ctx, uint32_t a) {\n"
         "    call_routine(rdram, ctx, func_8004233C, a, 0u);\n    return result_f32(ctx);\n}\n",
         {twice + "eye_distance)"}},
        {"a const member and a lambda",
         "struct Walk {\n    float distance(uint32_t a) const { return frame.call(func_8004233C, a); }\n};\n"
         "auto near = [&](uint32_t a) { return frame.call(func_8004233C, a) < 1.0f; };\n",
         {twice + "distance, lambda)"}},
        {"a routine calling it",
         "extern \"C\" void func_80042000(uint8_t* rdram, recomp_context* ctx) {\n"
         "    call_routine(rdram, ctx, func_8004233C, 0u);\n}\n",
         {}},
        {"a helper that decides",
         "float f(uint8_t* rdram, recomp_context* ctx, uint32_t a) {\n"
         "    if (a == 0) {\n        return 0.0f;\n    }\n"
         "    return call_routine(rdram, ctx, func_8004233C, a);\n}\n",
         {}},
        {"a helper calling two routines",
         "void g(uint8_t* rdram, recomp_context* ctx) {\n"
         "    call_routine(rdram, ctx, func_8004233C);\n"
         "    call_routine(rdram, ctx, func_80041778);\n}\n",
         {}},
        {"a long helper",
         "void h(uint8_t* rdram, recomp_context* ctx) {\n    int a = 1;\n    int b = 2;\n"
         "    int c = 3;\n    int d = 4;\n    int e = 5;\n    int f = 6;\n"
         "    call_routine(rdram, ctx, func_8004233C, a + b + c + d + e + f);\n}\n",
         {}},
        {"names in comments and strings",
         "void k(uint8_t* rdram, recomp_context* ctx) {\n"
         "    // func_8004233C\n    log(\"func_8004233C {\");\n}\n",
         {}},
        {"a helper calling the owner's helper",
         "float m(uint8_t* rdram, recomp_context* ctx, uint32_t a) {\n"
         "    return fast_distance(rdram, ctx, a, a);\n}\n",
         {}},
    };
    for (const Case& c : cases) {
        test_support::TemporaryFolder folder;
        std::ofstream(folder.path() / "a.h") << owner;
        std::ofstream(folder.path() / "b.cpp") << c.second_file;
        EXPECT_EQ(wrapper_faults(folder.path()), c.faults) << c.what;
    }
}

TEST(AddressDefinitions, EachRoutineHasOneCallHelper) {
    std::vector<std::string> faults = wrapper_faults(KORVEL_GENERATED_SOURCE);
    EXPECT_TRUE(faults.empty()) << "Wrap each game routine once, in the <theme>_calls.h header beside its owner, "
                                   "and call that helper (docs/recompiled-code.md, \"Where things live\"):\n"
                                << joined(faults);
}

}  // namespace

}  // namespace address_definitions_test
