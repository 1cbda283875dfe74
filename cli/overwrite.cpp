/*
 * Decides, for each existing file that extraction would write, whether it is replaced or kept. The
 * decision comes from a fixed mode or from answers read on a prompt stream. Answering all or none
 * changes the mode, so later files are not asked about, and a rename rewrites the caller's path.
 */
#include "cli/overwrite.h"

#include "cli/printable.h"
#include "host/host.h"
#include "support/paths.h"

namespace zipkit::cli {

namespace {

// Engine paths separated by backslashes are shown with slashes, then in caret notation.
std::string Shown(std::string Path) {
  for (char& c : Path)
    if (c == '\\') c = '/';
  return Printable(Path);
}

// One line from Reply without its end; false at the end of input.
bool ReadLine(std::FILE* Reply, std::string& Line) {
  Line.clear();
  int c;
  while ((c = std::fgetc(Reply)) != EOF && c != '\n') Line += static_cast<char>(c);
  // A last line without a newline still counts; only EOF with nothing read returns false.
  return c != EOF || !Line.empty();
}

}  // namespace

OverwritePolicy::OverwritePolicy(Overwrite Mode, std::FILE* Prompt, std::FILE* Reply)
    : mode_(Mode), prompt_(Prompt), reply_(Reply) {}

OverwritePolicy::Answer OverwritePolicy::Decide(std::string& Path, uint32_t EntryStamp) {
  switch (mode_) {
    case Overwrite::kAlways: return Answer::kReplace;
    case Overwrite::kNever: return Answer::kKeep;
    case Overwrite::kUpdate:
    case Overwrite::kFreshen: {
      const int64_t age = host::FileAge(Path);
      // The file is kept when FileAge gives a negative value; it is replaced only when the entry's
      // stamp is greater.
      return age >= 0 && EntryStamp > static_cast<uint64_t>(age) ? Answer::kReplace : Answer::kKeep;
    }
    case Overwrite::kAsk: break;
  }
  // Asking needs both streams; without them the file is kept and the caller reports it.
  if (!prompt_ || !reply_) return Answer::kKeepReported;
  return Ask(Path);
}

OverwritePolicy::Answer OverwritePolicy::Ask(std::string& Path) {
  // Any answer not recognised asks the same question again.
  for (;;) {
    std::fprintf(prompt_,
                 "replace %s? [y]es, [n]o, [A]ll, [N]one, [r]ename: ", Shown(Path).c_str());
    std::fflush(prompt_);
    std::string line;
    if (!ReadLine(reply_, line)) {
      // The terminal closed: keep this file and ask no more.
      std::fputc('\n', prompt_);
      mode_ = Overwrite::kNever;
      return Answer::kKeep;
    }
    if (line == "y" || line == "yes") return Answer::kReplace;
    if (line == "n" || line == "no") return Answer::kKeep;
    if (line == "A") return mode_ = Overwrite::kAlways, Answer::kReplace;
    if (line == "N") return mode_ = Overwrite::kNever, Answer::kKeep;
    if (line == "r" || line == "rename") {
      std::fprintf(prompt_, "new name: ");
      std::fflush(prompt_);
      std::string name;
      // An empty or unreadable new name goes back to the first question about the same Path.
      if (!ReadLine(reply_, name) || name.empty()) continue;
      std::string renamed = FolderPart(Path);
      // The new name stays in the folder of Path, with slashes turned into the engine's
      // backslashes.
      for (char c : name) renamed += c == '/' ? '\\' : c;
      if (host::FileExists(renamed)) {
        Path = renamed;
        continue;  // that one exists too: ask about it
      }
      Path = renamed;
      return Answer::kReplace;
    }
  }
}

}  // namespace zipkit::cli
