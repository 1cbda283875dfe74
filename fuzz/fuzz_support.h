// What the fuzz targets share: their own checks, which make a finding of a broken expectation,
// and the scratch folder the targets that work on files write their inputs to.
#pragma once

#include <errno.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace zipkit::fuzz {

// A check of the target's own: when it fails, the input is a finding (the message names the
// target; the abort makes libFuzzer keep the input).
inline void Expect(bool Condition, const char* What) {
  if (!Condition) {
    std::fprintf(stderr, "finding in %s: %s\n", program_invocation_short_name, What);
    std::abort();
  }
}

// A folder of the process's own, made at the first call and removed when the process exits: in
// memory when the system offers it, since on a disk every rewrite of an input is flushed.
inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string pattern =
          std::string(base) + "/zipkit_" + program_invocation_short_name + "_XXXXXX";
      if (mkdtemp(pattern.data()) != nullptr) return std::filesystem::path(pattern);
    }
    std::abort();
  }();
  // Registered once the folder exists, so that it runs before the folder's name is destroyed.
  static const bool removed_at_exit = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchFolder(), ignored);
  }) == 0;
  (void)removed_at_exit;
  return folder;
}

inline void WriteFile(const std::filesystem::path& Path, const uint8_t* Data, size_t Size) {
  std::FILE* f = std::fopen(Path.c_str(), "wb");
  Expect(f != nullptr, "cannot write to the scratch folder");
  if (Size != 0) std::fwrite(Data, 1, Size, f);
  std::fclose(f);
}

}  // namespace zipkit::fuzz
