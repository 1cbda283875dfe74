// Asking for a password on the terminal, without echo.
#pragma once

#include <string>

namespace zipkit::cli {

// Whether a password can be asked for: standard input and standard error are a terminal.
bool CanAskPassword();
// Prompts on standard error with Prompt and reads a line from the terminal with echo off;
// false when nothing could be read.
bool AskPassword(const std::string& Prompt, std::string& Password);

}  // namespace zipkit::cli
