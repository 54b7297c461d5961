// The words imgkit's programs use for the same things on their command lines: the help and
// version options and the one-line usage error. The Qt programs parse with QCommandLineParser
// and get its texts for the options and their errors; the Qt-free ones (imgkit-reg) say the
// same with these, so every program speaks alike.
//
//   PROGRAM --help       the help on stdout, exit 0
//   PROGRAM --version    "PROGRAM VERSION" on stdout, exit 0
//   a usage error        one line on stderr: "PROGRAM: WHAT. Try 'PROGRAM --help' for more
//                        information." (exit 2; imgkit-reg keeps its documented 1)
#pragma once

namespace imgkit_tools::words {

inline constexpr char kUsage[] = "Usage: %s";
inline constexpr char kOptions[] = "Options:";
inline constexpr char kHelpOption[] = "Displays help on commandline options.";
inline constexpr char kVersionOption[] = "Displays version information.";
inline constexpr char kUnknownOption[] = "Unknown option '%s'.";
inline constexpr char kMissingValue[] = "Missing value after '%s'.";
inline constexpr char kUnknownCommand[] = "Unknown command '%s'.";
inline constexpr char kUnexpectedArgument[] = "Unexpected argument '%s'.";
inline constexpr char kMissingArguments[] = "Missing arguments of '%s'.";
inline constexpr char kNoCommand[] = "No command given.";
inline constexpr char kTryHelp[] = "Try '%s --help' for more information.";

} // namespace imgkit_tools::words
