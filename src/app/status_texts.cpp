#include "status_texts.h"

#include "display_text.h"

namespace tavro {

std::string registry_text(const Envelope &active, const Envelope &pairs)
{
    static const Value EMPTY = Value::object();
    const Value &active_body = active.body.is_object() ? active.body : EMPTY;
    const Value &pairs_body = pairs.body.is_object() ? pairs.body : EMPTY;

    const Value *list = member(pairs_body, "pairs");
    const std::size_t pair_count = list && list->is_array() ? list->size() : 0;
    const Value *indicators = member(pairs_body, "indicators_required");

    return "Registry HTTP " + std::to_string(active.http) + "/" + std::to_string(pairs.http) +
           " · tradeable pairs: " + std::to_string(pair_count) +
           " · indicators_required=" + (indicators ? shown(*indicators) : shown(Value(false))) +
           " · active=" + render_cut(active_body, 120);
}

std::string risk_text(const std::string &preset, const Envelope &reply)
{
    static const Value EMPTY = Value::object();
    const Value &body = reply.body.is_object() ? reply.body : EMPTY;
    return "Risk preset '" + display_cut(preset) + "' → HTTP " + std::to_string(reply.http) +
           " lot=" + shown(member(body, "calculated_lot_size")) +
           " max=" + shown(member(body, "plan_max_lot"));
}

std::string not_saved_text(const std::string &reason)
{
    return "Settings not saved: " + reason;
}

std::string unusable_file_text(const std::string &why)
{
    return "Settings file could not be used (" + why + "); defaults in use.";
}

std::string old_file_text(const config::SettingsStore &store)
{
    if (!store.old_file_lost().empty()) {
        return "The unusable old settings file could not be kept: " + store.old_file_lost();
    }
    if (!store.old_file_kept().empty()) {
        return "Old settings file kept as " + store.old_file_kept() + ".";
    }
    return "";
}

std::string key_not_kept_text(const std::string &why)
{
    // A store can take the call and still not keep the key (one too long for it).
    return "API key kept for this session only (" +
           (why.empty() ? std::string("the secret store refused it") : why) +
           "); Save stores it once the store answers.";
}

std::string key_unread_text(const std::string &why)
{
    return "API key not read (" + why +
           "); restart once the store answers, or type the key and Save.";
}

std::string joined(const std::string &first, const std::string &second)
{
    return first.empty() || second.empty() ? first + second : first + " " + second;
}

std::string region_text(const Value &region)
{
    return "Region: " + shown(member(region, "left")) + "," + shown(member(region, "top")) + " " +
           shown(member(region, "width")) + "×" + shown(member(region, "height"));
}

} // namespace tavro
