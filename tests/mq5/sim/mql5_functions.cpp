#include "mql5_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

string IntegerToString(long number, int str_len, ushort fill_symbol)
{
    std::u16string text = mql5::utf16_of(std::to_string(number));
    if (static_cast<int>(text.size()) < str_len) {
        text.insert(0, static_cast<std::size_t>(str_len) - text.size(),
                    static_cast<char16_t>(fill_symbol));
    }
    return mql5::StringAccess::make(text);
}

string DoubleToString(double value, int digits)
{
    if (digits < 0 || digits > 16) {
        digits = 8;
    }
    char text[512];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return mql5::string_of_utf8(text);
}

double NormalizeDouble(double value, int digits)
{
    const double scale = std::pow(10.0, digits);
    return std::round(value * scale) / scale;
}

double MathFloor(double value)
{
    return std::floor(value);
}

double MathCeil(double value)
{
    return std::ceil(value);
}

long StringToInteger(const string &value)
{
    try {
        return std::stol(mql5::utf8_of(value));
    } catch (const std::exception &) {
        return 0;
    }
}

string ShortToString(ushort symbol_code)
{
    return mql5::StringAccess::make(std::u16string(1, static_cast<char16_t>(symbol_code)));
}

double MathRound(double value)
{
    return std::round(value);
}

double MathAbs(double value)
{
    return std::fabs(value);
}

bool MathIsValidNumber(double number)
{
    return std::isfinite(number);
}

namespace mql5 {

string chars_to_string(const uchar *bytes, int size, int start, int count, uint codepage)
{
    if (codepage != CP_ACP) {
        throw std::logic_error("the simulated terminal converts only CP_ACP text");
    }
    std::u16string text;
    const int end = count < 0 ? size : std::min(size, start + count);
    for (int i = std::max(start, 0); i < end && bytes[i] != 0; ++i) {
        text += static_cast<char16_t>(bytes[i]);
    }
    return StringAccess::make(text);
}

} // namespace mql5
