// MQL5's string type for advisor sources compiled as C++: UTF-16 text, as strict as
// MetaEditor where C++ allows. There is no [] indexing (MQL5 reads a character with
// StringGetCharacter), no conversion from numbers (IntegerToString, DoubleToString) and
// no null pointer: only string literals and other strings make a string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mql5 {
std::u16string utf16_of(std::string_view utf8);
struct StringAccess;
} // namespace mql5

class string
{
public:
    string() = default;
    template<std::size_t N>
    string(const char (&literal)[N])
        : text_(mql5::utf16_of(std::string_view(literal, N - 1)))
    {}

    string &operator+=(const string &other)
    {
        text_ += other.text_;
        return *this;
    }
    friend string operator+(string left, const string &right) { return left += right; }
    friend bool operator==(const string &, const string &) = default;
    friend auto operator<=>(const string &, const string &) = default;

private:
    friend struct mql5::StringAccess;
    std::u16string text_;
};

namespace mql5 {

// The simulation's way in and out of the advisor's strings; not part of MQL5.
struct StringAccess
{
    static const std::u16string &text(const string &s) { return s.text_; }
    static string make(std::u16string text)
    {
        string s;
        s.text_ = std::move(text);
        return s;
    }
};

string string_of_utf8(std::string_view utf8);
std::string utf8_of(const string &s);

} // namespace mql5

// The string functions of MQL5 that need no terminal.
int StringLen(const string &text);
// Character 0 for a position outside the string.
unsigned short StringGetCharacter(const string &text, int pos);
// An empty string for a start outside the string; a length of -1 takes the rest.
string StringSubstr(const string &text, int start, int length = -1);
// Where `match_substring` first starts at or after `start_pos`, -1 when it does not.
int StringFind(const string &string_value, const string &match_substring, int start_pos = 0);
