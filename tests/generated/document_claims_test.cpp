// What README.md and START_HERE.txt say is missing must still be missing: a sentence that calls a
// game routine not built (or a PENDING line) names no routine the routine lists mark BUILT, and
// every "[pending] ..." line the documents quote is still printed by some source file, and every
// script they tell a reader to run is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/text_file.h"
#include "test_paths.h"

namespace document_claims_test {

namespace {

namespace fs = std::filesystem;

using test_support::read_file;

std::string upper_case(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Each routine address of the lists (upper-case hexadecimal) with its state: BUILT, PENDING or HOST.
std::map<std::string, std::string> routine_states(const fs::path& generated_source) {
    std::map<std::string, std::string> states;
    const std::regex entry(R"(^(BUILT|PENDING|HOST)\(([0-9A-Fa-f]{8}))");
    for (const fs::directory_entry& folder : fs::directory_iterator(generated_source)) {
        fs::path list = folder.path() / "routines.list";
        if (!fs::exists(list)) {
            continue;
        }
        std::istringstream lines(read_file(list));
        std::smatch match;
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_search(line, match, entry)) {
                states[upper_case(match[2])] = match[1];
            }
        }
    }
    return states;
}

// The text's sentences, lines joined: a sentence ends at '.', ';' or ':' followed by white space,
// or at a blank line.
std::vector<std::string> sentences_of(const std::string& text) {
    std::vector<std::string> sentences;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool blank_line = c == '\n' && i + 1 < text.size() && text[i + 1] == '\n';
        current += c == '\n' ? ' ' : c;
        bool ends = (c == '.' || c == ';' || c == ':') && (i + 1 == text.size() || std::isspace(text[i + 1]));
        if (ends || blank_line) {
            sentences.push_back(current);
            current.clear();
        }
    }
    sentences.push_back(current);
    return sentences;
}

bool says_missing(const std::string& sentence) {
    static const std::regex missing(R"(not built|PENDING|not yet built|unbuilt)", std::regex::icase);
    return std::regex_search(sentence, missing);
}

// The claims of `text` (from the file `name`) that call a BUILT routine missing.
std::vector<std::string> stale_routine_claims(const std::string& name, const std::string& text,
                                              const std::map<std::string, std::string>& states) {
    std::vector<std::string> faults;
    const std::regex routine(R"(func_([0-9A-Fa-f]{8}))");
    for (const std::string& sentence : sentences_of(text)) {
        if (!says_missing(sentence)) {
            continue;
        }
        for (std::sregex_iterator it(sentence.begin(), sentence.end(), routine), end; it != end; ++it) {
            const std::string address = upper_case((*it)[1]);
            auto state = states.find(address);
            if (state != states.end() && state->second == "BUILT") {
                faults.push_back(name + ": func_" + address + " is BUILT but called missing in: " + sentence);
            }
        }
    }
    return faults;
}

// The "[pending] ..." lines `text` quotes (the text between the quotes).
std::vector<std::string> quoted_pending_lines(const std::string& text) {
    std::vector<std::string> lines;
    const std::regex quoted(R"re("(\[pending\][^"]*)")re");
    std::string joined = text;
    for (char& c : joined) {
        if (c == '\n') {
            c = ' ';
        }
    }
    // A quote the document wraps over two lines becomes one line with a single space.
    joined = std::regex_replace(joined, std::regex(" {2,}"), " ");
    for (std::sregex_iterator it(joined.begin(), joined.end(), quoted), end; it != end; ++it) {
        lines.push_back((*it)[1]);
    }
    return lines;
}

// The text of every C++ source of the program's own folders.
std::string program_sources(const fs::path& project) {
    std::string all;
    for (const char* folder : {"source", "tools", "platform", "renderer", "render-interface"}) {
        for (const fs::directory_entry& file : fs::recursive_directory_iterator(project / folder)) {
            std::string extension = file.path().extension().string();
            if (file.is_regular_file() && (extension == ".cpp" || extension == ".h")) {
                all += read_file(file.path());
            }
        }
    }
    return all;
}

// The scripts the documents tell a reader to run ("scripts/<name>.sh").
std::vector<std::string> named_scripts(const std::string& text) {
    std::vector<std::string> scripts;
    const std::regex script(R"(scripts/[A-Za-z0-9_-]+\.sh)");
    for (std::sregex_iterator it(text.begin(), text.end(), script), end; it != end; ++it) {
        scripts.push_back(it->str());
    }
    return scripts;
}

const char* const documents[] = {"README.md", "START_HERE.txt"};

}  // namespace

TEST(DocumentClaims, NoSentenceCallsABuiltRoutineMissing) {
    std::map<std::string, std::string> states = routine_states(KORVEL_GENERATED_SOURCE);
    ASSERT_GT(states.size(), 1000U) << "the routine lists were not found";
    std::vector<std::string> faults;
    for (const char* document : documents) {
        std::vector<std::string> found =
            stale_routine_claims(document, read_file(fs::path(KORVEL_PROJECT_SOURCE) / document), states);
        faults.insert(faults.end(), found.begin(), found.end());
    }
    EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
}

TEST(DocumentClaims, EveryQuotedPendingLineIsStillPrinted) {
    std::string sources = program_sources(KORVEL_PROJECT_SOURCE);
    for (const char* document : documents) {
        for (const std::string& line : quoted_pending_lines(read_file(fs::path(KORVEL_PROJECT_SOURCE) / document))) {
            EXPECT_NE(sources.find(line), std::string::npos) << document << " quotes a line no source prints: " << line;
        }
    }
}

TEST(DocumentClaims, EveryScriptNamedExists) {
    for (const char* document : documents) {
        std::vector<std::string> scripts = named_scripts(read_file(fs::path(KORVEL_PROJECT_SOURCE) / document));
        EXPECT_FALSE(scripts.empty()) << document;
        for (const std::string& script : scripts) {
            EXPECT_TRUE(fs::exists(fs::path(KORVEL_PROJECT_SOURCE) / script)) << document << " names " << script;
        }
    }
}

// The check itself, on small texts: what it must catch and what it must let pass.
TEST(DocumentClaims, TheCheckTellsStaleClaimsFromTrueOnes) {
    const std::map<std::string, std::string> states = {{"8006CA24", "BUILT"}, {"80001088", "PENDING"}};
    struct Case {
        const char* text;
        std::size_t faults;
    };
    const Case cases[] = {
        {"- the muzzle point the stream's light follows\n  (`func_8006CA24`) is not built yet;", 1},
        {"`func_80001088` stays a `PENDING` line: nothing enters it.", 0},
        {"The muzzle point (`func_8006CA24`) is drawn.\n\nThe rest is not built.", 0},
        {"Two routines, func_8006ca24 and func_80001088, are not built.", 1},
        {"func_12345678 is not built.", 0},  // not on any list: nothing to contradict
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stale_routine_claims("doc", c.text, states).size(), c.faults) << c.text;
    }
    EXPECT_EQ(named_scripts("run `scripts/run-game-data.sh --headless`, then scripts/run.sh."),
              (std::vector<std::string>{"scripts/run-game-data.sh", "scripts/run.sh"}));
    EXPECT_EQ(quoted_pending_lines("a run prints \"[pending] pause_self (pausing\n  the calling thread)\" and"),
              std::vector<std::string>{"[pending] pause_self (pausing the calling thread)"});
}

}  // namespace document_claims_test
