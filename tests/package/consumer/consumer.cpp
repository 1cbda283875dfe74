// An outside program's three jobs: create an archive of two entries, list it, read one entry
// into memory. Exit status 0 only when the entry reads back as written.
#include <zipkit/zipkit.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  std::ofstream(dir + "/notes.txt") << "a file on disk\n";
  try {
    zipkit::Writer out(dir + "/two.zip");
    out.add("greeting.txt", "hello, archive\n");
    out.add_file("notes.txt", dir + "/notes.txt");
    out.save();

    zipkit::Reader zip(dir + "/two.zip");
    for (const zipkit::Entry& e : zip.entries())
      std::printf("%8llu %s\n", static_cast<unsigned long long>(e.size), e.name.c_str());
    const auto data = zip.read("greeting.txt");
    return std::string(data.begin(), data.end()) == "hello, archive\n" ? 0 : 1;
  } catch (const zipkit::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
