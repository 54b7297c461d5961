// Localised date and time texts for each format in the user's locale (the environment's).
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/i18n/i18n.h"

namespace {
// 2021-03-04 13:05:09 UTC, a Thursday.
constexpr qint64 kSeconds = 1614863109;
} // namespace

// Changes LC_ALL from row to row within one process, so getDateTimeString() has to look at the
// environment anew for each text; an answer kept from en_US would fail the first de_DE row.
TEST(DateTexts, EachFormatInTheUsersLocale)
{
    // Fixes the time zone, since the expected hours are those of UTC. One hour further east the
    // same moment would read 14:05.
    setenv("TZ", "UTC", 1);
    // The format is a plain int so that the last two rows can pass 7 and -1, which lie outside the
    // known formats and give an empty text.
    struct Case {
        const char* locale;
        int format;
        const char* text;
    } cases[] = {
        {"en_US.UTF-8", cor::i18n::ShortDateTime, "3/4/21 1:05 PM"},
        {"en_US.UTF-8", cor::i18n::LongDate, "Thursday, March 4, 2021"},
        {"en_US.UTF-8", cor::i18n::ShortDate, "3/4/21"},
        {"en_US.UTF-8", cor::i18n::ShortTime, "1:05 PM"},
        {"en_US.UTF-8", cor::i18n::LongTime, "1:05:09 PM"},
        {"en_US.UTF-8", cor::i18n::YearMonth, "March 2021"},
        {"en_US.UTF-8", cor::i18n::Time24, "13:05:09"},
        {"de_DE.UTF-8", cor::i18n::ShortDateTime, "04.03.21 13:05"},
        {"de_DE.UTF-8", cor::i18n::LongDate, "Donnerstag, 4. März 2021"},
        {"de_DE.UTF-8", cor::i18n::ShortDate, "04.03.21"},
        {"de_DE.UTF-8", cor::i18n::ShortTime, "13:05"},
        {"de_DE.UTF-8", cor::i18n::LongTime, "13:05:09"},
        {"de_DE.UTF-8", cor::i18n::YearMonth, "März 2021"},
        {"de_DE.UTF-8", cor::i18n::Time24, "13:05:09"},
        // The locale's own year-month form; a stand-alone month name where the locale has one.
        {"zh_CN.UTF-8", cor::i18n::YearMonth, "2021年3月"},
        {"ja_JP.UTF-8", cor::i18n::YearMonth, "2021年3月"},
        {"ko_KR.UTF-8", cor::i18n::YearMonth, "2021년 3월"},
        {"pl_PL.UTF-8", cor::i18n::YearMonth, "marzec 2021"},
        {"ca_ES.UTF-8", cor::i18n::YearMonth, "març de 2021"},
        // An Arabic user locale and one without a table row: the fixed patterns.
        {"ar_SA.UTF-8", cor::i18n::ShortDateTime, "3/4/2021 13:05"},
        {"ar_SA.UTF-8", cor::i18n::LongDate, "Thursday, March 4, 2021"},
        {"qq_QQ.UTF-8", cor::i18n::LongTime, "13:05:09"},
        {"qq_QQ.UTF-8", cor::i18n::YearMonth, "March 2021"},
        {"en_US.UTF-8", 7, ""},
        {"en_US.UTF-8", -1, ""},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, as the texts alone do not tell which locale and
        // format were asked for.
        SCOPED_TRACE(std::string(c.locale) + " format " + std::to_string(c.format));
        setenv("LC_ALL", c.locale, 1);
        // The expected texts are UTF-8, with letters such as ä and 年 in them, and have to be
        // decoded as that.
        EXPECT_EQ(cor::i18n::getDateTimeString(kSeconds, c.format), QString::fromUtf8(c.text));
    }
    // Sets the locale again, so this check does not hang on which row stands last. The QDateTime
    // overload has to agree with the one that takes seconds.
    setenv("LC_ALL", "en_US.UTF-8", 1);
    EXPECT_EQ(cor::i18n::getDateTimeString(QDateTime::fromSecsSinceEpoch(kSeconds), cor::i18n::ShortDate),
              QStringLiteral("3/4/21"));
}
