#include "config.h"

#include "json_pretty.h"
#include "path_text.h"
#include "settings_table.h"
#include "stale_temp_files.h"
#include "whole_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <variant>

namespace tavro::config {

namespace fs = std::filesystem;

namespace {

constexpr const char *CONFIG_DIR_NAME = "TAVRO_Capture";
constexpr const char *CONFIG_FILE_NAME = "tavro_config.json";
constexpr const char *BACKUP_SUFFIX = ".bad";
// Backup names tried before the unusable file is given up: .bad, .bad.1, ... .bad.999.
constexpr int BACKUP_NAMES = 1000;
// Temporary names carry 8 random hexadecimal digits; earlier versions wrote 1 to 8.
constexpr std::size_t TEMP_HEX_MIN = 1;
constexpr std::size_t TEMP_HEX_MAX = 8;

std::string path_text(const fs::path &p)
{
    return path_utf8(p);
}

// `folder` and the system's text make the short reason the window shows.
std::string reason_text(const fs::path &folder, const std::error_code &ec)
{
    return path_text(folder.empty() ? fs::path(".") : folder) + ": " + ec.message();
}

[[noreturn]] void fail(const std::string &what, const fs::path &p, const fs::path &folder,
                       const std::error_code &ec)
{
    throw ConfigError(what + " " + path_text(p) + ": " + ec.message(), reason_text(folder, ec));
}

// The region as the window and the capture loop expect it: a blank value or an object,
// the older {x, y, ...} form rewritten. nullopt makes the whole load fail.
std::optional<Value> repaired_region(const Value &region)
{
    if (is_blank(region)) {
        return region;
    }
    // A number, text, true or a list is no region at all; passing it on would only move
    // the question to every reader.
    if (!region.is_object()) {
        return std::nullopt;
    }
    if (!region.contains("x") || region.contains("left")) {
        return region;
    }

    // Absent members are the default region's.
    const auto defaults = std::get<settings::Region>(settings::REGION.initial);
    const auto take = [&](const char *key, std::int64_t fallback) -> std::optional<std::int64_t> {
        const Value *m = member(region, key);
        if (m == nullptr) {
            return fallback;
        }
        return to_integer(*m);
    };
    const auto left = take("x", defaults.left);
    const auto top = take("y", defaults.top);
    const auto width = take("width", defaults.width);
    const auto height = take("height", defaults.height);
    if (!left || !top || !width || !height) {
        return std::nullopt;
    }
    Value out = Value::object();
    out["left"] = *left;
    out["top"] = *top;
    out["width"] = *width;
    out["height"] = *height;
    return out;
}

bool starts_with_bom(const std::string &bytes)
{
    return bytes.size() >= 3 && bytes.compare(0, 3, "\xef\xbb\xbf") == 0;
}

bool valid_utf8(const std::string &bytes)
{
    return sanitize_utf8(bytes) == bytes;
}

bool only_blanks(const std::string &bytes)
{
    return bytes.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The file's bytes, or why they cannot be read.
std::variant<std::string, std::error_code> read_bytes(const fs::path &file)
{
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::make_error_code(std::errc::io_error);
    }
    return bytes;
}

// Why a settings file cannot be used, in a few words for the window.
struct Unusable
{
    std::string why;
};

// The record a usable file holds, overlaid on the defaults and repaired.
std::variant<Value, Unusable> record_from_bytes(const std::string &bytes)
{
    // The parser would skip a byte-order mark by itself; the file format has none.
    if (starts_with_bom(bytes)) {
        return Unusable{"starts with a byte-order mark"};
    }
    if (!valid_utf8(bytes)) {
        return Unusable{"not UTF-8 text"};
    }
    if (only_blanks(bytes)) {
        return Unusable{"empty"};
    }
    std::optional<Value> parsed = parse_json(bytes);
    if (!parsed) {
        return Unusable{"not JSON"};
    }
    if (!parsed->is_object()) {
        return Unusable{"no JSON object"};
    }

    Value cfg = DEFAULT_CONFIG();
    // A member named twice was already reduced by the parser: the later value, at the
    // place of the first.
    for (auto &[key, value] : parsed->items()) {
        cfg[key] = std::move(value);
    }

    for (const settings::Setting *s : settings::SETTINGS) {
        if (s->given != settings::Given::region_lock) {
            continue;
        }
        std::optional<Value> region = repaired_region(cfg[s->key]);
        if (!region) {
            return Unusable{"unreadable region"};
        }
        cfg[s->key] = std::move(*region);
    }
    return cfg;
}

// Moves `file` to the first free name of .bad, .bad.1, ... beside it, which `backup` then
// names. A file that has gone meanwhile leaves nothing to keep, which is no failure.
std::error_code move_aside(const fs::path &file, std::optional<fs::path> &backup)
{
    std::error_code ec = std::make_error_code(std::errc::file_exists);
    for (int n = 0; n < BACKUP_NAMES; ++n) {
        fs::path name = file;
        name += BACKUP_SUFFIX;
        if (n > 0) {
            name += "." + std::to_string(n);
        }
        std::error_code probe;
        if (fs::exists(fs::symlink_status(name, probe))) {
            continue;
        }
        ec = rename_no_replace(file, name);
        if (!ec) {
            backup = std::move(name);
            return {};
        }
        if (ec != std::errc::file_exists) {
            break;
        }
    }
    std::error_code probe;
    if (!fs::exists(fs::symlink_status(file, probe)) && !probe) {
        return {};
    }
    return ec;
}

// Writes `text` to a new file beside `target`, flushes it to disk, then puts it in the
// target's place in one step, so a failure at any point leaves the old file whole.
void write_file_atomically(const fs::path &target, const std::string &text)
{
    WriteOptions options;
    options.temp_hex_digits = TEMP_HEX_MAX;
    const WholeWrite write = write_file_replacing(target, text, options);
    if (!write.created) {
        fail("cannot create", write.temporary, target.parent_path(), write.error);
    }
    if (write.error) {
        fail("cannot write", target, target.parent_path(), write.error);
    }
}

} // namespace

std::string default_server_url()
{
    return std::string(DEFAULT_SERVER_URL);
}

Value DEFAULT_CONFIG()
{
    Value cfg = Value::object();
    for (const settings::Setting *s : settings::SETTINGS) {
        if (s->in_defaults()) {
            cfg[s->key] = settings::initial_value(*s);
        }
    }
    return cfg;
}

Paths paths_from_environment(const EnvLookup &env)
{
    fs::path base;
    if (auto local = env("LOCALAPPDATA")) {
        // Present but empty: the base is the empty path, the folder relative.
        base = path_from_utf8(*local);
    } else {
        const std::optional<std::string> home = home_folder(env);
        if (!home) {
            throw ConfigError("no LOCALAPPDATA and no home folder");
        }
        base = path_from_utf8(*home) / "AppData" / "Local";
    }
    Paths paths;
    paths.CONFIG_DIR = base / CONFIG_DIR_NAME;
    paths.CONFIG_FILE = paths.CONFIG_DIR / CONFIG_FILE_NAME;
    return paths;
}

SettingsStore::SettingsStore(Paths paths, std::shared_ptr<SecretStore> secrets)
    : paths_(std::move(paths))
    , secrets_(std::move(secrets))
{}

void SettingsStore::create_folder() const
{
    std::error_code ec;
    fs::create_directories(paths_.CONFIG_DIR, ec);
    if (!ec && !fs::is_directory(paths_.CONFIG_DIR, ec) && !ec) {
        ec = std::make_error_code(std::errc::not_a_directory);
    }
    if (ec) {
        fail("cannot create the settings folder", paths_.CONFIG_DIR, paths_.CONFIG_DIR, ec);
    }
}

Value SettingsStore::load()
{
    keep_unusable_file_ = false;
    unusable_file_.clear();
    std::optional<Value> cfg;

    std::error_code ec;
    const fs::file_status status = fs::status(paths_.CONFIG_FILE, ec);
    if (status.type() == fs::file_type::regular) {
        const std::uintmax_t size = fs::file_size(paths_.CONFIG_FILE, ec);
        if (ec) {
            unusable_file_ = "cannot be read: " + ec.message();
        } else if (size > MAX_FILE_BYTES) {
            unusable_file_ =
                "larger than " + std::to_string(MAX_FILE_BYTES / (1024 * 1024)) + " MiB";
        } else {
            auto bytes = read_bytes(paths_.CONFIG_FILE);
            if (const auto *failure = std::get_if<std::error_code>(&bytes)) {
                unusable_file_ = "cannot be read: " + failure->message();
            } else {
                auto record = record_from_bytes(std::get<std::string>(bytes));
                if (auto *unusable = std::get_if<Unusable>(&record)) {
                    unusable_file_ = std::move(unusable->why);
                } else {
                    cfg = std::move(std::get<Value>(record));
                }
            }
        }
        // The next save must not destroy what the user had, usable or not.
        keep_unusable_file_ = !cfg.has_value();
    }
    // No file, or something that is not a file (a folder, a pipe): nothing to keep.
    if (!cfg) {
        cfg = DEFAULT_CONFIG();
    }

    key_unread_ = false;
    if (is_blank(member(*cfg, settings::API_KEY.key)) && secrets_) {
        if (std::optional<std::string> key = secrets_->read_key()) {
            (*cfg)[settings::API_KEY.key] = std::move(*key);
        } else {
            key_unread_ = !secrets_->available();
        }
    }
    return std::move(*cfg);
}

void SettingsStore::save(const Value &cfg)
{
    if (!cfg.is_object()) {
        throw ConfigError("the settings record is not an object");
    }
    Value record = cfg;
    record[settings::API_KEY.key] = "";
    const std::string text = write_pretty_json(record, platform_line_break());
    // A file larger than a load reads would be set aside as unusable at the next start.
    if (text.size() > MAX_FILE_BYTES) {
        fail("cannot write", paths_.CONFIG_FILE, paths_.CONFIG_DIR,
             std::make_error_code(std::errc::file_too_large));
    }
    create_folder();

    old_file_lost_.clear();
    old_file_kept_.clear();
    // A process killed between creating and renaming its temporary file leaves it.
    remove_stale_temp_files(paths_.CONFIG_DIR, CONFIG_FILE_NAME, TEMP_HEX_MIN, TEMP_HEX_MAX);

    // What the user had is moved aside rather than copied: a rename needs no read
    // permission and no space. When even that fails, the save still goes on, or an
    // unusable file would refuse every save for good.
    std::string lost;
    std::string kept;
    if (keep_unusable_file_) {
        std::optional<fs::path> backup;
        if (const std::error_code ec = move_aside(paths_.CONFIG_FILE, backup)) {
            lost = reason_text(paths_.CONFIG_DIR, ec);
        } else {
            keep_unusable_file_ = false;
        }
        if (backup) {
            kept = path_text(*backup);
        }
    }

    const Value *key = member(cfg, settings::API_KEY.key);
    if (is_blank(key)) {
        // Nothing to keep; a store that cannot be reached keeps what it had, and so does
        // one whose key never reached the form.
        if (secrets_ && !key_unread_) {
            secrets_->remove_key();
        }
        key_kept_ = true;
    } else {
        const std::string text = key->is_string() ? key->get<std::string>() : render(*key);
        key_kept_ = secrets_ ? secrets_->write_key(text) : false;
        // The store now holds what the form holds.
        if (key_kept_) {
            key_unread_ = false;
        }
    }

    write_file_atomically(paths_.CONFIG_FILE, text);
    // Replaced now: nothing is left to keep.
    keep_unusable_file_ = false;
    old_file_lost_ = std::move(lost);
    old_file_kept_ = std::move(kept);
}

} // namespace tavro::config
