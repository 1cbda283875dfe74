#include "cli/password_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace zipkit::cli {

bool CanAskPassword() { return isatty(STDIN_FILENO) != 0 && isatty(STDERR_FILENO) != 0; }

bool AskPassword(const std::string& Prompt, std::string& Password) {
  if (!CanAskPassword()) return false;
  // Echo goes off before the prompt shows, so nothing typed after it is echoed; what was typed
  // ahead is kept.
  termios saved{};
  const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (quiet) {
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    silent.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSANOW, &silent);
  }
  std::fprintf(stderr, "%s", Prompt.c_str());
  std::fflush(stderr);
  std::string line;
  char c;
  bool got = false;
  while (read(STDIN_FILENO, &c, 1) == 1) {
    got = true;
    if (c == '\n') break;
    line += c;
  }
  if (quiet) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  if (!got) return false;
  Password = line;
  return true;
}

}  // namespace zipkit::cli
