/*
 * Tests the settings store against real files: where the settings folder lies, how a file is laid
 * over the defaults, when a file is refused and set aside, what a failed or killed save leaves
 * behind, and where the API key ends up. The shared fixture builds paths from a made-up
 * environment, an in-memory secret store and a settings store over both, and the parameterised
 * fixtures add a table of cases to it. Tests write bytes straight into the settings file, load,
 * save, and read the bytes back. The order matters, because a load leaves state in the store (an
 * unusable file, a key that could not be read) which the next save acts on. Records are compared
 * by their dump, so member order and the difference between 5 and 5.0 count.
 */
#include "config.h"
#include "json_pretty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using tavro::MemorySecretStore;
using tavro::Value;
using tavro::config::ConfigError;
using tavro::config::DEFAULT_CONFIG;
using tavro::config::MAX_FILE_BYTES;
using tavro::config::Paths;
using tavro::config::SettingsStore;

// Binary mode keeps Windows from turning "\r\n" into "\n", so checks see the exact bytes. A file
// that cannot be opened reads as an empty string.
std::string read_bytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole content, without line break translation. The parent folder must exist, and a
// failed write is not reported. The stream closes on return, so the store under test sees every
// byte.
void write_bytes(const fs::path &p, const std::string &bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Lines joined by the line break this platform writes.
std::string lines(const std::vector<std::string> &ls)
{
    std::string out;
    for (std::size_t i = 0; i < ls.size(); ++i) {
        // The break goes between lines only, so an expected file ends at its closing brace with
        // nothing after it.
        if (i > 0)
            out += tavro::platform_line_break();
        out += ls[i];
    }
    return out;
}

// Goes through char8_t because a path built from a plain string is read in the platform's narrow
// encoding, which on Windows need not be UTF-8.
fs::path utf8_path(const std::string &s)
{
    return fs::path(std::u8string(s.begin(), s.end()));
}

// The reverse of utf8_path, used where the store reports or receives a path as UTF-8 text.
std::string utf8_text(const fs::path &p)
{
    const std::u8string u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

// Dereferences the result unchecked, so the text must be valid JSON; it is meant for literals in
// the tests.
Value parsed(const std::string &text)
{
    return *tavro::parse_json(text);
}

// Names only, without descending. Directory order is unspecified, hence the sort; comparing the
// full list also catches temporary files or backups that should not be there.
std::vector<std::string> folder_entries(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Owns a newly created folder below the system's temporary folder and deletes it with all its
// content at the end of its life.
class TempFolder
{
public:
    TempFolder()
    {
        std::random_device rd;
        // create_directory returns false when the name is already taken, so the loop draws another
        // number and two test processes cannot share a folder. Other errors throw and end the
        // loop.
        do {
            path_ = fs::temp_directory_path() / ("tavro-config-" + std::to_string(rd()));
        } while (!fs::create_directory(path_));
    }
    ~TempFolder()
    {
        // The error_code overloads keep the destructor from throwing; a clean-up that fails is
        // ignored.
        std::error_code ec;
        // Gives the owner full rights again first, because a folder without them could not be
        // emptied.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// A store whose LOCALAPPDATA is a private temporary folder.
class ConfigTest : public ::testing::Test
{
protected:
    ConfigTest()
        : paths(tavro::config::paths_from_environment(
              [this](const char *name) -> std::optional<std::string> {
                  // Other variables count as unset, so the settings of the person running the
                  // tests are neither read nor changed.
                  if (std::string(name) == "LOCALAPPDATA")
                      return utf8_text(temp.path());
                  return std::nullopt;
              }))
        , secrets(std::make_shared<MemorySecretStore>())
        , store(paths, secrets)
    {
        // Tests put files into CONFIG_DIR with write_bytes, which does not create folders.
        store.create_folder();
    }

    // Appends to the full name instead of replacing the extension: tavro_config.json becomes
    // tavro_config.json.bad, the first name tried for an unusable file.
    fs::path backup() const
    {
        fs::path p = paths.CONFIG_FILE;
        p += ".bad";
        return p;
    }

    // Members are initialised in this order: the lambda that builds paths reads temp, and store
    // takes paths and secrets. Destruction runs backwards, so the folder goes last.
    TempFolder temp;
    Paths paths;
    std::shared_ptr<MemorySecretStore> secrets;
    SettingsStore store;
};

// --- Paths ---------------------------------------------------------------------------

struct PathCase
{
    // Becomes part of the test's name, so it may hold only letters and digits.
    std::string name;
    // A variable not listed here is reported as unset, which is not the same as one listed with an
    // empty value.
    std::map<std::string, std::string> env;
    // The expected folder as UTF-8 text, without the file name.
    std::string dir;
};

// Does not derive from ConfigTest, since working out the paths needs no folder on disk.
class PathsFromEnvironment : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(PathsFromEnvironment, FixesFolderAndFile)
{
    const PathCase &c = GetParam();
    const Paths p =
        tavro::config::paths_from_environment([&](const char *name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            // Keeps unset and empty apart: an unset LOCALAPPDATA leads to the home folder, an
            // empty one is used as it is.
            if (it == c.env.end())
                return std::nullopt;
            return it->second;
        });
    EXPECT_EQ(p.CONFIG_DIR, utf8_path(c.dir));
    EXPECT_EQ(p.CONFIG_FILE, utf8_path(c.dir) / "tavro_config.json");
}

#ifdef _WIN32
// The variable that names the home folder on this platform, so that one table of cases serves
// both.
#define HOME_VARIABLE "USERPROFILE"
#else
#define HOME_VARIABLE "HOME"
#endif

// LOCALAPPDATA wins whenever it is set, even to an empty text: "" joined with TAVRO_Capture gives
// the relative path TAVRO_Capture, not the home folder. Only when it is unset does the result
// become the home folder plus AppData/Local, on every platform. The last case holds "ë" as two
// UTF-8 bytes and fails if the path is built in another encoding.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathsFromEnvironment,
    ::testing::Values(PathCase{"LocalAppDataWins",
                               {{"LOCALAPPDATA", "/data/local"}, {HOME_VARIABLE, "/home/u"}},
                               "/data/local/TAVRO_Capture"},
                      PathCase{"EmptyLocalAppDataIsRelative",
                               {{"LOCALAPPDATA", ""}, {HOME_VARIABLE, "/home/u"}},
                               "TAVRO_Capture"},
                      PathCase{"RelativeLocalAppDataStaysRelative",
                               {{"LOCALAPPDATA", "rel/dir"}},
                               "rel/dir/TAVRO_Capture"},
                      PathCase{"NoLocalAppDataUsesHome",
                               {{HOME_VARIABLE, "/home/u"}},
                               "/home/u/AppData/Local/TAVRO_Capture"},
                      PathCase{"NonAsciiHome",
                               {{HOME_VARIABLE, "/home/zo\xc3\xab"}},
                               "/home/zo\xc3\xab/AppData/Local/TAVRO_Capture"}),
    [](const auto &info) { return info.param.name; });

#ifndef _WIN32
TEST(PathsFromEnvironmentFallback, EmptyHomeFallsBackToTheAccountsHome)
{
    const Paths p =
        tavro::config::paths_from_environment([](const char *name) -> std::optional<std::string> {
            if (std::string(name) == "HOME")
                return std::string();
            return std::nullopt;
        });
    // The account's home differs between machines, so the test checks only that the path is
    // absolute and ends in the right folder.
    EXPECT_TRUE(p.CONFIG_DIR.is_absolute()) << p.CONFIG_DIR;
    EXPECT_EQ(p.CONFIG_DIR.filename(), "TAVRO_Capture");
}

TEST(PathsFromEnvironmentFallback, EmptyLocalAppDataWritesBelowTheCurrentFolder)
{
    TempFolder temp;
    // The current folder belongs to the whole process. It is remembered here and moved to the
    // temporary folder, because the relative CONFIG_DIR is resolved against it when the store
    // touches the disk.
    const fs::path before = fs::current_path();
    fs::current_path(temp.path());
    const Paths p =
        tavro::config::paths_from_environment([](const char *name) -> std::optional<std::string> {
            if (std::string(name) == "LOCALAPPDATA")
                return std::string();
            return std::nullopt;
        });
    SettingsStore store(p, std::make_shared<MemorySecretStore>());
    store.create_folder();
    store.save(store.load());
    // Put back before temp is destroyed; otherwise later tests would run in a deleted folder. The
    // check below therefore uses the absolute path.
    fs::current_path(before);
    EXPECT_TRUE(fs::is_regular_file(temp.path() / "TAVRO_Capture" / "tavro_config.json"));
}
#endif

// --- First start and member order ------------------------------------------------------

TEST_F(ConfigTest, FirstStartWritesTheSixDefaultMembers)
{
    EXPECT_FALSE(fs::exists(paths.CONFIG_FILE));
    Value cfg = store.load();
    // With no file and no stored key the record is exactly the defaults, in their order.
    EXPECT_EQ(cfg.dump(), DEFAULT_CONFIG().dump());
    EXPECT_EQ(store.unusable_file(), ""); // no file is no unusable file
    cfg["device_id"] = "win-4c1d9e07a2b6";
    store.save(cfg);

    // Fixes the file's format byte by byte: two spaces of indent, members in the defaults' order,
    // 5.0 written as a real number, and no line break at the end.
    EXPECT_EQ(read_bytes(paths.CONFIG_FILE),
              lines({"{", "  \"server_url\": \"" + tavro::config::default_server_url() + "\",",
                     "  \"account_id\": \"\",", "  \"api_key\": \"\",",
                     "  \"device_id\": \"win-4c1d9e07a2b6\",", "  \"interval_sec\": 5.0,",
                     "  \"region\": {", "    \"left\": 200,", "    \"top\": 150,",
                     "    \"width\": 640,", "    \"height\": 400", "  }", "}"}));
    // The settings file is alone in its folder: no temporary file stayed behind and no backup was
    // made.
    EXPECT_EQ(folder_entries(paths.CONFIG_DIR), std::vector<std::string>{"tavro_config.json"});
}

TEST_F(ConfigTest, ChangingALoadedRecordLeavesTheDefaultsAlone)
{
    // Changes a nested member as well as a top-level one, since a shallow copy of the defaults
    // would still share the region object.
    Value cfg = store.load();
    cfg["region"]["left"] = 1;
    cfg["account_id"] = "x";
    EXPECT_EQ(store.load().dump(), DEFAULT_CONFIG().dump());
}

TEST_F(ConfigTest, OtherMembersFollowTheDefaultsAndSurviveEverySave)
{
    // The members stand in another order than the defaults, and two are left out. Loading puts the
    // default members first, fills in api_key and device_id, and puts "extra" last. The null
    // region and the integer 5 are kept as they are, not replaced by the defaults.
    write_bytes(paths.CONFIG_FILE, R"({"extra": [1, {"a": null}], "region": null,
        "interval_sec": 5, "account_id": "42", "server_url": "http://h"})");
    Value cfg = store.load();
    EXPECT_EQ(cfg.dump(),
              R"({"server_url":"http://h","account_id":"42","api_key":"","device_id":"",)"
              R"("interval_sec":5,"region":null,"extra":[1,{"a":null}]})");
    store.save(cfg);
    // A second round of load and save shows that the result is stable: nothing moves, vanishes or
    // changes type when a file is saved repeatedly.
    store.save(store.load());
    EXPECT_EQ(store.load().dump(), cfg.dump());
    EXPECT_EQ(read_bytes(paths.CONFIG_FILE),
              lines({"{", "  \"server_url\": \"http://h\",", "  \"account_id\": \"42\",",
                     "  \"api_key\": \"\",", "  \"device_id\": \"\",", "  \"interval_sec\": 5,",
                     "  \"region\": null,", "  \"extra\": [", "    1,", "    {",
                     "      \"a\": null", "    }", "  ]", "}"}));
}

TEST_F(ConfigTest, NonAsciiTextRoundTripsThroughLowerCaseEscapes)
{
    // Characters of two, three and four UTF-8 bytes. The last, U+1F600, lies beyond 16 bits and is
    // written as a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give d83d and
    // lower ten de00.
    write_bytes(paths.CONFIG_FILE,
                "{\"account_id\": \"Zo\xc3\xab \xe2\x86\x92 \xf0\x9f\x98\x80\"}");
    const Value cfg = store.load();
    EXPECT_EQ(cfg["account_id"], "Zo\xc3\xab \xe2\x86\x92 \xf0\x9f\x98\x80");
    store.save(cfg);
    const std::string file = read_bytes(paths.CONFIG_FILE);
    EXPECT_NE(file.find(R"("account_id": "Zo\u00eb \u2192 \ud83d\ude00",)"), std::string::npos)
        << file;
    // The file must be plain ASCII. The cast matters where char is signed: byte 0xC3 would be
    // negative there and pass the comparison.
    for (char c : file)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_EQ(store.load().dump(), cfg.dump());
}

// --- Loading: files that are used -----------------------------------------------------

struct LoadCase
{
    std::string name;
    // The exact bytes put in the settings file before the load.
    std::string file;
    // The members that differ from the defaults, in the record's order after the defaults'.
    std::string expected;
};

class Load : public ConfigTest, public ::testing::WithParamInterface<LoadCase>
{
};

// Builds the expected record the way a load should: a member the defaults have keeps its place and
// takes the new value whole, an unknown one goes to the end. A region of {"width": 5} thus
// replaces the default region and is not merged into it.
Value defaults_with(const std::string &changes)
{
    Value cfg = DEFAULT_CONFIG();
    const Value overlay = parsed(changes);
    for (const auto &[k, v] : overlay.items())
        cfg[k] = v;
    return cfg;
}

TEST_P(Load, OverlaysTheDefaults)
{
    const LoadCase &c = GetParam();
    write_bytes(paths.CONFIG_FILE, c.file);
    EXPECT_EQ(store.load().dump(), defaults_with(c.expected).dump());
    EXPECT_EQ(store.unusable_file(), "");
    // Loading only reads: even a file with an older region stays as it was until a save.
    EXPECT_EQ(read_bytes(paths.CONFIG_FILE), c.file);
    // Saving after a good load must make no backup; only an unusable file is set aside.
    store.save(store.load());
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_EQ(store.old_file_kept(), "");
}

// A region with "x" and without "left" has the older form. Its x and y become left and top, and
// members it lacks come from the defaults, so {"x": 10, "y": 20} gives 10, 20, 640, 400. Numbers
// are cut toward zero (10.9 to 10, -3.99 to -3), whole numbers in text are read with blanks and
// sign (" +7 " to 7), and true and false become 1 and 0. A "top" beside "x" is ignored: top is 150
// there. Null, {} and 0 pass unchanged as regions.
INSTANTIATE_TEST_SUITE_P(
    Cases, Load,
    ::testing::Values(
        LoadCase{"OnlyAccountId", R"({"account_id": "51234567"})", R"({"account_id": "51234567"})"},
        LoadCase{"AnyLayout", "\r\n\t{ \"account_id\" :\"a\"\n}\n\n", R"({"account_id": "a"})"},
        LoadCase{"DuplicateTakesLaterValueAtFirstPlace",
                 R"({"extra": 1, "device_id": "d", "extra": 2, "device_id": "e"})",
                 R"({"device_id": "e", "extra": 2})"},
        LoadCase{"NullIsHeld", R"({"account_id": null, "region": null})",
                 R"({"account_id": null, "region": null})"},
        LoadCase{"IntegerIntervalStaysInteger", R"({"interval_sec": 5})", R"({"interval_sec": 5})"},
        LoadCase{"RealIntervalStaysReal", R"({"interval_sec": 7.0})", R"({"interval_sec": 7.0})"},
        LoadCase{"RegionReplacedWhole", R"({"region": {"width": 5}})",
                 R"({"region": {"width": 5}})"},
        LoadCase{"OlderRegion", R"({"region": {"x": 10, "y": 20}})",
                 R"({"region": {"left": 10, "top": 20, "width": 640, "height": 400}})"},
        LoadCase{"OlderRegionConverted", R"({"region": {"x": 10.9, "y": "-5", "width": 300}})",
                 R"({"region": {"left": 10, "top": -5, "width": 300, "height": 400}})"},
        LoadCase{"OlderRegionTopOnlyFromY", R"({"region": {"x": 5, "top": 7}})",
                 R"({"region": {"left": 5, "top": 150, "width": 640, "height": 400}})"},
        LoadCase{"OlderRegionMoreConversions",
                 R"({"region": {"height": false, "x": " +7 ", "y": true, "width": -3.99}})",
                 R"({"region": {"left": 7, "top": 1, "width": -3, "height": 0}})"},
        LoadCase{"OlderRegionIntegerLimits",
                 R"({"region": {"x": -9223372036854775808, "y": "9223372036854775807"}})",
                 R"({"region": {"left": -9223372036854775808, "top": 9223372036854775807,
                     "width": 640, "height": 400}})"},
        LoadCase{"OlderRegionKeepsItsPlace", R"({"region": {"x": 1}, "account_id": "a"})",
                 R"({"account_id": "a", "region": {"left": 1, "top": 150, "width": 640,
                     "height": 400}})"},
        LoadCase{"LeftBesideXPassesUnchanged", R"({"region": {"x": 1, "left": 2}})",
                 R"({"region": {"x": 1, "left": 2}})"},
        LoadCase{"BlankRegionsStay", R"({"region": {}})", R"({"region": {}})"},
        LoadCase{"ZeroRegionStays", R"({"region": 0})", R"({"region": 0})"},
        LoadCase{"NestingWellInsideTheLimit",
                 R"({"extra": )" + std::string(100, '[') + std::string(100, ']') + "}",
                 R"({"extra": )" + std::string(100, '[') + std::string(100, ']') + "}"}),
    [](const auto &info) { return info.param.name; });

// --- Loading: files that are not used --------------------------------------------------

struct BadFileCase
{
    std::string name;
    std::string file;
    std::string why; // what the store says of it
};

class BadFile : public ConfigTest, public ::testing::WithParamInterface<BadFileCase>
{
};

// Defaults, file untouched, why it was not used, and the next save keeps the file's bytes
// beside it once and says where.
TEST_P(BadFile, GivesDefaultsAndIsKeptBesideTheNextSave)
{
    // The copy of the bytes is the reference for both checks: the file after the load and the
    // backup after the save.
    const std::string bytes = GetParam().file;
    write_bytes(paths.CONFIG_FILE, bytes);
    Value cfg = store.load();
    EXPECT_EQ(cfg.dump(), DEFAULT_CONFIG().dump());
    EXPECT_EQ(read_bytes(paths.CONFIG_FILE), bytes);
    EXPECT_EQ(store.unusable_file(), GetParam().why);

    // Makes the record differ from the defaults, so the load after the save proves that the new
    // file is read and not the defaults again.
    cfg["device_id"] = "win-000000000001";
    store.save(cfg);
    EXPECT_EQ(read_bytes(backup()), bytes);
    EXPECT_EQ(store.old_file_kept(), utf8_text(backup()));
    EXPECT_TRUE(store.old_file_lost().empty());
    EXPECT_EQ(store.load().dump(), cfg.dump());
    // The reason describes the last load only; a load that succeeds clears it.
    EXPECT_EQ(store.unusable_file(), "");

    // Only the save right after the failed load keeps a copy.
    fs::remove(backup());
    store.save(cfg);
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_EQ(store.old_file_kept(), "");
}

// Each refusal has its own reason. "\xeb" alone is Latin-1, and "\xed\xa0\x80" is the surrogate
// U+D800, which UTF-8 forbids. 100000 nested brackets are refused, while the 100 in the Load cases
// pass. An older region fails as a whole when one value cannot become a 64-bit integer:
// 9223372036854775808 is one above the largest, and the text "1.5" is refused although the number
// 10.9 is cut. A region of 5, true, text or a list is unreadable, unlike null or 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadFile,
    ::testing::Values(
        BadFileCase{"Empty", "", "empty"}, BadFileCase{"Blanks", " \n", "empty"},
        BadFileCase{"NotJson", "account_id = 5", "not JSON"},
        BadFileCase{"Truncated", R"({"account_id": "a", "region": {"left": )", "not JSON"},
        BadFileCase{"TrailingText", R"({"account_id": "a"} x)", "not JSON"},
        BadFileCase{"Array", R"([{"account_id": "a"}])", "no JSON object"},
        BadFileCase{"Number", "42", "no JSON object"},
        BadFileCase{"String", R"("{\"account_id\": \"a\"}")", "no JSON object"},
        BadFileCase{"Null", "null", "no JSON object"},
        BadFileCase{"ByteOrderMark", "\xef\xbb\xbf{\"account_id\": \"a\"}",
                    "starts with a byte-order mark"},
        BadFileCase{"Latin1Text", "{\"account_id\": \"Zo\xeb\"}", "not UTF-8 text"},
        BadFileCase{"InvalidUtf8OutsideText", "{\"account_id\": \"a\"}\xff", "not UTF-8 text"},
        BadFileCase{"EncodedSurrogate", "{\"account_id\": \"\xed\xa0\x80\"}", "not UTF-8 text"},
        BadFileCase{"NonFiniteWord", R"({"interval_sec": NaN})", "not JSON"},
        BadFileCase{"TooDeep",
                    R"({"extra": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
                    "not JSON"},
        BadFileCase{"OlderRegionNullY", R"({"region": {"x": 10, "y": null}})", "unreadable region"},
        BadFileCase{"OlderRegionNullX", R"({"region": {"x": null}})", "unreadable region"},
        BadFileCase{"OlderRegionFractionText", R"({"region": {"x": "1.5"}})", "unreadable region"},
        BadFileCase{"OlderRegionTextWithJunk", R"({"region": {"x": "12a"}})", "unreadable region"},
        BadFileCase{"OlderRegionEmptyText", R"({"region": {"x": 1, "y": " "}})",
                    "unreadable region"},
        BadFileCase{"OlderRegionList", R"({"region": {"x": [1]}})", "unreadable region"},
        BadFileCase{"OlderRegionObjectWidth", R"({"region": {"x": 1, "width": {}}})",
                    "unreadable region"},
        BadFileCase{"OlderRegionBeyondIntegers", R"({"region": {"x": 1e30}})", "unreadable region"},
        BadFileCase{"OlderRegionBeyondIntegersUnsigned",
                    R"({"region": {"x": 9223372036854775808}})", "unreadable region"},
        BadFileCase{"OlderRegionTextBeyondIntegers", R"({"region": {"x": "-9223372036854775809"}})",
                    "unreadable region"},
        BadFileCase{"RegionNumber", R"({"account_id": "a", "region": 5})", "unreadable region"},
        BadFileCase{"RegionText", R"({"region": "200,150"})", "unreadable region"},
        BadFileCase{"RegionTrue", R"({"region": true})", "unreadable region"},
        BadFileCase{"RegionList", R"({"region": [200, 150, 640, 400]})", "unreadable region"}),
    [](const auto &info) { return info.param.name; });

// Far beyond any settings file: not read into memory, still kept beside the next save.
TEST_F(ConfigTest, OversizedFileGivesDefaultsAndIsKept)
{
    // A little over 17 MiB of valid JSON, so size alone is the ground for refusing it.
    const std::string bytes = R"({"extra": ")" + std::string(17 * 1024 * 1024, 'a') + R"("})";
    write_bytes(paths.CONFIG_FILE, bytes);
    EXPECT_EQ(store.load().dump(), DEFAULT_CONFIG().dump());
    EXPECT_EQ(store.unusable_file(), "larger than 16 MiB");
    store.save(DEFAULT_CONFIG());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts of 17 MiB on a
    // mismatch.
    EXPECT_TRUE(read_bytes(backup()) == bytes);
}

TEST_F(ConfigTest, FolderInThePlaceOfTheFileGivesDefaultsAndSaveFails)
{
    // Makes the settings file's own path a folder. It is not empty, so a rename cannot replace it.
    fs::create_directories(paths.CONFIG_FILE / "inside");
    EXPECT_EQ(store.load().dump(), DEFAULT_CONFIG().dump());
    EXPECT_THROW(store.save(DEFAULT_CONFIG()), ConfigError);
    EXPECT_TRUE(fs::is_directory(paths.CONFIG_FILE / "inside"));
    // The failed save neither moved the folder to a backup name nor left its temporary file.
    EXPECT_EQ(folder_entries(paths.CONFIG_DIR), std::vector<std::string>{"tavro_config.json"});
}

// The unusable file goes to the first free backup name; names taken by anything, a
// folder included, are passed over.
TEST_F(ConfigTest, UnusableFileMovesToTheFirstFreeBackupName)
{
    // The names tried after the plain one: tavro_config.json.bad.1, then .bad.2 and so on.
    const auto numbered = [this](int n) {
        fs::path p = backup();
        p += "." + std::to_string(n);
        return p;
    };
    fs::create_directories(backup() / "inside");
    write_bytes(numbered(1), "older backup");
    // With .bad a folder and .bad.1 a file, the first round must land on .bad.2. That name is then
    // taken too, so the second round lands on .bad.3.
    for (const auto &[bytes, kept_as] :
         {std::pair{"not json", numbered(2)}, std::pair{"[1]", numbered(3)}}) {
        write_bytes(paths.CONFIG_FILE, bytes);
        // The load is needed in each round: it marks the file as unusable, and only the save after
        // such a load moves it aside.
        store.load();
        store.save(DEFAULT_CONFIG());
        EXPECT_TRUE(store.old_file_lost().empty()) << store.old_file_lost();
        EXPECT_EQ(store.old_file_kept(), utf8_text(kept_as));
    }
    EXPECT_TRUE(fs::is_directory(backup() / "inside"));
    EXPECT_EQ(read_bytes(numbered(1)), "older backup");
    EXPECT_EQ(read_bytes(numbered(2)), "not json");
    EXPECT_EQ(read_bytes(numbered(3)), "[1]");
    EXPECT_EQ(store.load().dump(), DEFAULT_CONFIG().dump());
}

// When no backup name can be had the save replaces the file all the same, says so once,
// and later saves neither try again nor fail.
TEST_F(ConfigTest, UnusableFileThatCannotBeMovedIsReplacedAndTold)
{
    write_bytes(paths.CONFIG_FILE, "not json");
    // Takes all names the store may try: n = 0 is .bad itself, 1 to 999 are .bad.1 to .bad.999.
    // Folders are used because a file cannot be renamed over one.
    for (int n = 0; n < 1000; ++n) {
        fs::path p = backup();
        if (n > 0)
            p += "." + std::to_string(n);
        fs::create_directory(p);
    }
    store.load();
    Value cfg = DEFAULT_CONFIG();
    cfg["account_id"] = "a";
    store.save(cfg);
    EXPECT_FALSE(store.old_file_lost().empty());
    // The message must name the settings folder, so that the user can tell which file was lost.
    EXPECT_NE(store.old_file_lost().find(utf8_text(paths.CONFIG_DIR)), std::string::npos)
        << store.old_file_lost();
    EXPECT_EQ(store.old_file_kept(), "");
    EXPECT_EQ(store.load().dump(), cfg.dump());
    // The load above succeeded, so this save has no old file to set aside and the message is
    // cleared.
    store.save(cfg);
    EXPECT_TRUE(store.old_file_lost().empty());
}

// --- Saving ---------------------------------------------------------------------------

TEST_F(ConfigTest, DeletedFolderComesBackAtTheNextSave)
{
    store.save(DEFAULT_CONFIG());
    fs::remove_all(paths.CONFIG_DIR);
    // create_folder is not called again: the save itself has to make the folder.
    store.save(DEFAULT_CONFIG());
    EXPECT_EQ(store.load().dump(), DEFAULT_CONFIG().dump());
}

// A record whose file the next load would refuse as too large is not saved at all: the
// file and the key stay as they were, and the failure names the folder.
TEST_F(ConfigTest, RecordTooLargeForTheFileIsRefusedAndChangesNothing)
{
    // A small record is saved first, so there is a file and a stored key that the refused save
    // could damage.
    Value cfg = DEFAULT_CONFIG();
    cfg["account_id"] = "acc";
    cfg["api_key"] = "older";
    store.save(cfg);
    const std::string before = read_bytes(paths.CONFIG_FILE);

    // Control characters take six bytes each in the file: a sixth of the cap is enough.
    cfg["account_id"] = std::string(MAX_FILE_BYTES / 6 + 1, '\x01');
    // A different key shows whether the refused save touched the secret store: "older" must still
    // be there afterwards.
    cfg["api_key"] = "newer";
    try {
        store.save(cfg);
        ADD_FAILURE() << "saved a file the next load would refuse";
    } catch (const ConfigError &e) {
        EXPECT_NE(e.reason().find(utf8_text(paths.CONFIG_DIR)), std::string::npos) << e.reason();
    }
    EXPECT_EQ(read_bytes(paths.CONFIG_FILE), before);
    EXPECT_EQ(secrets->read_key(), "older");
    EXPECT_EQ(folder_entries(paths.CONFIG_DIR), std::vector<std::string>{"tavro_config.json"});
}

TEST_F(ConfigTest, FileInThePlaceOfTheFolderFailsCreateAndSave)
{
    // The fixture has already created the folder; a plain file takes its name, so no folder can be
    // made there.
    fs::remove_all(paths.CONFIG_DIR);
    write_bytes(paths.CONFIG_DIR, "x");
    EXPECT_THROW(store.create_folder(), ConfigError);
    EXPECT_THROW(store.save(DEFAULT_CONFIG()), ConfigError);
    // The file in the way may belong to someone else and must not be deleted or overwritten.
    EXPECT_EQ(read_bytes(paths.CONFIG_DIR), "x");
}

#ifndef _WIN32
// A write that fails part-way (here: a file size limit, like a full disk) leaves the
// previous file whole and no temporary file behind.
TEST_F(ConfigTest, FailedWriteLeavesThePreviousFileWhole)
{
    Value cfg = DEFAULT_CONFIG();
    cfg["account_id"] = "before";
    store.save(cfg);
    const std::string before = read_bytes(paths.CONFIG_FILE);

    // Far more than the 100 bytes allowed below, so the write is cut off part-way.
    cfg["account_id"] = std::string(4096, 'a');
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error the store can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Only the soft limit is lowered; an ordinary process may raise it again up to the hard limit,
    // which stays.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept in a flag and checked once the limit is back, because the limit holds
    // for the whole process and would also cut a test log written to a file.
    bool threw = false;
    try {
        store.save(cfg);
    } catch (const ConfigError &) {
        threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(read_bytes(paths.CONFIG_FILE), before);
    EXPECT_EQ(folder_entries(paths.CONFIG_DIR), std::vector<std::string>{"tavro_config.json"});
    // A failed save must leave the caller's record as it was, so that the user can try again.
    EXPECT_EQ(cfg["account_id"], std::string(4096, 'a'));
}
#endif

// A save clears the temporary files that killed saves left, by their own name pattern and
// only once they are over a minute old; nothing else in the folder is touched.
TEST_F(ConfigTest, SaveClearsItsOwnStaleTempFilesOnly)
{
    using namespace std::chrono_literals;
    // The flag says whether the save must delete the file. Between "tavro_config.json." and ".tmp"
    // stand one to eight lower-case hex digits; nine digits, capitals, no digits, another ending
    // or another file's name keep a file from being deleted.
    const std::vector<std::pair<std::string, bool>> names{
        {"tavro_config.json.1a2b3c4d.tmp", true},
        {"tavro_config.json.0.tmp", true},
        {"tavro_config.json.1a2b3c4d5.tmp", false},
        {"tavro_config.json.1A2B.tmp", false},
        {"tavro_config.json..tmp", false},
        {"tavro_config.json.bad", false},
        {"tavro_config.json.1a2b.tmp.old", false},
        {"tavro_signal.txt.0123456789abcdef.tmp", false},
        {"notes.1a2b.tmp", false},
    };
    // Each file is dated 120 seconds back, past the one-minute limit, so the name alone decides
    // here.
    for (const auto &[name, removed] : names) {
        write_bytes(paths.CONFIG_DIR / name, "x");
        fs::last_write_time(paths.CONFIG_DIR / name, fs::file_time_type::clock::now() - 120s);
    }
    write_bytes(paths.CONFIG_DIR / "tavro_config.json.ffff.tmp", "fresh");

    store.save(DEFAULT_CONFIG());
    for (const auto &[name, removed] : names)
        EXPECT_EQ(fs::exists(paths.CONFIG_DIR / name), !removed) << name;
    // Younger than a minute: perhaps another instance's save under way.
    EXPECT_TRUE(fs::exists(paths.CONFIG_DIR / "tavro_config.json.ffff.tmp"));
}

#ifndef _WIN32
// Looks for any name with this start and ending, which is wider than the pattern the store clears
// by, so a leftover with an unexpected middle part is counted too.
std::vector<fs::path> temp_files(const fs::path &dir)
{
    std::vector<fs::path> found;
    for (const auto &e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("tavro_config.json.", 0) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0)
            found.push_back(e.path());
    }
    return found;
}

// A child process saves records 1, 2, 3, ... and is killed at random moments, a few
// hundred times: the file always loads as the last record saved or the one under way,
// and at most one temporary file is left, which a later save clears once it is stale.
TEST_F(ConfigTest, SavesKilledAtAnyMomentLeaveTheLastOrTheNextRecord)
{
    using namespace std::chrono_literals;
    // The record depends on n alone, so the whole expected file can be rebuilt from the account_id
    // found in it. "extra" changes the length from one record to the next, so a mix of two saves
    // would show.
    const auto record = [](std::int64_t n) {
        Value cfg = DEFAULT_CONFIG();
        cfg["device_id"] = "win-000000000001";
        cfg["account_id"] = std::to_string(n);
        cfg["extra"] = std::string(static_cast<std::size_t>(n % 5000), 'p');
        return cfg;
    };
    // Gives the first round a complete file, even if its child is killed before finishing a save.
    store.save(record(0));
    // The number of the record the file holds at the start of a round; the child goes on from the
    // next one.
    std::int64_t in_file = 0;
    // A fixed seed repeats the delays, though the point where the kill strikes still depends on
    // scheduling.
    std::mt19937 random(20261214);
    std::size_t most_temps = 0;
    int torn = 0;
    for (int round = 0; round < 300; ++round) {
        // The pipe carries the number of each finished save from the child to the parent and keeps
        // what was written after the child is dead.
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipe_fds[0]);
            // The child gets a store of its own and saves until it is killed; it must not return
            // into the test framework.
            SettingsStore child(paths, std::make_shared<MemorySecretStore>());
            for (std::int64_t n = in_file + 1;; ++n) {
                child.save(record(n));
                // The number is sent only after save has returned, so a kill between the two
                // leaves a file one record ahead of the last report. _exit skips the destructors,
                // which would delete the folder the parent still uses.
                if (::write(pipe_fds[1], &n, sizeof n) != sizeof n)
                    ::_exit(1);
            }
        }
        ::close(pipe_fds[1]);
        // Between 0 and 3999 microseconds, so kills fall before, during and after a save.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        std::int64_t n = 0;
        // Stays at the old number when the child was killed before reporting any save.
        std::int64_t saved = in_file;
        // Reads up to the last report. The parent has closed its own write end and the child is
        // dead, so the read then meets the end of the pipe instead of waiting.
        while (::read(pipe_fds[0], &n, sizeof n) == sizeof n)
            saved = n;
        ::close(pipe_fds[0]);

        const Value loaded = store.load();
        const std::string account = loaded["account_id"].get<std::string>();
        // An empty account_id means the load fell back to the defaults; -1 matches no record that
        // was saved.
        const std::int64_t got = account.empty() ? -1 : std::stoll(account);
        // If the last report was 7, the file may hold 7, or 8 when the next save was finished but
        // not yet reported. Anything else is a lost or damaged file.
        if (got != saved && got != saved + 1)
            ++torn;
        EXPECT_EQ(loaded.dump(), record(got).dump()) << "round " << round;
        // Goes on from what the file really holds, which may be one more than was reported.
        in_file = got;

        const std::vector<fs::path> temps = temp_files(paths.CONFIG_DIR);
        // Leftovers are counted before they are aged below; the ageing lets a later save clear
        // them, so they do not pile up over the rounds.
        most_temps = std::max(most_temps, temps.size());
        // Aged past a minute, as if the program started again later.
        for (const fs::path &t : temps)
            fs::last_write_time(t, fs::file_time_type::clock::now() - 120s);
    }
    EXPECT_EQ(torn, 0);
    EXPECT_LE(most_temps, 1u);
    // One undisturbed save must clear whatever the last kill left, now that it is old enough.
    store.save(record(in_file + 1));
    EXPECT_TRUE(temp_files(paths.CONFIG_DIR).empty());
    std::cout << "killed 300 saves; most temporary files left at once: " << most_temps
              << "; last record " << in_file << std::endl;
}
#endif

// --- The API key ----------------------------------------------------------------------

struct KeyCase
{
    std::string name;
    std::optional<std::string> file;   // nullopt: no file
    std::optional<std::string> stored; // key in the secret store before the load
    // A Value and not a string, because a null key with nothing in the store stays null.
    Value expected;
};

class ApiKey : public ConfigTest, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(ApiKey, FileKeyWinsOverTheStore)
{
    const KeyCase &c = GetParam();
    if (c.file)
        write_bytes(paths.CONFIG_FILE, *c.file);
    // Written straight to the secret store, as if an earlier save had put it there.
    if (c.stored)
        secrets->write_key(*c.stored);
    EXPECT_EQ(store.load()["api_key"].dump(), c.expected.dump());
}

// A key in the file wins only if it is not blank. Empty, null, no file and an unusable file ("{")
// all take the stored key. With nothing stored the file's own value stays, so null does not turn
// into an empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApiKey,
    ::testing::Values(
        KeyCase{"FileKeyBeatsStore", R"({"api_key": "from-file"})", "from-store", "from-file"},
        KeyCase{"EmptyFileKeyTakesStore", R"({"api_key": ""})", "from-store", "from-store"},
        KeyCase{"NullFileKeyTakesStore", R"({"api_key": null})", "from-store", "from-store"},
        KeyCase{"NoFileTakesStore", std::nullopt, "from-store", "from-store"},
        KeyCase{"BadFileTakesStore", "{", "from-store", "from-store"},
        KeyCase{"NothingStored", R"({"api_key": ""})", std::nullopt, ""},
        KeyCase{"NullAndNothingStored", R"({"api_key": null})", std::nullopt, nullptr}),
    [](const auto &info) { return info.param.name; });

TEST_F(ConfigTest, SaveMovesTheKeyIntoTheStoreAndKeepsTheCallersRecord)
{
    write_bytes(paths.CONFIG_FILE, R"({"api_key": "sk-file-key", "account_id": "a"})");
    // An older key is stored already, so the test also shows that the save replaces it.
    secrets->write_key("older");
    const Value cfg = store.load();
    // A copy to compare with: the key is blanked in the file only, and the caller's record must
    // keep it.
    const Value copy = cfg;
    store.save(cfg);
    EXPECT_TRUE(store.key_kept());
    EXPECT_EQ(cfg.dump(), copy.dump());
    EXPECT_EQ(secrets->read_key(), "sk-file-key");
    const std::string file = read_bytes(paths.CONFIG_FILE);
    // Searches the whole file, so the key may not turn up under any member.
    EXPECT_EQ(file.find("sk-file-key"), std::string::npos);
    EXPECT_NE(file.find(R"("api_key": "",)"), std::string::npos);
    // The file's key is blank now, so this value can only come from the secret store.
    EXPECT_EQ(store.load()["api_key"], "sk-file-key");
}

TEST_F(ConfigTest, BlankKeyEmptiesTheStore)
{
    secrets->write_key("older");
    Value cfg = store.load();
    // The load did deliver "older", so a blank key now means the user removed it, and the save
    // deletes the stored one.
    cfg["api_key"] = "";
    store.save(cfg);
    EXPECT_TRUE(store.key_kept());
    // The entry is gone altogether, not stored as an empty key.
    EXPECT_EQ(secrets->read_key(), std::nullopt);
    EXPECT_EQ(store.load()["api_key"], "");
}

TEST_F(ConfigTest, UnavailableStoreStillWritesTheFileAndSaysTheKeyWasNotKept)
{
    // Built with false, the secret store is unavailable from the start, so neither the load nor
    // the save can use it.
    auto dead = std::make_shared<MemorySecretStore>(false);
    SettingsStore without_store(paths, dead);
    Value cfg = without_store.load();
    cfg["api_key"] = "sk-only-in-memory";
    without_store.save(cfg);
    EXPECT_FALSE(without_store.key_kept());
    EXPECT_EQ(cfg["api_key"], "sk-only-in-memory");
    // The key lived only in the caller's record; a fresh load finds it neither in the file nor in
    // the secret store.
    EXPECT_EQ(without_store.load()["api_key"], "");
    // Walks everything below the temporary folder, so a key left in a backup or temporary file
    // would be found too.
    for (const auto &e : fs::recursive_directory_iterator(temp.path())) {
        if (e.is_regular_file()) {
            EXPECT_EQ(read_bytes(e.path()).find("sk-only-in-memory"), std::string::npos)
                << e.path();
        }
    }

    // A key kept again once the store works.
    store.save(cfg);
    EXPECT_TRUE(store.key_kept());
}

// The key the store could not give at the load never reached the form: a save with the
// form's blank key must not remove it once the store answers again. A key that reached
// the store since then is the form's own again, and a blank one removes it.
TEST_F(ConfigTest, KeyTheStoreCouldNotGiveSurvivesABlankSave)
{
    auto flaky = std::make_shared<MemorySecretStore>();
    flaky->write_key("sk-in-the-store");
    // Switched off after the key was written: the key exists, but the load cannot read it.
    flaky->set_available(false);
    SettingsStore later(paths, flaky);
    Value cfg = later.load();
    EXPECT_EQ(cfg["api_key"], "");

    flaky->set_available(true);
    // The same store object has to do both the load and the save, as it remembers that the key
    // could not be read. The blank key is therefore not taken as a wish to delete.
    later.save(cfg);
    EXPECT_EQ(flaky->read_key(), "sk-in-the-store");

    // A typed key is written as usual and ends that protection.
    cfg["api_key"] = "sk-typed";
    later.save(cfg);
    EXPECT_EQ(flaky->read_key(), "sk-typed");
    // The same blank value as in the first save now removes the key, because the stored key came
    // from this form.
    cfg["api_key"] = "";
    later.save(cfg);
    EXPECT_EQ(flaky->read_key(), std::nullopt);
}

} // namespace
