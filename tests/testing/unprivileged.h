// Runs a piece of a test as a user without privileges. Root may write into read-only files and
// folders, so a test about refused writes would prove nothing as root: there the piece runs in a
// child process that owns Tree as "nobody" and drops to that user. Failures inside the piece
// are printed by the child as usual; the child's exit status carries them to the parent.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

namespace zipkit::testing {

inline void ChownTree(const std::filesystem::path& Tree, uid_t Uid, gid_t Gid) {
  if (::lchown(Tree.c_str(), Uid, Gid) != 0) std::perror(Tree.c_str());
  std::error_code ec;
  for (auto& e : std::filesystem::recursive_directory_iterator(Tree, ec))
    if (::lchown(e.path().c_str(), Uid, Gid) != 0) std::perror(e.path().c_str());
}

// Runs Body here when this process has no privileges to give up, else in a child as "nobody"
// with Tree (and everything in it) handed to that user. Returns whether Body passed.
inline ::testing::AssertionResult RunUnprivileged(const std::filesystem::path& Tree,
                                                  const std::function<void()>& Body) {
  if (::geteuid() != 0) {
    Body();
    return ::testing::Test::HasFailure() ? ::testing::AssertionFailure() << "the piece failed"
                                         : ::testing::AssertionSuccess();
  }
  const passwd* nobody = ::getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
  if (pid == 0) {
    ChownTree(Tree, uid, gid);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      std::perror("dropping privileges");
      ::_exit(3);
    }
    int code = 0;
    try {
      Body();
      code = ::testing::Test::HasFailure() ? 1 : 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "unexpected exception: %s\n", e.what());
      code = 2;
    } catch (...) {
      code = 2;
    }
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return ::testing::AssertionFailure() << "waitpid: " << std::strerror(errno);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the piece run as nobody (uid " << uid << ") failed: "
         << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                               : "signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace zipkit::testing
