// CommandLineToArgvW: splits a command line by the Windows rules.
//   - The first argument is the program name: when the line starts with '"', everything up
//     to the next '"' (backslashes taken literally); otherwise everything up to the first
//     space or tab. The next argument starts right after it. A line starting with a blank
//     gives an empty program name.
//   - Further arguments are separated by runs of spaces and tabs.
//   - 2n backslashes followed by '"' give n backslashes and the '"' opens or closes a
//     quoted part; 2n+1 backslashes followed by '"' give n backslashes and a literal '"';
//     backslashes not followed by '"' are literal.
//   - Inside a quoted part, '""' gives a literal '"' and ends the quoted part.
//   - An empty command line gives one argument, the path of the running executable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

std::vector<std::u16string> commandLineToArgv(std::u16string_view commandLine);
std::vector<std::wstring> commandLineToArgv(std::wstring_view commandLine);
std::vector<std::string> commandLineToArgvUtf8(std::string_view commandLine);

// The process's command line as Windows would show it (GetCommandLineW): the arguments of
// /proc/self/cmdline joined with spaces, each one quoted by the rules above when it holds a
// blank or a quote, so that commandLineToArgv gives them back.
std::wstring getCommandLine();
// Quotes one argument so that commandLineToArgv (as a non-first argument) gives it back.
std::wstring quoteArgument(std::wstring_view argument);

} // namespace shell
