// list ARCHIVE: size, date, time and name of every entry.
#include <zipkit/zipkit.h>

#include <cstdio>

int main(int argc, char** argv) {
  // Exactly one argument is accepted; a usage error exits with 2, apart from 1 for library
  // failures.
  if (argc != 2) {
    std::fprintf(stderr, "usage: list ARCHIVE\n");
    return 2;
  }
  try {
    zipkit::Reader zip(argv[1]);
    for (const zipkit::Entry& e : zip.entries()) {
      const zipkit::DateTime& t = e.modified;
      // The size is cast to unsigned long long so that it matches %llu whatever the entry's size
      // type is.
      std::printf("%10llu  %04d-%02d-%02d %02d:%02d  %s%s\n",
                  static_cast<unsigned long long>(e.size), t.year, t.month, t.day, t.hour,
                  t.minute, e.name.c_str(), e.encrypted ? " (encrypted)" : "");
    }
  } catch (const zipkit::Error& e) {
    std::fprintf(stderr, "list: %s\n", e.what());
    return 1;
  }
}
