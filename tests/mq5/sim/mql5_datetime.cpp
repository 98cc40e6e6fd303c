#include "mql5_datetime.h"

#include <chrono>
#include <cstdio>

bool TimeToStruct(datetime time, MqlDateTime &out)
{
    using namespace std::chrono;
    const sys_seconds at{seconds{static_cast<long>(time)}};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss clock{at - day};
    out.year = static_cast<int>(date.year());
    out.mon = static_cast<int>(static_cast<unsigned>(date.month()));
    out.day = static_cast<int>(static_cast<unsigned>(date.day()));
    out.hour = static_cast<int>(clock.hours().count());
    out.min = static_cast<int>(clock.minutes().count());
    out.sec = static_cast<int>(clock.seconds().count());
    out.day_of_week = static_cast<int>(weekday{day}.c_encoding());
    out.day_of_year = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
    return true;
}

string TimeToString(datetime time, int mode)
{
    MqlDateTime t{};
    TimeToStruct(time, t);
    char text[64] = "";
    int used = 0;
    if ((mode & TIME_DATE) != 0) {
        used += std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used),
                              "%04d.%02d.%02d", t.year, t.mon, t.day);
    }
    if ((mode & (TIME_MINUTES | TIME_SECONDS)) != 0) {
        if (used > 0) {
            text[used++] = ' ';
        }
        used += std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used),
                              "%02d:%02d", t.hour, t.min);
        if ((mode & TIME_SECONDS) != 0) {
            std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), ":%02d",
                          t.sec);
        }
    }
    return mql5::string_of_utf8(text);
}
