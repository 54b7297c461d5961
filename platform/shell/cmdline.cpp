// The Windows command-line splitter (rules in cmdline.h) and its inverse.
#include "platform/shell/cmdline.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/system/files.h"
#include "platform/system/unicode.h"

namespace shell {

namespace {

// Splits a command line into arguments in one left-to-right pass over UTF-16 text, and builds
// lines that split back into the same arguments. The wide and UTF-8 splitters convert their input,
// run the UTF-16 one and convert each result, so the parsing rules live in one place. Going the
// other way, the process's arguments are read from /proc and joined, with every argument after the
// program name passing through the quoting function. No state is kept between calls.
bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::string executable()
{
    char buf[4096];
    // readlink writes no terminating NUL, so the string is built from the returned length; an
    // error or empty result gives "".
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

} // namespace

std::vector<std::u16string> commandLineToArgv(std::u16string_view line)
{
    std::vector<std::u16string> args;
    if (line.empty()) {
        args.push_back(sys::utf8ToUtf16(executable()));
        return args;
    }
    size_t i = 0;
    // The program name: quotes delimit it, backslashes are plain characters.
    std::u16string program;
    if (line[0] == u'"') {
        ++i;
        while (i < line.size() && line[i] != u'"')
            program += line[i++];
        if (i < line.size())
            ++i; // the closing quote; the next argument starts right here
    } else {
        while (i < line.size() && !isBlank(line[i]))
            program += line[i++];
    }
    args.push_back(std::move(program));

    for (;;) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        // Checked after skipping blanks, so trailing blanks add no empty argument.
        if (i >= line.size())
            break;
        std::u16string arg;
        // Quotes may open and close in the middle of an argument: a"b c"d gives the single
        // argument ab cd, and a bare "" gives an empty one.
        bool quoted = false;
        while (i < line.size()) {
            const char16_t c = line[i];
            if (c == u'\\') {
                size_t n = 0;
                while (i < line.size() && line[i] == u'\\') {
                    ++n;
                    ++i;
                }
                // The run's meaning depends on what follows it. Three backslashes and a quote give
                // one backslash and a literal quote; four give two backslashes, and the quote is
                // handled on the next pass.
                if (i < line.size() && line[i] == u'"') {
                    arg.append(n / 2, u'\\');
                    if (n % 2 == 1) {
                        arg += u'"';
                        ++i;
                    }
                    // An even run leaves the quote to be read as a delimiter.
                } else {
                    arg.append(n, u'\\');
                }
                continue;
            }
            if (c == u'"') {
                // Tested before the plain toggle, which would otherwise drop both quotes. The line
                // x "a""b c" gives a"b and then c, because the blank now lies outside quotes.
                if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    // "" inside quotes: a literal quote, and the quoted part ends.
                    arg += u'"';
                    i += 2;
                    quoted = false;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && isBlank(c))
                break;
            arg += c;
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::vector<std::wstring> commandLineToArgv(std::wstring_view line)
{
    std::vector<std::wstring> out;
    // The converted line is a temporary, but the returned vector owns its strings, so the loop
    // reads nothing from it.
    for (const auto& a : commandLineToArgv(std::u16string_view(sys::wideToUtf16(line))))
        out.push_back(sys::utf16ToWide(a));
    return out;
}

std::vector<std::string> commandLineToArgvUtf8(std::string_view line)
{
    std::vector<std::string> out;
    for (const auto& a : commandLineToArgv(std::u16string_view(sys::utf8ToUtf16(line))))
        out.push_back(sys::utf16ToUtf8(a));
    return out;
}

std::wstring quoteArgument(std::wstring_view arg)
{
    // Backslashes alone need no quoting, since the splitter takes them literally unless a quote
    // follows. An empty argument must become "" or it would vanish between blanks.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring_view::npos)
        return std::wstring(arg);
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Doubles the pending backslashes and adds one to escape the quote: one backslash
            // before a quote becomes three, which the splitter reads back as one backslash and a
            // literal quote.
            out.append(backslashes * 2 + 1, L'\\');
            out += L'"';
        } else {
            out.append(backslashes, L'\\');
            out += c;
        }
        backslashes = 0;
    }
    // Backslashes before the closing quote are doubled so they stay backslashes.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring getCommandLine()
{
    std::string raw;
    sys::readWholeFile("/proc/self/cmdline", raw);
    std::wstring line;
    size_t i = 0;
    bool first = true;
    while (i < raw.size()) {
        // Arguments are separated by NUL bytes, so two in a row mean an empty argument, which is
        // kept as "".
        size_t j = raw.find('\0', i);
        if (j == std::string::npos)
            j = raw.size();
        const std::wstring arg = sys::utf8ToWide(raw.substr(i, j - i));
        if (!first)
            line += L' ';
        if (first) {
            // The program name cannot hold a quote; quotes around it protect blanks.
            line += arg.find_first_of(L" \t") == std::wstring::npos && !arg.empty() ? arg : L"\"" + arg + L"\"";
        } else {
            line += quoteArgument(arg);
        }
        first = false;
        i = j + 1;
    }
    return line;
}

} // namespace shell
