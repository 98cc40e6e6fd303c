// Paths as UTF-8 text and back, never throwing: a Windows name may hold a lone surrogate.
#include "path_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Utf16Case
{
    const char *name;
    std::u16string text;
    std::string utf8;
    bool well_formed;
};

TEST(PathText, Utf16BecomesUtf8AndALoneSurrogateBecomesTheReplacementCharacter)
{
    const std::vector<Utf16Case> cases = {
        {"ASCII", u"MQL5\\Experts", "MQL5\\Experts", true},
        {"beyond ASCII", u"Bröker 株", "Br\xc3\xb6ker \xe6\xa0\xaa", true},
        {"a pair", u"\xd83d\xde00", "\xf0\x9f\x98\x80", true},
        {"a lone high surrogate",
         u"a\xd800"
         u"b",
         "a\xef\xbf\xbd"
         "b",
         false},
        {"a lone low surrogate at the end", u"a\xdc01", "a\xef\xbf\xbd", false},
        {"a pair the wrong way round", u"\xde00\xd83d", "\xef\xbf\xbd\xef\xbf\xbd", false},
        {"empty", u"", "", true},
    };
    for (const Utf16Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tavro::utf8_from_utf16(c.text), c.utf8);
        EXPECT_EQ(tavro::is_well_formed(c.text), c.well_formed);
    }
}

TEST(PathText, ATextNameGoesThereAndBack)
{
    const fs::path path = tavro::path_from_utf8("Roaming \xc3\x9c/MT5 \xe6\xa0\xaa/a.mq5");
    EXPECT_EQ(tavro::path_utf8(path), "Roaming \xc3\x9c/MT5 \xe6\xa0\xaa/a.mq5");
    EXPECT_TRUE(tavro::has_text_name(path));
}

#ifdef _WIN32
// NTFS allows a lone surrogate in a name, which std::filesystem cannot give as UTF-8.
TEST(PathText, AWindowsNameThatIsNoTextIsShownNotThrownOn)
{
    const fs::path odd(L"C:\\MQL5\\Experts\\Old\xd800"
                       L"copy");
    EXPECT_EQ(tavro::path_utf8(odd), "C:\\MQL5\\Experts\\Old\xef\xbf\xbd"
                                     "copy");
    EXPECT_FALSE(tavro::has_text_name(odd));
    // Bytes that are not UTF-8 become the replacement character too.
    EXPECT_EQ(tavro::path_from_utf8("a\xff"
                                    "b")
                  .wstring(),
              L"a\xfffd"
              L"b");
}
#endif

} // namespace
