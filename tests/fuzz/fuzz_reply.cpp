// Reply bytes as the service client receives them, through the envelope, to the texts of
// the main window. Upload replies go through the real window (offscreen): the capture
// result is handed over as the capture thread does and the signal, diagnostics and status
// lines are read back. The registry and risk lines are built inside the window's actions,
// which need a live service, so for those replies the members they show are rendered.
//
// Input: one byte picks the endpoint kind, two bytes the HTTP status (0: no reply, the
// rest is the transport's error text), the rest is the reply body.
#include "api_client.h"
#include "app.h"
#include "capture_loop.h"
#include "config.h"
#include "fuzz_support.h"
#include "http_session.h"
#include "secret_store.h"
#include "ui_post.h"
#include "value.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

using fuzz_support::expect;
using tavro::Value;

namespace {

bool valid_utf8(const std::string &s)
{
    return tavro::sanitize_utf8(s) == s;
}

// One application and one window for the whole run, like the program's.
struct Window
{
    int argc = 1;
    char name[16] = "fuzz_reply";
    char *argv[2] = {name, nullptr};
    QApplication qt{argc, argv};
    QTemporaryDir dir;
    std::shared_ptr<tavro::config::SettingsStore> store;
    std::unique_ptr<tavro::App> app;

    Window()
    {
        tavro::config::Paths paths;
        paths.CONFIG_DIR = std::filesystem::path(dir.path().toStdString()) / "TAVRO_Capture";
        paths.CONFIG_FILE = paths.CONFIG_DIR / "tavro_config.json";
        store = std::make_shared<tavro::config::SettingsStore>(
            paths, std::make_shared<tavro::MemorySecretStore>());
        store->create_folder();
        app = std::make_unique<tavro::App>(store);
    }
};

Window &window()
{
    static Window w;
    return w;
}

void check_envelope(const tavro::Envelope &envelope, long status, const std::string &bytes,
                    std::size_t cut)
{
    expect(envelope.http == status, "the envelope keeps the status");
    if (status == 0) {
        expect(tavro::member(envelope.body, "error") != nullptr, "no reply gives an error");
        return;
    }
    if (const std::optional<Value> parsed = tavro::parse_json(bytes)) {
        expect(envelope.body == *parsed, "a JSON reply is the body");
        return;
    }
    const Value *raw = tavro::member(envelope.body, "raw");
    expect(envelope.body.size() == 1 && raw && raw->is_string(), "other replies are kept raw");
    const std::string &text = raw->get_ref<const std::string &>();
    expect(valid_utf8(text), "the kept text is valid UTF-8");
    expect(tavro::count_code_points(text) <= cut, "the kept text is cut");
}

// The texts of the registry line and the risk line are made of these.
void render_registry_members(const Value &body)
{
    static const Value EMPTY = Value::object();
    const Value &b = body.is_object() ? body : EMPTY;
    const Value *pairs = tavro::member(b, "pairs");
    (void)(pairs && pairs->is_array() ? pairs->size() : 0);
    const std::string active = tavro::cut_code_points(tavro::render(b), 120);
    expect(valid_utf8(active), "the registry line's cut is valid UTF-8");
    for (const char *key : {"indicators_required", "calculated_lot_size", "plan_max_lot"})
        expect(valid_utf8(tavro::render(tavro::member(b, key))), "a rendering is valid UTF-8");
}

void show_upload_reply(const tavro::Envelope &envelope)
{
    Window &w = window();
    tavro::CaptureResult result;
    result.http = envelope.http;
    result.body = tavro::is_blank(envelope.body) ? Value::object() : envelope.body;
    result.frames = 1;
    result.uploads_ok = envelope.http == 200 ? 1 : 0;
    tavro::App::_on_result(w.app->results(), result);
    QCoreApplication::processEvents();
    for (const char *name : {"signal_var", "diag", "status"}) {
        const auto *line = w.app->findChild<QLabel *>(QString::fromLatin1(name));
        const std::string text = line->text().toStdString();
        expect(valid_utf8(text), "a window line is valid UTF-8");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    window();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const bool upload = data[0] % 2 == 0;
    const long status = ((data[1] << 8) | data[2]) % 600;
    std::string rest(reinterpret_cast<const char *>(data + 3), size - 3);

    tavro::HttpResult reply;
    reply.status = status;
    if (status == 0)
        reply.error = tavro::sanitize_utf8(rest);
    else
        reply.body = rest;
    const std::size_t cut = upload ? tavro::UPLOAD_TEXT_CUT : tavro::TEXT_CUT;
    const tavro::Envelope envelope = tavro::to_envelope(std::move(reply), cut);
    check_envelope(envelope, status, rest, cut);

    if (upload)
        show_upload_reply(envelope);
    else
        render_registry_members(envelope.body);
    return 0;
}
