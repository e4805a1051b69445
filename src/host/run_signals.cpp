#include "host/run_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "runtime/termination.h"

namespace duskave {

namespace {

// SIGUSR1 only tells the watcher to end.
constexpr int kStopWatcher = SIGUSR1;
// The break keys' signals, and SIGPIPE: standard output into a pipe whose reader has gone
// makes its writes fail, which the run ignores, instead of ending the process on the spot
// with the terminal still taken and the channels not written out.
constexpr int kIgnored[] = {SIGINT, SIGQUIT, SIGPIPE};

sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, kStopWatcher);
  return set;
}

}  // namespace

RunSignals::~RunSignals() { stop(); }

void RunSignals::start(std::function<void()> onTermination) {
  if (started_) return;
  started_ = true;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : kIgnored) sigaction(signal, &ignore, nullptr);

  if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
  sigset_t set = watchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int wakeWrite = wakePipe_[1];
  watcher_ = std::thread([set, wakeWrite, onTermination = std::move(onTermination)] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      if (signal == kStopWatcher) return;
      requestTermination(signal);
      if (wakeWrite >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeWrite, &byte, 1);
      }
      if (onTermination) onTermination();
    }
  });
}

void RunSignals::stop() {
  if (!started_) return;
  started_ = false;
  pthread_kill(watcher_.native_handle(), kStopWatcher);
  watcher_.join();
  for (int& fd : wakePipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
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
