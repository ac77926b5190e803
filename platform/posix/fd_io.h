// Reads and writes on descriptors that signals interrupt and that someone else may have made
// non-blocking. Every retry of the POSIX adapters is here, so each loop is written once. close()
// is never retried: on Linux the descriptor is gone even when close() reports EINTR, and a retry
// could close a descriptor another open() has been given meanwhile.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// Calls `call` again for as long as it fails with EINTR; returns its last result.
template <typename Call>
auto retry_interrupted(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

// Whether a call that failed with `error` would have had to wait: a non-blocking descriptor
// not ready yet. Async-signal-safe.
inline bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT), through signals.
void wait_ready(int fd, short events);

// Writes all of `bytes`, through signals and through a descriptor someone made non-blocking.
// False once the descriptor refuses them for good; what was not written is lost.
// Async-signal-safe.
bool write_all(int fd, std::span<const std::uint8_t> bytes);
bool write_all(int fd, std::string_view bytes);

// One write() of what the descriptor takes now, through signals: the count written, or -1 with
// errno (EAGAIN: a non-blocking descriptor that takes nothing now). Async-signal-safe.
ssize_t write_once(int fd, std::span<const std::uint8_t> bytes);

// Writes that come back in time on a descriptor that blocks (one shared with the shell, which
// must not be made non-blocking): a timer's signal (SIGURG, ignored by default) interrupts a
// write that is still waiting when its time is up, and write() then reports what it wrote.
// Made ready once, before any write_within(); false where the system has no such timer, and
// write_within() then writes as write_once() does.
bool enable_bounded_writes();
// Whether a write to `fd` can wait for a reader. A regular file and the null device take every
// byte at once, so their writes need no timer; anything else (a pipe, a terminal, a socket, a
// descriptor that cannot be looked at) may wait.
bool writes_can_wait(int fd);

// The terminal of `fd` opened again by its name, with `flags` and O_NOCTTY | O_CLOEXEC: a
// descriptor of its own, whose flags the shell's does not share. -1 where it cannot be: no
// name (another namespace's terminal), or the open refused. A second call for the same
// terminal reuses the name the first one found.
int reopen_terminal(int fd, int flags);
// One write() that waits no longer than `ms` (at least 1): the count written, or -1 with errno
// EAGAIN when the time ran out before a byte went. Async-signal-safe, and safe inside another
// one (a signal handler's inside the main flow's): the outer one's time goes on afterwards.
ssize_t write_within(int fd, std::span<const std::uint8_t> bytes, int ms);

// Milliseconds of the steady clock. Async-signal-safe.
std::int64_t steady_ms();

// Writes `bytes` for as long as the descriptor takes them, but not past the steady_ms() time
// `deadline`; returns the count written. For a way out that must not wait forever on a
// terminal that has stopped reading: a non-blocking descriptor, or any once
// enable_bounded_writes() has made it possible. Async-signal-safe.
std::size_t write_until(int fd, std::span<const std::uint8_t> bytes, std::int64_t deadline);
std::size_t write_until(int fd, std::string_view bytes, std::int64_t deadline);

// One read() of at most `buffer.size()` bytes, through signals. With `wait`, a descriptor
// someone made non-blocking is waited on until it has bytes; without, EAGAIN is returned as it
// is. -1 with errno on failure, 0 at the end.
ssize_t read_some(int fd, std::span<std::uint8_t> buffer, bool wait);

}  // namespace platform
