/*
 * Checks that a range of code bytes can be made writable while staying executable, and that the
 * rights of each page it touches can be put back afterwards. A test maps two adjacent pages, gives
 * them the rights it needs, then queries, changes or restores a 16-byte range through the platform
 * functions. The page lists these return are compared entry by entry, and a pipe-based probe asks
 * the kernel whether the real rights agree. Both helpers release their pipe or mapping when the
 * test ends.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/code_protection.h"

namespace code_protection_test {

namespace {

using platform::page_execute;
using platform::page_read;
using platform::page_write;

// Asked of the system at run time, since mprotect and munmap work on whole pages and need
// page-aligned addresses.
const std::size_t page_size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// Asks the kernel to copy through a pipe from or into one byte: it answers EFAULT instead of
// faulting when the page does not allow the access, so a test learns a page's rights without
// touching it itself.
class AccessProbe {
public:
    AccessProbe() {
        EXPECT_EQ(pipe(fds_), 0);
    }
    ~AccessProbe() {
        close(fds_[0]);
        close(fds_[1]);
    }
    bool readable(const uint8_t* address) {
        // Writing to the pipe makes the kernel read from `address`; an unreadable page fails the
        // write and leaves the pipe empty.
        if (write(fds_[1], address, 1) != 1) {
            return false;
        }
        // The byte is taken out again so that the next probe on this pipe starts empty.
        uint8_t drained = 0;
        return read(fds_[0], &drained, 1) == 1;
    }
    // Stores 0xC3 (a return instruction) at `address` when the page allows writing.
    bool writable(uint8_t* address) {
        const uint8_t byte = 0xC3;
        // The byte goes in first, because a read from an empty pipe would block instead of testing
        // the page.
        EXPECT_EQ(write(fds_[1], &byte, 1), 1);
        if (read(fds_[0], address, 1) == 1) {
            return true;
        }
        // A refused copy leaves the byte in the pipe. Draining it into a local keeps a later
        // readable() from getting this stale byte.
        uint8_t drained = 0;
        EXPECT_EQ(read(fds_[0], &drained, 1), 1);
        return false;
    }

private:
    int fds_[2] = {-1, -1};
};

// Two adjacent pages of their own, mapped readable and writable until a test sets them.
struct TwoPages {
    TwoPages() {
        void* block = mmap(nullptr, 2 * page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(block, MAP_FAILED);
        first = static_cast<uint8_t*>(block);
        second = first + page_size;
        // Filled while the pages are still writable; any offset can then be called as a function
        // that returns at once.
        std::memset(first, 0xC3, 2 * page_size);  // return instructions throughout
    }
    ~TwoPages() {
        munmap(first, 2 * page_size);
    }  // pages a test unmapped already are skipped
    uint8_t* first = nullptr;
    uint8_t* second = nullptr;
};

void expect_pages(const platform::RangeProtection& pages, std::initializer_list<platform::PageProtection> expected) {
    // Ends this helper on a length mismatch, before the loop could index past the end of `pages`.
    ASSERT_EQ(pages.size(), expected.size());
    std::size_t i = 0;
    for (const platform::PageProtection& page : expected) {
        EXPECT_EQ(pages[i].page, page.page) << "page " << i;
        EXPECT_EQ(pages[i].access, page.access) << "page " << i;
        ++i;
    }
}

TEST(CodeProtection, SixteenBytesAcrossTwoPagesGetWritableAndEachPageGetsItsOwnProtectionBack) {
    TwoPages pages;
    ASSERT_EQ(mprotect(pages.first, page_size, PROT_READ), 0);
    ASSERT_EQ(mprotect(pages.second, page_size, PROT_READ | PROT_EXEC), 0);
    // Eight bytes lie in each page: entry + 7 is the last byte of the first, and entry + 15 is
    // byte 7 of the second.
    uint8_t* entry = pages.second - 8;

    std::optional<platform::RangeProtection> saved = platform::make_writable_executable(entry, 16);
    ASSERT_TRUE(saved.has_value());
    expect_pages(*saved, {{reinterpret_cast<uintptr_t>(pages.first), page_read},
                          {reinterpret_cast<uintptr_t>(pages.second), page_read | page_execute}});
    AccessProbe probe;
    EXPECT_TRUE(probe.writable(entry));
    EXPECT_TRUE(probe.writable(entry + 15));

    ASSERT_TRUE(platform::restore_protection(*saved));
    EXPECT_TRUE(probe.readable(entry));
    EXPECT_FALSE(probe.writable(entry));
    EXPECT_FALSE(probe.writable(entry + 15));
    reinterpret_cast<void (*)()>(pages.second)();  // the second page still runs code
    std::optional<platform::RangeProtection> now = platform::query_protection(entry, 16);
    ASSERT_TRUE(now.has_value());
    expect_pages(*now, {{reinterpret_cast<uintptr_t>(pages.first), page_read},
                        {reinterpret_cast<uintptr_t>(pages.second), page_read | page_execute}});
}

TEST(CodeProtection, TheRangeKeepsRunningCodeWhileItIsWritable) {
    TwoPages pages;
    ASSERT_EQ(mprotect(pages.first, 2 * page_size, PROT_READ | PROT_EXEC), 0);
    // Bytes 64 to 79 lie wholly in the first page, so one saved entry is expected although both
    // pages were set.
    uint8_t* code = pages.first + 64;

    std::optional<platform::RangeProtection> saved = platform::make_writable_executable(code, 16);
    ASSERT_TRUE(saved.has_value());
    expect_pages(*saved, {{reinterpret_cast<uintptr_t>(pages.first), page_read | page_execute}});
    code[0] = 0xC3;
    reinterpret_cast<void (*)()>(code)();  // written and run on the same page at once
    reinterpret_cast<void (*)()>(pages.first)();
    EXPECT_TRUE(platform::restore_protection(*saved));
    AccessProbe probe;
    EXPECT_FALSE(probe.writable(code));
}

TEST(CodeProtection, AProgramFunctionsCodeIsExecutableAndNotWritable) {
    // The address of a function linked into the program serves as a sample of ordinary compiled
    // code.
    const void* code = reinterpret_cast<const void*>(&platform::query_protection);
    std::optional<platform::RangeProtection> pages = platform::query_protection(code, 16);
    ASSERT_TRUE(pages.has_value());
    // Without this check an empty list would skip the loop and pass.
    ASSERT_FALSE(pages->empty());
    for (const platform::PageProtection& page : *pages) {
        EXPECT_TRUE(page.access & page_execute);
        EXPECT_FALSE(page.access & page_write);
    }
}

TEST(CodeProtection, ARangeReachingAnUnmappedPageIsRefusedAndLeftAsItWas) {
    TwoPages pages;
    ASSERT_EQ(mprotect(pages.first, page_size, PROT_READ), 0);
    // Leaves a hole after the first page, so the range starts in mapped memory and ends outside
    // it.
    ASSERT_EQ(munmap(pages.second, page_size), 0);
    uint8_t* entry = pages.second - 8;

    EXPECT_FALSE(platform::query_protection(entry, 16).has_value());
    EXPECT_FALSE(platform::make_writable_executable(entry, 16).has_value());
    AccessProbe probe;
    // The first page must still be read-only: a refusal may not leave the mapped half of the range
    // writable.
    EXPECT_TRUE(probe.readable(entry));
    EXPECT_FALSE(probe.writable(entry));
}

}  // namespace

}  // namespace code_protection_test
