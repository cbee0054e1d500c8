/*
 * Builds the file directory of a synthetic cartridge image in two stages: the slash-separated
 * paths first become a tree of nodes, then the tree is flattened into fixed-size entries whose
 * names survive only as hashes. The weights for those hashes come from the image itself, so the
 * image must hold them before a directory is added. File contents go in first and the directory
 * last, and the caller gets back the PI addresses it recorded for the files.
 */
#include "support/cartridge_files.h"

#include <deque>
#include <memory>
#include <stdexcept>

namespace test_support {
namespace {

// An entry is three words: offset or address, then size with the two flag bits, then name hash.
// Sizes must stay below 0x40000000 so that they do not run into the flags.
constexpr uint32_t entry_size = 12;
constexpr uint32_t directory_bit = 0x80000000;
constexpr uint32_t flag_bit = 0x40000000;

struct Node {
    std::string name;
    bool directory = true;
    DirectoryFile file;
    std::vector<std::unique_ptr<Node>> children;
};

// Splits at every slash and keeps empty pieces: "a//b" gives "a", "" and "b", and an empty path
// gives one empty component. The result is therefore never empty, which build_file_directory
// relies on when it takes back().
std::vector<std::string> components_of(const std::string& path) {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        components.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) {
            return components;
        }
        start = slash + 1;
    }
}

Node& directory_child(Node& parent, const std::string& name) {
    for (auto& child : parent.children) {
        if (child->name == name) {
            // Only directories are queued when the tree is flattened, so children hung below a
            // file node would be lost.
            if (!child->directory) {
                throw std::invalid_argument("a file and a directory share the name " + name);
            }
            return *child;
        }
    }
    parent.children.push_back(std::make_unique<Node>());
    parent.children.back()->name = name;
    return *parent.children.back();
}

void put_word(std::vector<uint8_t>& bytes, std::size_t at, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
    }
}

}  // namespace

NameHashTable name_hash_table(std::span<const uint8_t> image) {
    NameHashTable table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const uint8_t* word = image.data() + name_hash_table_offset + 4 * i;
        table[i] = static_cast<uint32_t>(word[0]) << 24 | word[1] << 16 | word[2] << 8 | word[3];
    }
    return table;
}

// Multiplies each byte by the weight of its position and sums modulo 2^32; the weights start over
// after the 31st character. "Ab" gives 97 * table[0] + 98 * table[1].
uint32_t name_hash(const NameHashTable& table, std::string_view name) {
    uint32_t sum = 0;
    std::size_t weight = 0;
    for (char c : name) {
        uint8_t byte = static_cast<uint8_t>(c);
        if (byte >= 'A' && byte <= 'Z') {
            byte = static_cast<uint8_t>(byte + ('a' - 'A'));
        }
        sum += byte * table[weight];
        weight = (weight + 1) % table.size();
    }
    return sum;
}

std::vector<uint8_t> build_file_directory(const NameHashTable& table, const std::vector<DirectoryFile>& files) {
    Node root;
    for (const DirectoryFile& file : files) {
        std::vector<std::string> components = components_of(file.path);
        Node* parent = &root;
        for (std::size_t i = 0; i + 1 < components.size(); ++i) {
            parent = &directory_child(*parent, components[i]);
        }
        auto node = std::make_unique<Node>();
        node->name = components.back();
        node->directory = false;
        node->file = file;
        parent->children.push_back(std::move(node));
    }

    // Breadth first: the root's entry, then each directory's children together.
    std::vector<uint8_t> image(file_directory_size, 0);
    std::deque<std::pair<const Node*, uint32_t>> directories = {{&root, 0}};
    uint32_t used = entry_size;
    // Entries are reserved when their directory is taken from the queue. With two children in the
    // root, first is 12 and used becomes 36, so the root's entry holds 12 and 0x80000000 | 24; the
    // next directory's children start at 36.
    while (!directories.empty()) {
        auto [directory, entry] = directories.front();
        directories.pop_front();
        uint32_t first = used;
        used += entry_size * static_cast<uint32_t>(directory->children.size());
        // Checked before any write, since put_word does not check bounds. 0x5AC bytes hold 121
        // entries, the root's included.
        if (used > file_directory_size) {
            throw std::invalid_argument("the directory does not fit in its cartridge area");
        }
        put_word(image, entry, first);
        put_word(image, entry + 4, directory_bit | (used - first));
        uint32_t child_entry = first;
        for (const auto& child : directory->children) {
            if (child->directory) {
                directories.push_back({child.get(), child_entry});
            } else {
                put_word(image, child_entry, child->file.cartridge_address);
                put_word(image, child_entry + 4, child->file.size | (child->file.flag ? flag_bit : 0));
            }
            put_word(image, child_entry + 8, name_hash(table, child->name));
            child_entry += entry_size;
        }
    }
    return image;
}

std::vector<uint32_t> add_file_directory(std::vector<uint8_t>& image, const std::vector<StoredFile>& files) {
    std::vector<DirectoryFile> entries;
    std::vector<uint32_t> addresses;
    for (const StoredFile& file : files) {
        if (file.offset + file.content.size() > image.size()) {
            throw std::invalid_argument("the file " + file.path + " does not fit in the image");
        }
        std::copy(file.content.begin(), file.content.end(), image.begin() + file.offset);
        addresses.push_back(cartridge_pi_base + file.offset);
        entries.push_back({file.path, addresses.back(), static_cast<uint32_t>(file.content.size())});
    }
    // The weights are read after the contents are copied, so a file placed over them changes the
    // hashes.
    std::vector<uint8_t> directory = build_file_directory(name_hash_table(image), entries);
    std::copy(directory.begin(), directory.end(), image.begin() + file_directory_offset);
    return addresses;
}

}  // namespace test_support
