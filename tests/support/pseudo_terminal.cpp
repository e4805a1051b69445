/*
 * Opens a master and slave pair and holds both descriptors until destruction. Bytes typed at the
 * master arrive as input at the slave, and what is written to the slave is read back at the
 * master. Reading ends on a quiet interval, since an open slave gives the master no end of output.
 */
#include "support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace duskave::testing {

PseudoTerminal::PseudoTerminal(Mode mode) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) throw std::runtime_error("no pseudo-terminal");
  ::grantpt(master);
  ::unlockpt(master);
  slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  // The destructor does not run when a constructor throws, so the master must be closed here.
  if (slave < 0) {
    ::close(master);
    throw std::runtime_error("the pseudo-terminal's slave does not open");
  }
  termios settings{};
  ::tcgetattr(slave, &settings);
  if (mode == Mode::kRaw) {
    ::cfmakeraw(&settings);
  } else {
    // With OPOST left on, a written LF could reach the master as CR LF.
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  }
  ::tcsetattr(slave, TCSANOW, &settings);
}

PseudoTerminal::~PseudoTerminal() {
  ::close(slave);
  ::close(master);
}

void PseudoTerminal::type(std::string_view bytes) const {
  if (::write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("the pseudo-terminal took fewer bytes than were typed");
  }
}

std::string PseudoTerminal::read() const {
  std::string bytes;
  pollfd poller{master, POLLIN, 0};
  while (::poll(&poller, 1, 200) > 0 && (poller.revents & POLLIN)) {
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

bool PseudoTerminal::somethingLeft() const {
  pollfd one{slave, POLLIN, 0};
  // With line editing on, typed bytes count as readable only once their line is complete.
  return ::poll(&one, 1, 100) > 0;
}

bool PseudoTerminal::echoes() const {
  termios settings{};
  ::tcgetattr(slave, &settings);
  return (settings.c_lflag & ECHO) != 0;
}

}  // namespace duskave::testing
