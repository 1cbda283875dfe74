// Text from an archive or the file system on its way to the terminal: control characters are
// shown in caret notation (ESC as "^[", DEL as "^?"), so that a name cannot move the cursor,
// change colours or rewrite what is already on the screen.
#pragma once

#include <string>
#include <string_view>

namespace zipkit::cli {

std::string Printable(std::string_view Text);

}  // namespace zipkit::cli
