// read_entry ARCHIVE NAME: the entry's data, read into memory, to standard output.
#include <zipkit/zipkit.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: read_entry ARCHIVE NAME\n");
    return 2;
  }
  try {
    zipkit::Reader zip(argv[1]);
    const std::vector<std::uint8_t> data = zip.read(argv[2]);
    std::fwrite(data.data(), 1, data.size(), stdout);
  } catch (const zipkit::Error& e) {
    std::fprintf(stderr, "read_entry: %s\n", e.what());
    return 1;
  }
}
