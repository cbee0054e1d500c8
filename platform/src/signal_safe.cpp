/*
 * Builds text, writes files, reads memory and tells the local time using fixed buffers and direct
 * system calls, without the heap or stdio. Numbers are formatted into local arrays and appended
 * through text(), which cuts off at the buffer's capacity. A file object keeps the errno of its
 * latest failure, while its methods only return false. prepare_signal_safe_local_time has to run
 * beforehand in ordinary code, since localtime_r may lock or allocate; until then the local time
 * comes out as UTC.
 */
#include "platform/signal_safe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace platform {
namespace {

constexpr uint64_t page_size = 4096;

// The local time zone's offset from UTC in seconds, noted by prepare_signal_safe_local_time.
std::atomic<int64_t> utc_offset_seconds = 0;

// The civil date of a day counted from 1970-01-01 (proleptic Gregorian calendar).
void civil_from_days(int64_t days, LocalTime& time) {
    // Counts from 0000-03-01 instead, so the leap day falls at the end of a year. 1970-01-01 (day
    // 0) becomes 719468: era 4, year 369 of it, day 306 of that year, month index 10, hence
    // January 1.
    days += 719468;
    // An era is 400 years, or 146097 days; the adjustment rounds negative days down rather than
    // towards zero.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    // Takes out the leap days before dividing, or the last day of a leap year would spill into the
    // next.
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t month_index = (5 * day_of_year + 2) / 153;  // March = 0
    const int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
    time.day = static_cast<uint32_t>(day_of_year - (153 * month_index + 2) / 5 + 1);
    time.month = static_cast<uint32_t>(month);
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    time.year = static_cast<uint32_t>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

SignalSafeText& SignalSafeText::text(const char* value) {
    // Keeps one byte for the terminator; text that does not fit is dropped silently.
    while (*value != '\0' && size_ + 1 < capacity) {
        buffer_[size_++] = *value++;
    }
    buffer_[size_] = '\0';
    return *this;
}

SignalSafeText& SignalSafeText::hex(uint64_t value, int min_digits) {
    // Sixteen digits and a terminator. Digits arrive lowest first, are padded with zeros and then
    // reversed: 0x1F with min_digits 4 gives 001F.
    char digits[17] = {};
    int count = 0;
    do {
        digits[count++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (count < min_digits && count < 16) {
        digits[count++] = '0';
    }
    char forward[17] = {};
    for (int i = 0; i < count; ++i) {
        forward[i] = digits[count - 1 - i];
    }
    return text(forward);
}

SignalSafeText& SignalSafeText::decimal(uint64_t value, int min_digits) {
    // The largest 64-bit value has 20 decimal digits, plus the terminator.
    char digits[21] = {};
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count < min_digits && count < 20) {
        digits[count++] = '0';
    }
    char forward[21] = {};
    for (int i = 0; i < count; ++i) {
        forward[i] = digits[count - 1 - i];
    }
    return text(forward);
}

void SignalSafeText::clear() {
    size_ = 0;
    buffer_[0] = '\0';
}

SignalSafeFile SignalSafeFile::create_replacing(const char* path) {
    int descriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A failed open still yields an object, holding descriptor -1 and the reason.
    return SignalSafeFile(descriptor, descriptor < 0 ? errno : 0, true);
}

SignalSafeFile SignalSafeFile::standard_error() {
    return SignalSafeFile(STDERR_FILENO, 0, false);
}

// The source is left with -1, so its destructor cannot close the descriptor a second time.
SignalSafeFile::SignalSafeFile(SignalSafeFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), error_(other.error_), owned_(other.owned_) {}

SignalSafeFile::~SignalSafeFile() {
    close();
}

bool SignalSafeFile::write(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    // The kernel may accept only part of the data, so the rest is offered again.
    while (size > 0) {
        ssize_t written = ::write(descriptor_, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes sets no errno and counts as EIO, otherwise the loop could spin
        // forever.
        if (written <= 0) {
            error_ = written < 0 ? errno : EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool SignalSafeFile::overwrite_at(uint64_t offset, const void* data, std::size_t size) {
    if (lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        error_ = errno;
        return false;
    }
    bool written = write(data, size);
    // Returns to the end even when the write failed, so that later writes append.
    if (lseek(descriptor_, 0, SEEK_END) < 0) {
        error_ = errno;
        return false;
    }
    return written;
}

bool SignalSafeFile::close() {
    // Gives up the descriptor first, making a second close, or the destructor's, do nothing.
    // Standard error is let go but stays open.
    int descriptor = std::exchange(descriptor_, -1);
    if (descriptor < 0 || !owned_) {
        return true;
    }
    if (::close(descriptor) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

bool make_folder_signal_safe(const char* path) {
    if (mkdir(path, 0755) == 0) {
        return true;
    }
    struct stat status {};
    // An existing folder counts as success, another kind of file by that name does not. errno is
    // tested before stat can change it.
    return errno == EEXIST && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

std::size_t read_memory_signal_safe(uint64_t address, void* destination, std::size_t size) {
    // The kernel copies for us and answers EFAULT for unmapped or unreadable pages instead
    // of faulting. Each piece lies within one page, so a partial result ends at a page edge.
    std::size_t copied = 0;
    while (copied < size) {
        uint64_t at = address + copied;
        // Bytes left in this page: 16 for an address ending in FF0.
        std::size_t piece = static_cast<std::size_t>(page_size - at % page_size);
        if (piece > size - copied) {
            piece = size - copied;
        }
        iovec local{static_cast<char*>(destination) + copied, piece};
        iovec remote{reinterpret_cast<void*>(at), piece};
        ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (got <= 0) {
            break;
        }
        copied += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < piece) {
            break;
        }
    }
    return copied;
}

void prepare_signal_safe_local_time() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // Seconds east of UTC. A later daylight saving change goes unnoticed until this runs again.
    utc_offset_seconds.store(local.tm_gmtoff);
}

LocalTime signal_safe_local_time() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t seconds = now.tv_sec + utc_offset_seconds.load();
    // Rounds down before 1970 too: second -1 is day -1, 23:59:59.
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t of_day = seconds - days * 86400;
    LocalTime time;
    civil_from_days(days, time);
    time.hour = static_cast<uint32_t>(of_day / 3600);
    time.minute = static_cast<uint32_t>(of_day / 60 % 60);
    time.second = static_cast<uint32_t>(of_day % 60);
    time.millisecond = static_cast<uint32_t>(now.tv_nsec / 1000000);
    return time;
}

}  // namespace platform
