// KAppArguments: the command line split by the shell's rules into owned ANSI strings.
#include "runtime/core/cor.h"

#include "platform/shell/cmdline.h"
#include "platform/system/unicode.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Builds a C-style argument array from a command line, with malloc'd strings that clear() and the
// destructor free.
KAppArguments::KAppArguments(const wchar_t* commandLine)
{
    const std::wstring line = commandLine ? std::wstring(commandLine) : shell::getCommandLine();
    const std::vector<std::wstring> words = shell::commandLineToArgv(line);
    // One entry more than there are words leaves room for the closing null.
    m_argv = static_cast<char**>(std::calloc(words.size() + 1, sizeof(char*)));
    if (!m_argv)
        return;
    for (const std::wstring& w : words) {
        // The ANSI code page of this platform is UTF-8.
        const std::string ansi = sys::wideToUtf8(w);
        char* copy = static_cast<char*>(std::malloc(ansi.size() + 1));
        // Out of memory ends the list early; m_argc counts only the strings copied, so the array
        // stays consistent.
        if (!copy)
            break;
        std::memcpy(copy, ansi.c_str(), ansi.size() + 1);
        m_argv[m_argc++] = copy;
    }
    m_argv[m_argc] = nullptr;
}

KAppArguments::~KAppArguments()
{
    clear();
}

int& KAppArguments::argc()
{
    return m_argc;
}

char** KAppArguments::argv()
{
    return m_argv;
}

void KAppArguments::clear()
{
    if (m_argv) {
        for (int i = 0; i < m_argc; ++i)
            std::free(m_argv[i]);
        std::free(m_argv);
    }
    // Resetting both members lets the destructor run after an explicit clear() without freeing
    // twice.
    m_argv = nullptr;
    m_argc = 0;
}
