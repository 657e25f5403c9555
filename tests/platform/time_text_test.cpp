#include "platform/time_text.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>

namespace {
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return _mktime64(&t);
}
}  // namespace

TEST(FormatTime, FormatsLocalTime) {
    const int64_t time = LocalTime(2024, 3, 5, 14, 7, 9);
    struct Case {
        const char* format;
        const char* text;
    } cases[] = {
        {"%Y-%m-%d-%H%M%S", "2024-03-05-140709"},
        {"%Y-%m-%d %H:%M:%S", "2024-03-05 14:07:09"},
        {"%Y-%m-%d", "2024-03-05"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatTime(c.format, &time), c.text) << c.format;
}

TEST(FormatTime, GivesEmptyTextWhenItCannotFormat) {
    const int64_t time = LocalTime(2024, 3, 5, 14, 7, 9);
    const int64_t negative = -1;
    const std::string fits(127, 'x');
    const std::string tooLong(128, 'x');
    EXPECT_EQ(FormatTime(nullptr, &time), "");
    EXPECT_EQ(FormatTime("%Y", &negative), "");
    EXPECT_EQ(FormatTime("", &time), "");
    EXPECT_EQ(FormatTime(fits.c_str(), &time), fits);
    EXPECT_EQ(FormatTime(tooLong.c_str(), &time), "");
}

TEST(FormatTime, TwoThreadsAtOnceEachGetTheirOwnTime) {
    const int64_t a = LocalTime(2024, 3, 5, 14, 7, 9);
    const int64_t b = LocalTime(1999, 12, 31, 23, 59, 58);
    bool aOk = true, bOk = true;
    auto run = [](const int64_t* time, const char* expected, bool* ok) {
        for (int i = 0; i < 20000 && *ok; ++i) *ok = FormatTime("%Y-%m-%d %H:%M:%S", time) == expected;
    };
    std::thread first(run, &a, "2024-03-05 14:07:09", &aOk);
    std::thread second(run, &b, "1999-12-31 23:59:58", &bOk);
    first.join();
    second.join();
    EXPECT_TRUE(aOk);
    EXPECT_TRUE(bOk);
}
