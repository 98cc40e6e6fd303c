// The texts of the registry, risk, region and status lines that the window builds from
// service replies, the region record and what the settings store did; every value from
// outside is cut to the display length. Plain functions: the registry and risk texts are
// built on the worker threads.
#pragma once

#include "api_client.h"
#include "config.h"
#include "value.h"

#include <string>

namespace tavro {

// "Registry HTTP a/p · tradeable pairs: n · indicators_required=… · active=…".
std::string registry_text(const Envelope &active, const Envelope &pairs);

// "Risk preset '…' → HTTP n lot=… max=…".
std::string risk_text(const std::string &preset, const Envelope &reply);

// "Region: {left},{top} {width}×{height}", every member by the value rendering rule, cut
// to the display length.
std::string region_text(const Value &region);

std::string not_saved_text(const std::string &reason);

// Said at start-up when the settings file was there but could not be used.
std::string unusable_file_text(const std::string &why);

// Said after the save that replaced an unusable settings file: where it went, or why it
// could not be kept; empty after any other save.
std::string old_file_text(const config::SettingsStore &store);

// Said after a save at which the secret store did not keep the API key, with why: the
// key lives in memory only, and the next Save asks the store again.
std::string key_not_kept_text(const std::string &why);

// Said at start-up when the secret store could not be asked for the API key, with why.
std::string key_unread_text(const std::string &why);

// Two sentences of one status line; either may be empty.
std::string joined(const std::string &first, const std::string &second);

} // namespace tavro
