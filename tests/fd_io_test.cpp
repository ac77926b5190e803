#include "platform/posix/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <string>
#include <thread>

namespace platform {
namespace {

// A pipe made non-blocking at both ends, as a parent shell may leave a shared descriptor.
class NonBlockingPipe {
 public:
  NonBlockingPipe() { EXPECT_EQ(pipe2(ends_, O_NONBLOCK | O_CLOEXEC), 0); }
  ~NonBlockingPipe() {
    for (int fd : ends_) {
      if (fd >= 0) close(fd);
    }
  }
  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  void close_read_end() {
    close(ends_[0]);
    // Marks the end as closed, so the destructor does not close a number that may have been reused
    // since.
    ends_[0] = -1;
  }

 private:
  int ends_[2] = {-1, -1};
};

std::string read_everything(int fd, std::size_t size) {
  std::string bytes;
  std::array<std::uint8_t, 4096> buffer{};
  // Counts bytes instead of waiting for end of file, which would not come while the test still
  // holds the write end open.
  while (bytes.size() < size) {
    const ssize_t n = read_some(fd, buffer, true);
    if (n <= 0) break;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
  }
  return bytes;
}

// Only what takes every byte at once goes without the write timer: a pipe or a terminal that
// nobody reads keeps a write waiting, so a wrong answer there would let a write block for good.
TEST(FdIoTest, WritesCanWaitOnPipesAndTerminalsButNotOnFilesOrTheNullDevice) {
  char file_name[] = "/tmp/fd_io_test_XXXXXX";
  const int file = mkstemp(file_name);
  ASSERT_GE(file, 0);
  unlink(file_name);
  const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int zero_device = open("/dev/zero", O_WRONLY | O_CLOEXEC);
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(null_device, 0);
  ASSERT_GE(zero_device, 0);
  ASSERT_GE(terminal, 0);
  NonBlockingPipe pipe_ends;
  const struct {
    const char* what;
    int fd;
    bool can_wait;
  } cases[] = {
      {"a regular file", file, false},
      {"the null device", null_device, false},
      {"another character device", zero_device, true},
      {"a pseudo-terminal", terminal, true},
      {"a pipe", pipe_ends.write_end(), true},
      {"a closed descriptor", -1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(writes_can_wait(c.fd), c.can_wait) << c.what;
  }
  for (int fd : {file, null_device, zero_device, terminal}) {
    if (fd >= 0) close(fd);
  }
}

TEST(FdIoTest, WriteAllWaitsOutAFullNonBlockingDescriptorAndLosesNothing) {
  NonBlockingPipe pipe;
  std::string bytes(1 << 20, '\0');
  // The pattern repeats every 251 bytes, which does not divide a 4096-byte block, so a lost or
  // repeated block shifts what follows and shows up.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  std::string received;
  std::thread reader([&] { received = read_everything(pipe.read_end(), bytes.size()); });
  EXPECT_TRUE(write_all(pipe.write_end(), bytes));
  reader.join();
  // EXPECT_TRUE keeps a failure from printing both megabyte strings.
  EXPECT_TRUE(received == bytes) << "received " << received.size() << " of " << bytes.size();
}

TEST(FdIoTest, ReadSomeWaitsForBytesOnlyWhenAskedTo) {
  NonBlockingPipe pipe;
  std::array<std::uint8_t, 16> buffer{};
  EXPECT_EQ(read_some(pipe.read_end(), buffer, false), -1);
  EXPECT_EQ(errno, EAGAIN);
  std::thread writer([&] { EXPECT_TRUE(write_all(pipe.write_end(), "late")); });
  EXPECT_EQ(read_some(pipe.read_end(), buffer, true), 4);
  writer.join();
}

TEST(FdIoTest, WriteAllFailsOnceTheReaderIsGone) {
  NonBlockingPipe pipe;
  pipe.close_read_end();
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  // By default SIGPIPE would end the test process; ignored, it lets the write fail with EPIPE. The
  // previous action is put back at the end.
  sigaction(SIGPIPE, &ignore, &previous);
  EXPECT_FALSE(write_all(pipe.write_end(), "nobody reads this"));
  EXPECT_FALSE(write_all(-1, "nowhere"));
  // Empty text succeeds even with the reader gone, since there is nothing to write.
  EXPECT_TRUE(write_all(pipe.write_end(), ""));
  sigaction(SIGPIPE, &previous, nullptr);
}

// A descriptor nobody reads (a terminal whose output is held): write_until writes what fits and
// gives up at its deadline instead of waiting for room that never comes; one that reads gets
// everything.
TEST(FdIoTest, WriteUntilGivesUpAtItsDeadlineOnADescriptorNobodyReads) {
  NonBlockingPipe pipe;
  const int room = fcntl(pipe.write_end(), F_GETPIPE_SZ);
  ASSERT_GT(room, 0);
  // Twice the capacity, so with a pipe of 65536 bytes exactly half of the 131072 fits.
  const std::string bytes(static_cast<std::size_t>(room) * 2, 'x');
  EXPECT_EQ(write_until(pipe.write_end(), bytes, steady_ms() + 50), static_cast<std::size_t>(room));
  EXPECT_EQ(write_until(pipe.write_end(), "more", steady_ms() + 50), 0u);

  // The first pipe is still full, so the case with a reader needs its own.
  NonBlockingPipe read_pipe;
  std::string received;
  std::thread reader([&] { received = read_everything(read_pipe.read_end(), bytes.size()); });
  EXPECT_EQ(write_until(read_pipe.write_end(), bytes, steady_ms() + 60000), bytes.size());
  reader.join();
  EXPECT_EQ(received.size(), bytes.size());
}

// The same on a descriptor that blocks (a terminal shared with the shell, which must stay
// blocking): each write comes back once its time is up. A write that did not would wait until
// the rescue below reads the pipe after some seconds, and then report more than the room.
TEST(FdIoTest, BoundedWritesComeBackFromADescriptorThatBlocks) {
  ASSERT_TRUE(enable_bounded_writes());
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const int room = fcntl(ends[1], F_GETPIPE_SZ);
  ASSERT_GT(room, 0);
  std::atomic<bool> done = false;
  std::thread rescue([&] {
    sigset_t timer_signal;  // the timer interrupts the writing thread, not this one
    sigemptyset(&timer_signal);
    sigaddset(&timer_signal, SIGURG);
    pthread_sigmask(SIG_BLOCK, &timer_signal, nullptr);
    for (int i = 0; i < 500 && !done; ++i) usleep(10'000);
    std::array<std::uint8_t, 4096> buffer{};
    while (!done) {
      pollfd ready{ends[0], POLLIN, 0};
      if (poll(&ready, 1, 10) > 0) read_some(ends[0], buffer, false);
    }
  });
  const std::string bytes(static_cast<std::size_t>(room) * 2, 'x');
  EXPECT_EQ(write_until(ends[1], bytes, steady_ms() + 50), static_cast<std::size_t>(room));
  EXPECT_EQ(write_within(ends[1], std::span(reinterpret_cast<const std::uint8_t*>("more"), 4), 20),
            -1);
  EXPECT_EQ(errno, EAGAIN);
  done = true;
  rescue.join();
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace platform
