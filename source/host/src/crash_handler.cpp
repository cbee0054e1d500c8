#include "host/crash_handler.h"

#include <atomic>
#include <string>

#include "platform/code_symbols.h"
#include "platform/crash_dump.h"
#include "recomp/console_memory.h"

namespace host {
namespace {

// Longer folder paths than this cannot be opened by the system anyway.
constexpr std::size_t folder_capacity = 4096;

// How much of the crashing thread's stack is searched for the game routine it was running,
// and how many code addresses found there are looked up.
constexpr std::size_t searched_stack_words = 8192;
constexpr std::size_t searched_code_addresses = 1024;

// The build stamp of line 2: the date as "Mmm dd yyyy" and the time as "hh:mm:ss".
constexpr const char* build_date = __DATE__;
constexpr const char* build_time = __TIME__;

// Process-wide state of the crash handler: written by install_crash_handler before the
// handler is armed and only read by it afterwards. The handler allocates nothing: its texts
// are assembled in the buffers kept here.
struct CrashHandlerState {
    char runtime_dir[folder_capacity] = {};
    char crashes_dir[folder_capacity] = {};
    bool folders_known = false;  // both paths stored (false when too long)
    platform::ImageRange image;
    CrashDumpWriter write_dump = platform::write_crash_dump;
    std::atomic<bool> in_crash = false;

    platform::SignalSafeText summary;
    platform::SignalSafeText line;
    platform::SignalSafeText stem;
    platform::SignalSafeText report_path;
    platform::SignalSafeText dump_path;
    uint64_t stack_words[searched_stack_words] = {};
    uint64_t code_addresses[searched_code_addresses] = {};
};

CrashHandlerState crash_state;

bool store_path(const std::filesystem::path& path, char (&destination)[folder_capacity]) {
    const std::string& text = path.native();
    if (text.size() >= folder_capacity) {
        return false;
    }
    text.copy(destination, text.size());
    destination[text.size()] = '\0';
    return true;
}

const char* access_name(platform::MemoryAccess access) {
    switch (access) {
        case platform::MemoryAccess::read:
            return "read";
        case platform::MemoryAccess::write:
            return "write";
        case platform::MemoryAccess::execute:
            break;
    }
    return "execute";
}

// "Korvel_<yyyy>-<mm>-<dd>_<hh>-<mm>-<ss>-<ms>_pid-<pid>" and the two paths formed from it.
void prepare_crash_file_names() {
    platform::LocalTime now = platform::signal_safe_local_time();
    crash_state.stem.clear();
    crash_state.stem.text("Korvel_").decimal(now.year, 4).text("-").decimal(now.month, 2).text("-");
    crash_state.stem.decimal(now.day, 2).text("_").decimal(now.hour, 2).text("-").decimal(now.minute, 2);
    crash_state.stem.text("-").decimal(now.second, 2).text("-").decimal(now.millisecond, 3);
    crash_state.stem.text("_pid-").decimal(platform::current_process_id());
    crash_state.report_path.clear();
    crash_state.report_path.text(crash_state.crashes_dir).text("/").text(crash_state.stem.c_str()).text(".txt");
    crash_state.dump_path.clear();
    crash_state.dump_path.text(crash_state.crashes_dir).text("/").text(crash_state.stem.c_str()).text(".dmp");
}

void write_report_heading(platform::SignalSafeFile& report, const platform::CrashContext& crash) {
    platform::SignalSafeText& line = crash_state.line;
    line.clear();
    line.text("Korvel: Dunmere 64 Recompiled crash report\n");
    line.text("build=").text(build_date).text(" ").text(build_time);
    line.text(" process=").decimal(platform::current_process_id());
    line.text(" thread=").decimal(static_cast<uint32_t>(crash.thread)).text("\n");
    report.write(line);
    print_exception_summary(report, &crash);
}

void write_report_line(platform::SignalSafeFile& report, const char* label, const char* value) {
    crash_state.line.clear();
    crash_state.line.text(label).text(value).text("\n");
    report.write(crash_state.line);
}

void write_report_error_line(platform::SignalSafeFile& report, const char* label, int error) {
    crash_state.line.clear();
    crash_state.line.text(label).decimal(static_cast<uint32_t>(error)).text("\n");
    report.write(crash_state.line);
}

// The dump beside the report, and the report's line about it. Without a report only the dump
// is attempted.
void write_dump(platform::SignalSafeFile* report, const platform::CrashContext& crash) {
    platform::SignalSafeFile dump = platform::SignalSafeFile::create_replacing(crash_state.dump_path.c_str());
    if (!dump.is_open()) {
        if (report != nullptr) {
            write_report_error_line(*report, "[crash] minidump file creation failed error=", dump.error());
        }
        return;
    }
    bool written = crash_state.write_dump(dump, crash, crash_state.image) && dump.close();
    if (report == nullptr) {
        return;
    }
    if (written) {
        write_report_line(*report, "[crash] minidump=", crash_state.dump_path.c_str());
    } else {
        write_report_error_line(*report, "[crash] minidump failed error=", dump.error());
    }
}

// The code addresses of the crashing thread, innermost first: where it stopped, then the words
// on its stack that point into the executable (its return addresses among them).
std::span<const uint64_t> crashing_code_addresses(const platform::CrashContext& crash) {
    std::size_t count = 0;
    crash_state.code_addresses[count++] = crash.instruction_pointer;
    std::size_t read = platform::read_memory_signal_safe(crash.stack_pointer, crash_state.stack_words,
                                                         sizeof(crash_state.stack_words));
    for (std::size_t i = 0; i < read / sizeof(uint64_t) && count < searched_code_addresses; ++i) {
        if (crash_state.image.contains(crash_state.stack_words[i])) {
            crash_state.code_addresses[count++] = crash_state.stack_words[i];
        }
    }
    return {crash_state.code_addresses, count};
}

// What the crash meant for the game: the recompiled routine the thread was running (the
// innermost one on its stack, so the last one entered that has not returned) and the console
// address a faulting access reached, when it lies in the console's address space.
void print_game_summary(platform::SignalSafeFile& out, const platform::CrashContext& crash) {
    platform::SignalSafeText& line = crash_state.line;
    line.clear();
    platform::NamedFunction routine;
    if (platform::find_function_named("func_", crashing_code_addresses(crash), crash_state.image, routine)) {
        line.text("[crash] game routine=").text(routine.name).text("\n");
    } else {
        line.text("[crash] game routine=none on the crashing thread's stack\n");
    }
    uint32_t console_address = 0;
    if (crash.access_fault && recomp::console_address_at(crash.target, console_address)) {
        line.text("[crash] console address=0x").hex(console_address, 8).text("\n");
    }
    out.write(line);
}

void write_dump_without_report(platform::SignalSafeFile& standard_error, const platform::CrashContext& crash) {
    write_dump(nullptr, crash);
    write_report_line(standard_error, "[crash] the report could not be written: ", crash_state.report_path.c_str());
}

// Runs inside the fatal-signal handler on the crashing thread; the process ends with the
// crash's signal when it returns.
void crash_filter(const platform::CrashContext& crash) {
    if (crash_state.in_crash.exchange(true)) {
        // A crash while handling one (or on another thread meanwhile): no second report.
        platform::end_process_with_signal(crash.signal);
    }
    platform::SignalSafeFile standard_error = platform::SignalSafeFile::standard_error();
    print_exception_summary(standard_error, &crash);
    print_game_summary(standard_error, crash);
    if (!crash_state.folders_known) {
        return;  // folder paths too long to be opened: the summary is all there is
    }
    prepare_crash_file_names();
    // The folders may have been removed since start-up.
    if (!ensure_crash_folders()) {
        write_dump_without_report(standard_error, crash);
        return;
    }
    platform::SignalSafeFile report = platform::SignalSafeFile::create_replacing(crash_state.report_path.c_str());
    if (!report.is_open()) {
        write_dump_without_report(standard_error, crash);
        return;
    }
    write_report_heading(report, crash);
    write_dump(&report, crash);
    write_report_line(report, "[crash] report=", crash_state.report_path.c_str());
    report.close();
    write_report_line(standard_error, "[crash] report=", crash_state.report_path.c_str());
}

}  // namespace

void install_crash_handler(const std::filesystem::path& runtime_dir) {
    install_crash_handler(runtime_dir, platform::write_crash_dump);
}

void install_crash_handler(const std::filesystem::path& runtime_dir, CrashDumpWriter write_dump) {
    crash_state.folders_known = store_path(runtime_dir, crash_state.runtime_dir) &&
                                store_path(runtime_dir / "crashes", crash_state.crashes_dir);
    crash_state.image = platform::executable_image();
    crash_state.write_dump = write_dump;
    platform::prepare_signal_safe_local_time();
    ensure_crash_folders();
    platform::install_crash_signal_handlers(crash_filter);
}

bool ensure_crash_folders() {
    if (!crash_state.folders_known) {
        return false;
    }
    bool runtime = platform::make_folder_signal_safe(crash_state.runtime_dir);
    bool crashes = platform::make_folder_signal_safe(crash_state.crashes_dir);
    return runtime && crashes;
}

void print_exception_summary(platform::SignalSafeFile& out, const platform::CrashContext* crash) {
    if (crash == nullptr || !out.is_open()) {
        return;
    }
    const uint64_t base = crash_state.image.base;
    platform::SignalSafeText& summary = crash_state.summary;
    summary.clear();
    summary.text("[crash] exception=0x").hex(static_cast<uint32_t>(crash->signal), 8);
    summary.text(" address=0x").hex(crash->instruction_pointer, 16);
    summary.text(" module_base=0x").hex(base, 16);
    summary.text(" rva=0x").hex(crash->instruction_pointer - base).text("\n");
    summary.text("[crash] rip=0x").hex(crash->instruction_pointer, 16);
    summary.text(" rsp=0x").hex(crash->stack_pointer, 16);
    summary.text(" rax=0x").hex(crash->rax, 16);
    summary.text(" rcx=0x").hex(crash->rcx, 16).text("\n");
    if (crash->access_fault) {
        summary.text("[crash] access=").text(access_name(crash->access));
        summary.text(" target=0x").hex(crash->target, 16).text("\n");
    }
    out.write(summary);
}

}  // namespace host
