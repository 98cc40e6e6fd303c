// Just enough of MQL5 for mq5/TavroSignal.mqh to compile as C++: its types and the
// three string functions it calls, with the terminal's behaviour at the edges (a
// position outside the string gives character 0 and an empty substring).
#pragma once

#include <string>

typedef std::string string;
typedef unsigned short ushort;
typedef long long datetime;

inline int StringLen(const string &text)
{
    return static_cast<int>(text.size());
}

// The file's bytes arrive one per character, as the terminal's conversion of an ASCII
// file gives them.
inline ushort StringGetCharacter(const string &text, int pos)
{
    if (pos < 0 || pos >= StringLen(text))
        return 0;
    return static_cast<unsigned char>(text[static_cast<std::size_t>(pos)]);
}

inline string StringSubstr(const string &text, int start, int length = -1)
{
    if (start < 0 || start >= StringLen(text))
        return {};
    return length < 0
               ? text.substr(static_cast<std::size_t>(start))
               : text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
}
