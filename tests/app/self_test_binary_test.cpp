// The real executable in its self-test mode, with its own temporary, data and cache folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <vector>

#include "support/test_support.hpp"

namespace zivra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Compared with the whole of standard output, final line feed included, so one extra line from the
// binary fails the tests.
constexpr const char* kPassLine =
    "Native self-test passed: file boundary, HTTPS validation, symbol mapping. No Keychain data "
    "read.\n";
constexpr const char* kFailureLine = "Native self-test failed.\n";

struct Outcome {
  int status = -1;  // the exit status, or -1 when the run had to be killed
  std::string out;
  std::string err;
};

// A started process of the binary, in a process group of its own so it can be ended whole.
class Process {
 public:
  // Starts the binary with both output streams on pipes. The environment strings are built before
  // the fork, and the pipes are close-on-exec; dup2 clears that flag on descriptors 1 and 2, so
  // the new program keeps only those ends.
  Process(const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& env) {
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    std::vector<std::string> environment;
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    pid_ = ::fork();
    // The child leads a new process group whose id is its own pid, which is what lets finish
    // signal the whole group. execve returns only on failure; _exit then gives 127 without running
    // the test program's exit handlers in the copy.
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      // These pointers refer to strings held by binary and arguments, which must stay alive and
      // unchanged until execve. Both this list and envp have to end in a null pointer.
      std::vector<char*> argv;
      const std::string binary = ZIVRA_BINARY_DIR "/bin/zivra";
      argv.push_back(const_cast<char*>(binary.c_str()));
      for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      // Only the given variables are passed on; nothing from the test runner's own environment
      // reaches the binary.
      for (auto& entry : environment) envp.push_back(entry.data());
      envp.push_back(nullptr);
      ::execve(binary.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent has just closed its copies of the write ends. If it kept them, reading would
    // never reach the end of the output.
    out_ = out[0];
    err_ = err[0];
  }

  // Waits up to the deadline for the process to end, then ends its group.
  Outcome finish(std::chrono::milliseconds deadline) {
    Outcome run;
    const auto end = std::chrono::steady_clock::now() + deadline;
    bool exited = false;
    int status = 0;
    while (true) {
      // Once the process has been reaped its pid must not be waited for again, so the flag guards
      // the call.
      if (!exited && ::waitpid(pid_, &status, WNOHANG) == pid_) exited = true;
      pollfd fds[] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      // The wait is the smaller of the time left and 50 ms, so a silent process is looked at again
      // soon: with 30 ms left it waits 30.
      if (::poll(fds, 2, static_cast<int>(std::min<long>(left.count(), 50))) > 0) {
        bool open = false;
        for (auto& [fd, text] : {std::pair{out_, &run.out}, std::pair{err_, &run.err}}) {
          char buffer[4096];
          const ssize_t got = ::read(fd, buffer, sizeof buffer);
          if (got > 0) text->append(buffer, static_cast<std::size_t>(got));
          // Only a read of 0 means the writer's end is closed; data or an error leaves the stream
          // counted as open.
          if (got != 0) open = true;
        }
        if (!open && exited) break;
      } else if (exited) {
        // The process is gone and nothing arrived during the wait, so a descendant that still
        // holds a pipe does not keep the run going.
        break;
      }
    }
    // A negative pid addresses the whole group, so children of the binary are killed too. The
    // second wait then reaps the process and leaves no zombie.
    if (!exited) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      run.status = -1;
    } else {
      // A death by signal is given as 128 plus its number, as shells do: an abort, signal 6, reads
      // as 134. It therefore differs from the -1 of a killed run.
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::close(out_);
    ::close(err_);
    return run;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// Names the entries directly inside the folder that start with the test prefix. A folder that
// cannot be opened gives an empty list instead of an exception.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().starts_with("zivra-test-")) {
      found.push_back(entry.path().filename());
    }
  }
  return found;
}

// Gives each test its own home, temporary, data and cache locations. Only the first two are
// created here, so the binary has to make the others. Tests change env before calling run to set
// up a failure.
class SelfTestBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "home");
    env = {{"HOME", (dir / "home").string()},
           {"TMPDIR", (dir / "tmp").string()},
           {"XDG_DATA_HOME", (dir / "data").string()},
           {"XDG_CACHE_HOME", (dir / "cache").string()},
           {"PATH", "/usr/bin:/bin"}};
  }
  Outcome run(const std::vector<std::string>& arguments, std::chrono::milliseconds deadline = 60s) {
    return Process(arguments, env).finish(deadline);
  }

  testing::TempDir dir;
  std::map<std::string, std::string> env;
};

TEST_F(SelfTestBinary, PassesQuietlyAndLeavesNoTestFolder) {
  const auto result = run({"--self-test"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kPassLine);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(leftovers(dir / "tmp").empty());
  // The store's folders are made for real and stay.
  EXPECT_TRUE(fs::is_directory(dir / "data" / "com.tarvic.zivra"));
  EXPECT_TRUE(fs::is_directory(dir / "cache" / "com.tarvic.zivra"));
}

TEST_F(SelfTestBinary, OtherSwitchesAndArgumentsDoNotChangeIt) {
  // The switch is found first, last, repeated and among unknown words, and the output stays the
  // same.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--self-test", "--smoke-test"},
        std::vector<std::string>{"--smoke-test", "--self-test"},
        std::vector<std::string>{"unknown", "--self-test", "--self-test", "-x"}}) {
    SCOPED_TRACE(arguments.front() + " " + arguments.back());
    const auto result = run(arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kPassLine);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(SelfTestBinary, TwoAtOnceBothPass) {
  // Both are started before either is waited for, so they can overlap in the same temporary, data
  // and cache folders.
  Process first({"--self-test"}, env);
  Process second({"--self-test"}, env);
  for (auto* process : {&first, &second}) {
    const auto result = process->finish(60s);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kPassLine);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_TRUE(leftovers(dir / "tmp").empty());
}

TEST_F(SelfTestBinary, ATemporaryFolderWithSpacesAndHebrewInItsPathStillPasses) {
  // A percent sign and a hash have meanings of their own in a URL, so this path breaks any code
  // that turns it into a file address without escaping it.
  const auto odd = dir / "tmp" / "with space % #and ספרייה";
  fs::create_directories(odd);
  env["TMPDIR"] = odd.string();
  const auto result = run({"--self-test"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kPassLine);
  EXPECT_TRUE(leftovers(odd).empty());
}

TEST_F(SelfTestBinary, AnUnwritableTemporaryFolderFails) {
  // Nothing can be created below a regular file, even by root, whom permission bits would not
  // stop.
  std::ofstream(dir / "plain-file") << "not a folder";
  struct Case {
    const char* name;
    fs::path tmp;
  } cases[] = {
      {"a regular file", dir / "plain-file"},
      {"below a regular file", dir / "plain-file" / "below"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env["TMPDIR"] = c.tmp.string();
    const auto result = run({"--self-test"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kFailureLine);
  }
}

TEST_F(SelfTestBinary, AStoreThatCannotBeMadeFailsAndRemovesTheTestFolder) {
  std::ofstream(dir / "data-file") << "x";
  // The temporary folder stays usable, so the run can get as far as making its test folder there
  // before the store fails; the last check then shows that it was removed.
  env["XDG_DATA_HOME"] = (dir / "data-file").string();
  const auto result = run({"--self-test"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, kFailureLine);
  EXPECT_TRUE(leftovers(dir / "tmp").empty());
}

// The switch must match exactly: other letter case, an added value, a single dash or a trailing
// space all miss it.
TEST_F(SelfTestBinary, LookalikeSwitchesStartTheWindowedRunInstead) {
  // No display: the windowed run cannot show a window; whatever it does, it is not the
  // self-test. A run that keeps going is ended after a while.
  for (const char* lookalike : {"--Self-Test", "--self-test=1", "-self-test", "--self-test "}) {
    SCOPED_TRACE(lookalike);
    // The status is not checked, because the run may end by itself or be killed after five seconds
    // and give -1.
    const auto result = run({lookalike}, 5s);
    EXPECT_EQ(result.out.find("Native self-test"), std::string::npos);
    EXPECT_EQ(result.err.find("Native self-test"), std::string::npos);
    EXPECT_TRUE(leftovers(dir / "tmp").empty());
  }
}

}  // namespace
}  // namespace zivra
