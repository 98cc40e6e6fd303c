// The MQL5 functions that need no terminal: conversions, arithmetic and the bytes-to-text
// conversion of the file functions.
#pragma once

#include "mql5_constants.h"

#include <cstddef>

string IntegerToString(long number, int str_len = 0, ushort fill_symbol = ' ');
// Fixed-point with `digits` decimals (0 to 16).
string DoubleToString(double value, int digits = 8);
double NormalizeDouble(double value, int digits);

double MathFloor(double value);
double MathCeil(double value);
double MathRound(double value);
double MathAbs(double value);
// False for NaN and the infinities.
bool MathIsValidNumber(double number);

// The number at the start of the text (blanks before it skipped), 0 for none.
long StringToInteger(const string &value);
// The one-character string of a UTF-16 code.
string ShortToString(ushort symbol_code);

namespace mql5 {
string chars_to_string(const uchar *bytes, int size, int start, int count, uint codepage);
} // namespace mql5

// The simulated computer's ANSI code page (CP_ACP) is Latin-1, where each byte is one
// character; the conversion stops at the first NUL, as the terminal's does.
template<std::size_t N>
string CharArrayToString(const uchar (&array)[N], int start = 0, int count = -1,
                         uint codepage = CP_ACP)
{
    return mql5::chars_to_string(array, static_cast<int>(N), start, count, codepage);
}

// Structures and simple values only, as in MQL5.
template<typename T> void ZeroMemory(T &value)
{
    value = T{};
}
