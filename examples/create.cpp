// create ARCHIVE FILE...: a new archive holding a greeting from memory and the files given.
#include <zipkit/zipkit.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: create ARCHIVE FILE...\n");
    return 2;
  }
  try {
    zipkit::Writer zip(argv[1]);
    zip.add("hello.txt", "Hello from zipkit\n");
    for (int i = 2; i < argc; ++i) {
      const std::string path = argv[i];
      zip.add_file(path.substr(path.find_last_of('/') + 1), path);  // stored by its name
    }
    zip.save();
  } catch (const zipkit::Error& e) {
    std::fprintf(stderr, "create: %s\n", e.what());
    return 1;
  }
}
