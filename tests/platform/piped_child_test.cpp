// The piped child process: its argument vector reaches the program unchanged (no shell in
// between), its standard input and output are the two pipes, standard error goes nowhere, the
// parent's ends do not leak into other children, a write to a pipe without a reader fails
// instead of raising SIGPIPE, and a child that does not end is killed and reaped.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/piped_child.h"
#include "support/temporary_folder.h"

namespace piped_child_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A shell script at `path` (made executable) with `body` after its first line.
void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

std::string read_all(platform::PipedChild& child) {
    std::string text;
    char buffer[4096];
    for (long count; (count = child.read_output(buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

std::string file_text(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

platform::PipedChild start(const fs::path& executable, const std::vector<std::string>& arguments) {
    platform::PipedChild::StartError error;
    std::optional<platform::PipedChild> child = platform::PipedChild::start(executable, arguments, error);
    if (!child) {
        ADD_FAILURE() << "could not start " << executable << ": error " << error.error_code;
        std::abort();
    }
    return std::move(*child);
}

TEST(PipedChild, ArgumentsReachTheProgramWordForWordAndItsInputComesBackOnItsOutput) {
    test_support::TemporaryFolder folder;
    const fs::path script = folder.path() / "dir with 'quotes' and \"spaces\"" / "echo back";
    fs::create_directories(script.parent_path());
    // Each argument on its own line, then standard input copied; the error text must go nowhere.
    write_script(script, "printf '%s\\n' \"$@\"\necho noise >&2\ncat\n");
    const std::vector<std::string> arguments = {script.string(), "plain", "two words", "$HOME", "a;b|c", "\"q\""};
    platform::PipedChild child = start(script, arguments);

    const int input = child.take_input();
    EXPECT_EQ(child.take_input(), -1);
    const std::string sent = "fed through the pipe\n";
    EXPECT_EQ(platform::write_to_pipe(input, sent.data(), sent.size()), static_cast<long>(sent.size()));
    platform::close_pipe_end(input);

    EXPECT_EQ(read_all(child), "plain\ntwo words\n$HOME\na;b|c\n\"q\"\n" + sent);
    EXPECT_TRUE(child.wait_for_exit(60s));
}

TEST(PipedChild, TheParentsPipeEndsAreNotInheritedByOtherChildren) {
    test_support::TemporaryFolder folder;
    const fs::path script = folder.path() / "list";
    // The open descriptors of the child other than 0, 1 and 2 (the listing's own one aside).
    write_script(script, "ls /proc/$$/fd > \"$1\"\n");
    platform::PipedChild first = start(script, {"list", (folder.path() / "first").string()});
    platform::PipedChild second = start(script, {"list", (folder.path() / "second").string()});
    EXPECT_TRUE(first.wait_for_exit(60s));
    EXPECT_TRUE(second.wait_for_exit(60s));
    // /bin/sh keeps the script itself open on one descriptor; the second child must hold no more
    // than the first, although the first child's pipe ends were open in the parent meanwhile.
    EXPECT_EQ(file_text(folder.path() / "second"), file_text(folder.path() / "first"));
}

TEST(PipedChild, AMissingExecutableReportsTheSystemsErrorAndNoPipeFailure) {
    platform::PipedChild::StartError error;
    EXPECT_FALSE(platform::PipedChild::start("/nonexistent/decoder", {"decoder"}, error));
    EXPECT_FALSE(error.pipes_failed);
    EXPECT_EQ(error.error_code, ENOENT);
}

TEST(PipedChild, AWriteToAPipeWhoseReaderEndedFailsWithoutRaisingSigpipe) {
    platform::PipedChild child = start("/bin/true", {"true"});
    EXPECT_TRUE(child.wait_for_exit(60s));
    const int input = child.take_input();
    const std::vector<char> bytes(65536, 'x');
    // With SIGPIPE at its default, a raised signal would end the test binary here.
    EXPECT_EQ(platform::write_to_pipe(input, bytes.data(), bytes.size()), -1);
    EXPECT_EQ(errno, EPIPE);
    platform::close_pipe_end(input);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(PipedChild, AChildThatDoesNotEndIsKilledAndReaped) {
    platform::PipedChild child = start("/bin/sleep", {"sleep", "600"});
    const int pid = child.process_id();
    EXPECT_FALSE(child.wait_for_exit(10ms));
    EXPECT_EQ(::kill(pid, 0), 0);  // still there
    child.kill();
    EXPECT_TRUE(child.wait_for_exit(60s));
    EXPECT_EQ(::kill(pid, 0), -1);  // reaped: no such process any more
    EXPECT_EQ(errno, ESRCH);
}

TEST(PipedChild, AChildReadingWhileTheParentWritesSeesItsInputEndWhenTheParentClosesIt) {
    // The child counts its input's bytes: the input's end reaches it once the parent closes it.
    platform::PipedChild child = start("/usr/bin/wc", {"wc", "-c"});
    const int input = child.take_input();
    const std::string sent(300000, 'y');  // more than a pipe holds: the child reads as we write
    long written = 0;
    while (written < static_cast<long>(sent.size())) {
        const long count = platform::write_to_pipe(input, sent.data() + written, sent.size() - written);
        ASSERT_GT(count, 0);
        written += count;
    }
    platform::close_pipe_end(input);
    EXPECT_EQ(read_all(child), "300000\n");
    EXPECT_TRUE(child.wait_for_exit(60s));
}

}  // namespace

}  // namespace piped_child_test
