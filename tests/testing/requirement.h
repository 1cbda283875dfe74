// What a test needs from the machine: tools of scripts/tools.list, data beside the tree, a
// processor feature. A test that cannot run says what is missing; under CI (CI=true) that is a
// failure, since a skipped test there would hide that the work was never checked.
#pragma once

#include <glob.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zipkit::testing {

inline bool InCi() {
  const char* ci = std::getenv("CI");
  if (!ci) return false;
  const std::string v = ci;
  return v == "true" || v == "1" || v == "yes";
}

// The package of a tool in scripts/tools.list; empty when the list does not name it.
inline std::string ToolPackage(const std::string& Name) {
  std::ifstream list(std::string(ZIPKIT_SOURCE_DIR) + "/scripts/tools.list");
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string name, package;
    if (fields >> name >> package && name == Name) return package;
  }
  return {};
}

inline bool ToolInstalled(const std::string& Name) {
  if (Name.front() == '/') {
    glob_t found{};
    const bool any = ::glob(Name.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
  }
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + Name).c_str(), X_OK) == 0) return true;
  return false;
}

// Why a tool cannot be used, or empty when it can. A name missing from the list is reported
// even when the tool is installed: every tool a test calls must be installable.
inline std::string MissingTool(const std::string& Name) {
  const std::string package = ToolPackage(Name);
  if (package.empty()) return Name + " is not in scripts/tools.list: add it with its package";
  if (ToolInstalled(Name)) return {};
  return Name + " (package " + package + ") is not installed; scripts/install-deps installs it";
}

}  // namespace zipkit::testing

// Ends a test that cannot run for the reason given: a failure under CI, a skip elsewhere.
#define ZIPKIT_CANNOT_RUN(why)                                                   \
  do {                                                                           \
    if (::zipkit::testing::InCi())                                               \
      GTEST_FAIL() << (why) << " (CI=true: nothing may be skipped)";             \
    else                                                                         \
      GTEST_SKIP() << (why);                                                     \
  } while (0)

#define ZIPKIT_REQUIRE(condition, why) \
  do {                                 \
    if (!(condition)) ZIPKIT_CANNOT_RUN(why); \
  } while (0)

// Needs a tool of scripts/tools.list. An unlisted name always fails.
#define ZIPKIT_REQUIRE_TOOL(name)                                                     \
  do {                                                                                \
    const std::string zipkit_missing_ = ::zipkit::testing::MissingTool(name);         \
    if (zipkit_missing_.empty()) break;                                               \
    if (::zipkit::testing::ToolPackage(name).empty()) GTEST_FAIL() << zipkit_missing_; \
    ZIPKIT_CANNOT_RUN(zipkit_missing_);                                               \
  } while (0)
