#include "host/run_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>

#include "base/run_time_error.h"
#include "base/termination.h"
#include "host/terminal.h"

namespace duskave {

namespace {

// The break keys' signals, SIGPIPE and SIGXFSZ: see the header.
constexpr int kIgnored[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};
// The signals that end a process by default and are no crash, besides the real-time ones.
constexpr int kEnding[] = {SIGTERM,   SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM,  SIGXCPU,
                           SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
// Job control: a stop from outside, and the continue.
constexpr int kStops[] = {SIGTSTP, SIGTTOU};

bool isEnding(int signal) {
  for (int s : kEnding) {
    if (s == signal) return true;
  }
  return signal >= SIGRTMIN && signal <= SIGRTMAX;
}

bool isStop(int signal) { return signal == kStops[0] || signal == kStops[1]; }

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEnding) sigaddset(&set, signal);
  // SIGRTMIN is the first one the C library leaves to programs.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
  return set;
}

sigset_t watchedSignals() {
  sigset_t set = endingSignals();
  for (int signal : kStops) sigaddset(&set, signal);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  return set;
}

ErrorCode errorForErrno(int error) {
  return error == EMFILE || error == ENFILE ? kTooManyFiles : kOutOfMemory;
}

void closeHandle(int& handle) {
  if (handle >= 0) ::close(handle);
  handle = -1;
}

// The last resort: the run did not end in time. The terminal is given back (modes, typed keys,
// settings) without waiting for the main thread, and the process ends by the signal.
[[noreturn]] void endWithoutTheRun(int signal) {
  seizeTerminalForEnd();
  restoreTerminalNow();
  RunSignals::endBySignal(signal);
}

}  // namespace

void limitThreadStacks() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr std::size_t kStack =
      std::size_t{4} * 1024 * 1024;  // instrumented code takes more stack
#else
  constexpr std::size_t kStack = std::size_t{512} * 1024;
#endif
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) != 0) return;
  if (pthread_attr_setstacksize(&attributes, kStack) == 0) {
    pthread_setattr_default_np(&attributes);
  }
  pthread_attr_destroy(&attributes);
}

RunSignals::RunSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : kIgnored) sigaction(signal, &ignore, nullptr);
  sigset_t set = watchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

RunSignals::~RunSignals() { stop(); }

ErrorCode RunSignals::start() {
  if (tried_) return result_;
  tried_ = true;
  const sigset_t set = watchedSignals();
  signalHandle_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signalHandle_ >= 0) wakeHandle_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeHandle_ >= 0) stopHandle_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopHandle_ < 0) {
    result_ = errorForErrno(errno);
    closeHandle(signalHandle_);
    closeHandle(wakeHandle_);
    return result_;
  }
  try {
    mapLibraryErrors([this] { watcher_ = std::thread([this] { watch(); }); });
  } catch (const RunTimeError& error) {
    result_ = error.code();
  }
  if (result_ != kNoError) {
    closeHandle(signalHandle_);
    closeHandle(wakeHandle_);
    closeHandle(stopHandle_);
    return result_;
  }
  setTerminationWakeHandle(wakeHandle_);
  return kNoError;
}

void RunSignals::watch() {
  using Clock = std::chrono::steady_clock;
  int ending = 0;
  Clock::time_point signalled;
  for (;;) {
    int timeout = -1;
    if (ending != 0) {
      const auto limit = signalled + (runEnding() ? kEndTime : kGraceTime);
      const auto left = limit - Clock::now();
      if (left <= Clock::duration::zero()) endWithoutTheRun(ending);
      timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    pollfd watched[2] = {{signalHandle_, POLLIN, 0}, {stopHandle_, POLLIN, 0}};
    const int ready = ::poll(watched, 2, timeout);
    if (ready < 0) continue;  // EINTR; nothing else can fail here
    if (watched[1].revents != 0) return;
    if (ready == 0 || (watched[0].revents & POLLIN) == 0) continue;
    signalfd_siginfo info;
    if (::read(signalHandle_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int signal = static_cast<int>(info.ssi_signo);
    if (isEnding(signal)) {
      requestTermination(signal);  // the last one names the end
      if (ending != 0) {
        ending = signal;
        continue;  // the time counts from the first
      }
      ending = signal;
      signalled = Clock::now();
      const std::uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wakeHandle_, &one, sizeof one);
    } else if (isStop(signal)) {
      // A run that is ending is not stopped: it ends within its time.
      if (ending != 0) continue;
      suspendTerminal();
      ::kill(::getpid(), SIGSTOP);
      // Continued: the SIGCONT that did it comes next, through the signalfd.
    } else if (signal == SIGCONT) {
      resumeTerminal();
    } else if (signal == SIGWINCH) {
      requestRedraw();
    }
  }
}

void RunSignals::stop() {
  if (!watcher_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(stopHandle_, &one, sizeof one);
  watcher_.join();
  setTerminationWakeHandle(-1);
  closeHandle(signalHandle_);
  closeHandle(wakeHandle_);
  closeHandle(stopHandle_);
}

int RunSignals::pendingEndingSignal() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  for (int signal : kEnding) {
    if (sigismember(&pending, signal) == 1) return signal;
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    if (sigismember(&pending, signal) == 1) return signal;
  }
  return 0;
}

void RunSignals::endBySignal(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace duskave
