// MQL5's datetime for advisor sources compiled as C++: seconds since 1970.01.01 00:00,
// with no time zone of its own. Numbers become datetimes as in MQL5; a datetime becomes a
// number only through a cast, and two of them subtract to a number of seconds.
#pragma once

#include "mql5_string.h"

#include <compare>

class datetime
{
public:
    constexpr datetime() = default;
    constexpr datetime(long seconds)
        : seconds_(seconds)
    {}
    constexpr explicit operator long() const { return seconds_; }

    friend constexpr long operator-(datetime a, datetime b) { return a.seconds_ - b.seconds_; }
    friend constexpr datetime operator+(datetime a, long seconds) { return a.seconds_ + seconds; }
    friend constexpr datetime operator+(long seconds, datetime a) { return a.seconds_ + seconds; }
    friend constexpr datetime operator-(datetime a, long seconds) { return a.seconds_ - seconds; }
    friend bool operator==(datetime, datetime) = default;
    friend auto operator<=>(datetime, datetime) = default;

private:
    long seconds_ = 0;
};

struct MqlDateTime
{
    int year;
    int mon;
    int day;
    int hour;
    int min;
    int sec;
    int day_of_week; // 0 Sunday ... 6 Saturday
    int day_of_year; // 0 for 1 January
};

inline constexpr int TIME_DATE = 1;
inline constexpr int TIME_MINUTES = 2;
inline constexpr int TIME_SECONDS = 4;

bool TimeToStruct(datetime time, MqlDateTime &out);
// "yyyy.mm.dd", "hh:mi" and "hh:mi:ss" as the flags ask, separated by a blank.
string TimeToString(datetime time, int mode = TIME_DATE | TIME_MINUTES);
