// Windows behaviour of the two files the program writes: the settings file (CRLF, its
// folder from LOCALAPPDATA or the profile, wide paths) and the signal file (its folder
// chain under USERPROFILE, exact bytes, a terminal holding it open).
#include "config.h"
#include "signal_file.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tavro::Value;
namespace config = tavro::config;

namespace {

// Reads in binary mode, since text mode on Windows would turn CRLF into LF and hide the very bytes
// the tests compare. A file that cannot be opened gives an empty string.
std::string bytes_of(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempFolder
{
public:
    TempFolder()
    {
        static int serial = 0;
        wchar_t base[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, base);
        // The process id separates test programs running at the same time, and the serial number
        // separates folders within one of them.
        path_ = fs::path(base) / (L"tavro-win-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++serial));
        // Windows reuses process ids, so a folder of the same name may remain from a run that
        // ended early; it is cleared before use.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ec;
        // The error_code overload keeps a file that is still held open from turning cleanup into
        // an exception in a destructor.
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// Sets a variable of this process's C runtime environment (what the program reads) for
// one test, and puts the old value back.
class ScopedVariable
{
public:
    ScopedVariable(const wchar_t *name, const std::wstring &value)
        : name_(name)
    {
        // The old value is copied before the change, because the pointer from _wgetenv may no
        // longer be valid once the environment is modified.
        if (const wchar_t *old = _wgetenv(name))
            old_ = old;
        _wputenv_s(name, value.c_str());
    }
    ~ScopedVariable() { _wputenv_s(name_, old_ ? old_->c_str() : L""); }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const wchar_t *name_;
    // Without a value when the variable was not set at construction.
    std::optional<std::wstring> old_;
};

// ---------------------------------------------------------------- settings file

TEST(SettingsFileOnWindows, IsWrittenWithCrLfUnderLocalAppDataAndReadBack)
{
    TempFolder temp;
    // A profile folder with characters beyond ASCII, as many user names have.
    const fs::path local = temp.path() / L"Zo\u00eb \u03a9" / L"AppData" / L"Local";
    ScopedVariable variable(L"LOCALAPPDATA", local.wstring());

    // The paths are taken from the environment at this call, so the variable has to be set first.
    const config::Paths paths = config::paths_from_environment();
    EXPECT_EQ(paths.CONFIG_DIR, local / L"TAVRO_Capture");
    EXPECT_EQ(paths.CONFIG_FILE, local / L"TAVRO_Capture" / L"tavro_config.json");

    auto secrets = std::make_shared<tavro::MemorySecretStore>();
    config::SettingsStore store(paths, secrets);
    store.create_folder();
    Value cfg = config::DEFAULT_CONFIG();
    cfg["device_id"] = "win-0123456789ab";
    cfg["api_key"] = "key-1";
    cfg["account_id"] = "51234567";
    store.save(cfg);

    // The comparison covers the whole file: field order, two-space indentation, CRLF between
    // lines, 5.0 with its decimal point, and no line end after the closing brace.
    const std::string expected = "{\r\n"
                                 "  \"server_url\": \"" +
                                 config::default_server_url() +
                                 "\",\r\n"
                                 "  \"account_id\": \"51234567\",\r\n"
                                 "  \"api_key\": \"\",\r\n"
                                 "  \"device_id\": \"win-0123456789ab\",\r\n"
                                 "  \"interval_sec\": 5.0,\r\n"
                                 "  \"region\": {\r\n"
                                 "    \"left\": 200,\r\n"
                                 "    \"top\": 150,\r\n"
                                 "    \"width\": 640,\r\n"
                                 "    \"height\": 400\r\n"
                                 "  }\r\n"
                                 "}";
    EXPECT_EQ(bytes_of(paths.CONFIG_FILE), expected);
    EXPECT_EQ(secrets->read_key(), "key-1");

    // A second store over the same file and the same secret store shows that the settings come
    // back from what was saved, not from the state of the first store. The key must return too, as
    // cfg still holds "key-1".
    const Value loaded = config::SettingsStore(paths, secrets).load();
    EXPECT_EQ(loaded.dump(), cfg.dump());
    EXPECT_TRUE(loaded["interval_sec"].is_number_float());
}

// Runs config_paths_probe.exe with exactly `variables` as its environment (plus what
// Windows needs to start a process) in `folder`; its stdout, or nullopt when it failed.
std::optional<std::string> probe_paths(const std::vector<std::wstring> &variables,
                                       const fs::path &folder)
{
    wchar_t self[MAX_PATH + 1];
    GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    // The probe is looked up beside the running test program, so the result does not depend on the
    // current directory.
    const fs::path probe = fs::path(self).parent_path() / L"config_paths_probe.exe";

    // An environment block is a run of NAME=value strings, each ended by a null character, with
    // one more null after the last. The nulls are appended as single characters because a wide
    // literal would stop at its first null.
    std::wstring block;
    for (const wchar_t *keep : {L"SystemRoot", L"WINDIR", L"PATH", L"TEMP", L"TMP"})
        if (const wchar_t *value = _wgetenv(keep))
            block += std::wstring(keep) + L"=" + value + L'\0';
    for (const auto &variable : variables)
        block += variable + L'\0';
    block += L'\0';

    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return std::nullopt;
    // The pipe was created with both ends inheritable, but the child needs only the write end, so
    // the read end is taken out of inheritance.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may modify the command line, so it gets a writable string of its own. The
    // quotes keep a path with spaces together as one argument.
    std::wstring command = L"\"" + probe.wstring() + L"\"";
    // No console window: it would appear on the screen the grabber tests are reading.
    const BOOL started = CreateProcessW(probe.c_str(), command.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                                        folder.c_str(), &startup, &process);
    // The parent's write end must be closed before reading. While it stayed open, ReadFile would
    // go on waiting after the child had exited.
    CloseHandle(write_end);
    std::string out;
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        // The pipe is drained before the wait, since a child blocked on a full pipe could not
        // exit. ReadFile fails once the last write end is closed, and that ends the loop.
        while (ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) && got > 0)
            out.append(buffer, got);
        WaitForSingleObject(process.hProcess, 60000);
    }
    CloseHandle(read_end);
    // When the start failed there are no process or thread handles to close.
    if (!started)
        return std::nullopt;
    // Starting from 1 makes an unreadable exit code count as a failure. A child still running
    // after the 60-second wait reports STILL_ACTIVE, which is not 0 and gives nullopt as well.
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (status != 0)
        return std::nullopt;
    return out;
}

std::string utf8(const fs::path &p)
{
    // u8string returns char8_t units in C++20, which std::string does not accept directly, so they
    // are copied one by one into plain chars.
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

TEST(SettingsFileOnWindows, FolderFollowsLocalAppDataPresentEmptyOrAbsent)
{
    TempFolder temp;
    const fs::path local = temp.path() / L"local";
    const fs::path home = temp.path() / L"home";
    const fs::path cwd = temp.path() / L"cwd";
    // Only the working directory is made in advance, because a process cannot start in a missing
    // folder. The others are left for the probe to create, so the is_directory checks prove that
    // it did.
    fs::create_directories(cwd);
    const std::wstring profile = L"USERPROFILE=" + home.wstring();

    // Present: the value, unchanged, is the base.
    EXPECT_EQ(probe_paths({L"LOCALAPPDATA=" + local.wstring(), profile}, cwd),
              utf8(local / L"TAVRO_Capture"));
    EXPECT_TRUE(fs::is_directory(local / L"TAVRO_Capture"));

    // Present but empty: a folder relative to the current directory.
    EXPECT_EQ(probe_paths({L"LOCALAPPDATA=", profile}, cwd), "TAVRO_Capture");
    EXPECT_TRUE(fs::is_directory(cwd / L"TAVRO_Capture"));

    // Absent: AppData\Local under the profile.
    EXPECT_EQ(probe_paths({profile}, cwd), utf8(home / L"AppData" / L"Local" / L"TAVRO_Capture"));
    EXPECT_TRUE(fs::is_directory(home / L"AppData" / L"Local" / L"TAVRO_Capture"));
}

// ---------------------------------------------------------------- signal file

fs::path signal_file_under(const fs::path &home)
{
    // The location is spelled out here instead of being asked of the program, so a change of
    // folder there makes the tests fail.
    return home / L"AppData" / L"Roaming" / L"MetaQuotes" / L"Terminal" / L"Common" / L"Files" /
           L"tavro_signal.txt";
}

// Entries come in whatever order the system lists them. The tests expect a single name, so no
// sorting is needed; a different expectation would require it.
std::vector<fs::path> folder_entries(const fs::path &folder)
{
    std::vector<fs::path> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    return names;
}

TEST(SignalFileOnWindows, CreatesTheFolderChainUnderTheProfileAndWritesExactBytes)
{
    TempFolder temp;
    const fs::path home = temp.path() / L"Us\u00e9r";
    ScopedVariable variable(L"USERPROFILE", home.wstring());
    const fs::path file = signal_file_under(home);

    // The home folder does not exist yet, so this first write has to create the whole chain. The
    // word is trimmed and put in upper case: "  sell " becomes SELL followed by CRLF.
    tavro::_write_signal_file("  sell ");
    EXPECT_EQ(bytes_of(file), "SELL\r\n");
    tavro::_write_signal_file("BUY");
    // BUY is one byte shorter than SELL, so an exact match also shows that nothing of the longer
    // word remains.
    EXPECT_EQ(bytes_of(file), "BUY\r\n");
    tavro::_write_signal_file("hold");
    EXPECT_EQ(bytes_of(file), "HOLD\r\n");
    // A single entry means that the writes left no helper file beside the signal file.
    EXPECT_EQ(folder_entries(file.parent_path()), std::vector<fs::path>{L"tavro_signal.txt"});
}

// The terminal reads the file through a handle that shares reading and writing but not
// deletion: Windows then refuses to replace the file, and the word is written in place.
TEST(SignalFileOnWindows, WritesInPlaceWhileAReaderHoldsTheFileOpen)
{
    TempFolder temp;
    ScopedVariable variable(L"USERPROFILE", temp.path().wstring());
    const fs::path file = signal_file_under(temp.path());
    tavro::_write_signal_file("SELL");
    ASSERT_EQ(bytes_of(file), "SELL\r\n");

    HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);

    // The replace itself fails, as it does on Windows.
    const fs::path other = file.parent_path() / L"other.txt";
    // The temporary stream closes with this statement, so the only open handle in the way of the
    // replace is the reader's.
    std::ofstream(other, std::ios::binary) << "X\r\n";
    // Establishes the condition for the rest of the test: if the replace succeeded here, the write
    // below would not have to work in place.
    EXPECT_FALSE(tavro::replace_file(other, file));
    // The refused replace leaves the source file behind, and it would spoil the folder check at
    // the end.
    fs::remove(other);

    tavro::_write_signal_file("buy");
    char buffer[16] = {};
    DWORD got = 0;
    // Reading through the handle opened before the write proves that the same file was changed,
    // because a handle to a replaced file would still show SELL. The 16-byte buffer would also
    // reveal a missing truncation: 5 new bytes over 6 old ones would leave an extra line feed.
    SetFilePointer(reader, 0, nullptr, FILE_BEGIN);
    EXPECT_TRUE(ReadFile(reader, buffer, sizeof(buffer), &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "BUY\r\n");
    CloseHandle(reader);

    EXPECT_EQ(bytes_of(file), "BUY\r\n");
    EXPECT_EQ(folder_entries(file.parent_path()), std::vector<fs::path>{L"tavro_signal.txt"});
}

// A holder that allows no writing: the write fails quietly and the old word stays.
TEST(SignalFileOnWindows, KeepsThePreviousWordWhenTheFileCannotBeWritten)
{
    TempFolder temp;
    ScopedVariable variable(L"USERPROFILE", temp.path().wstring());
    const fs::path file = signal_file_under(temp.path());
    tavro::_write_signal_file("HOLD");

    // Sharing only reading makes Windows refuse every open for writing while this handle exists,
    // so neither a replace nor a write in place can succeed.
    HANDLE holder = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    tavro::_write_signal_file("SELL");
    CloseHandle(holder);

    EXPECT_EQ(bytes_of(file), "HOLD\r\n");
    // The failed attempt must leave no helper file behind either.
    EXPECT_EQ(folder_entries(file.parent_path()), std::vector<fs::path>{L"tavro_signal.txt"});
    // Once the holder is gone the same word goes through, so the earlier failure does not block
    // later writes.
    tavro::_write_signal_file("SELL");
    EXPECT_EQ(bytes_of(file), "SELL\r\n");
}

} // namespace
