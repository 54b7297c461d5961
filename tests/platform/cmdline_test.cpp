// The Windows command-line splitter, case by case.
#include <gtest/gtest.h>

#include "platform/shell/cmdline.h"

TEST(CommandLine, SplitsLikeCommandLineToArgvW)
{
    struct Row {
        const wchar_t* line;
        std::vector<std::wstring> args;
    };
    const Row rows[] = {
        {L"prog a b", {L"prog", L"a", L"b"}},
        {L"prog  \t a\t\tb  ", {L"prog", L"a", L"b"}},
        {L"\"C:\\Program Files\\app.exe\" x", {L"C:\\Program Files\\app.exe", L"x"}},
        // The program name takes backslashes and a quote inside it literally.
        {L"C:\\dir\\\"odd x", {L"C:\\dir\\\"odd", L"x"}},
        {L"\"C:\\dir\\\\\" x", {L"C:\\dir\\\\", L"x"}},
        // The next argument starts right after the closing quote of the program name.
        {L"\"prog\"arg next", {L"prog", L"arg", L"next"}},
        {L" leading", {L"", L"leading"}},
        {L"prog \"hello there.txt\"", {L"prog", L"hello there.txt"}},
        {L"prog \"C:\\Hello there.txt\"", {L"prog", L"C:\\Hello there.txt"}},
        {L"prog a\"b c\"d", {L"prog", L"ab cd"}},
        // 2n backslashes + quote: n backslashes, the quote delimits.
        {L"prog \"hello\\\\\" x", {L"prog", L"hello\\", L"x"}},
        {L"prog a\\\\\\\\\"b c\"", {L"prog", L"a\\\\b c"}},
        // 2n+1 backslashes + quote: n backslashes and a literal quote.
        {L"prog \"hello\\\"there\"", {L"prog", L"hello\"there"}},
        {L"prog a\\\\\\\"b", {L"prog", L"a\\\"b"}},
        {L"prog \\\"x\\\"", {L"prog", L"\"x\""}},
        // Backslashes not before a quote are literal.
        {L"prog a\\\\b c\\", {L"prog", L"a\\\\b", L"c\\"}},
        // "" inside quotes: a literal quote, and the quoted part ends.
        {L"prog \"a\"\"b c\"", {L"prog", L"a\"b", L"c"}},
        {L"prog \"a\"\"\"b c\"", {L"prog", L"a\"b c"}},
        {L"prog \"\"", {L"prog", L""}},
        {L"prog \"\" x", {L"prog", L"", L"x"}},
        {L"prog \"\"\"\"", {L"prog", L"\""}},
        {L"prog \"unterminated arg", {L"prog", L"unterminated arg"}},
        {L"prog a\"\"b", {L"prog", L"ab"}},
        {L"\"unterminated program", {L"unterminated program"}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(shell::commandLineToArgv(std::wstring_view(r.line)), r.args) << std::string(r.line, r.line + wcslen(r.line));
}

TEST(CommandLine, EmptyLineGivesTheExecutableAndQuotingRoundTrips)
{
    const auto args = shell::commandLineToArgv(std::wstring_view(L""));
    ASSERT_EQ(args.size(), 1u);
    EXPECT_NE(args[0].find(L"platform_tests"), std::wstring::npos);

    const std::vector<std::wstring> samples = {L"plain", L"with space", L"quote\"inside", L"trailing\\",
                                               L"both \\\" and \\", L"", L"\\\\\"", L"tab\there"};
    std::wstring line = L"prog";
    for (const auto& s : samples)
        line += L" " + shell::quoteArgument(s);
    auto back = shell::commandLineToArgv(std::wstring_view(line));
    ASSERT_EQ(back.size(), samples.size() + 1);
    back.erase(back.begin());
    EXPECT_EQ(back, samples);

    const auto mine = shell::commandLineToArgv(std::wstring_view(shell::getCommandLine()));
    ASSERT_FALSE(mine.empty());
    EXPECT_NE(mine[0].find(L"platform_tests"), std::wstring::npos);
    EXPECT_EQ(shell::commandLineToArgvUtf8("p \"\xC3\xBC x\""), (std::vector<std::string>{"p", "\xC3\xBC x"}));
}
