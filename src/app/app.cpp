#include "app.h"

#include "display_text.h"
#include "memory_return.h"
#include "region_overlay.h"
#include "settings_form.h"
#include "settings_table.h"
#include "status_texts.h"
#include "widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <exception>
#include <string>
#include <thread>
#include <utility>

namespace tavro {

namespace {

const char *const TITLE = "TAVRO";
// A status text of the display length wraps onto at most this many lines.
const int STATUS_LINES = 4;
// The window's one size, and the window states that would give it another.
const QSize WINDOW_SIZE(520, 560);
const Qt::WindowStates OTHER_SIZES = Qt::WindowMaximized | Qt::WindowFullScreen;

QString version_text()
{
    return QString::fromLatin1(CLIENT_VERSION.data(),
                               static_cast<qsizetype>(CLIENT_VERSION.size()));
}

std::string new_device_id()
{
    // Id128: 32 lower-case hexadecimal digits; the first 12 are all random bits.
    const QString hex = QUuid::createUuid().toString(QUuid::Id128);
    return "win-" + hex.left(12).toStdString();
}

} // namespace

App::App(std::shared_ptr<config::SettingsStore> store, AppOptions options)
    : store_(std::move(store))
    , options_(std::move(options))
    , heartbeat_(options_.heartbeat_period)
{
    setWindowTitle(QStringLiteral("TAVRO Capture — Windows V") + version_text());
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(QStringLiteral("#0b1220")));
    setPalette(background);
    setAutoFillBackground(true);
    setFixedSize(WINDOW_SIZE);
    // No maximise button, so neither the title bar nor the keyboard can maximise it; on
    // Windows also no sizing border.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_DeleteOnClose);

    results_ = std::make_shared<ResultHandOver>(
        this, [](App &app, const ResultLines &lines) { app._show_lines(lines); },
        MAX_WAITING_RESULTS);
    keep_awake_ = options_.keep_awake ? options_.keep_awake : platform_keep_awake();

    cfg_ = store_->load();
    const std::string unusable = store_->unusable_file();
    const std::string key_unread =
        store_->key_unread() ? key_unread_text(store_->secret_store_failure()) : "";
    if (is_blank(member(cfg_, settings::DEVICE_ID.key))) {
        cfg_[settings::DEVICE_ID.key] = new_device_id();
        // When it fails, the id stays in memory and reaches the file with the next save;
        // the status line says so once it exists. A key the secret store did not take is
        // told as at Save: the file never holds it.
        if (_store()) {
            _tell(joined(_key_fate(), old_file_text(*store_)));
        }
    }
    // Lost settings are never silent: first that the file could not be used, then what
    // became of it and of the key.
    if (!key_unread.empty()) {
        _tell(joined(key_unread, early_status_));
    }
    if (!unusable.empty()) {
        _tell(joined(unusable_file_text(unusable), early_status_));
    }

    _build();
    if (!early_status_.empty()) {
        status->setText(qs(early_status_));
    }

    const Value *region = member(cfg_, settings::REGION.key);
    if (!is_blank(region)) {
        region_lbl->setText(qs(region_text(*region)));
    }
}

App::~App()
{
    // A window destroyed without a close still ends its run, so no worker goes on.
    if (loop_) {
        loop_->stop();
    }
    heartbeat_.end();
    keep_awake_->release();
}

bool App::running() const
{
    return heartbeat_.running();
}

std::shared_ptr<TavroClient> App::client() const
{
    return heartbeat_.client();
}

void App::_build()
{
    status = new QLabel(QStringLiteral("Idle — plain MT5 chart, server rulebooks"));
    signal_var = new QLabel(QStringLiteral("Signal: —"));
    diag = new QLabel(QStringLiteral("HTTP: —"));
    region_lbl = new QLabel(QStringLiteral("Region: not set"));
    registry_lbl = new QLabel(QStringLiteral("Registry: not loaded"));
    status->setObjectName(QStringLiteral("status"));
    signal_var->setObjectName(QStringLiteral("signal_var"));
    diag->setObjectName(QStringLiteral("diag"));
    region_lbl->setObjectName(QStringLiteral("region_lbl"));
    registry_lbl->setObjectName(QStringLiteral("registry_lbl"));
    // Replies, the settings file and the system fill these lines: their text is shown as it
    // came, never read as markup.
    for (QLabel *line : {status, signal_var, diag, region_lbl, registry_lbl}) {
        line->setTextFormat(Qt::PlainText);
    }

    // The content frame covers the window's own background with the theme's.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QFrame;
    QPalette theme = content->palette();
    theme.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
    content->setPalette(theme);
    content->setAutoFillBackground(true);
    outer->addWidget(content);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);

    auto *header = new QLabel(QStringLiteral("TAVRO V46  ·  client ") + version_text());
    header->setFont(ui_font(12, true));
    column->addLayout(west(header));

    auto *tagline = new QLabel(QStringLiteral(
        "No indicator template. Server pairs + rulebook registry decides analysis."));
    column->addLayout(west_wrapped(tagline, QMargins(12, 4, 12, 4)));

    form_ = new SettingsForm(cfg_);
    column->addLayout(padded(form_, QMargins(0, 8, 0, 8)));

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 8, 0, 8);
    actions->setSpacing(0);
    auto *save_btn = button_row_add(actions, QStringLiteral("Save"));
    auto *region_btn = button_row_add(actions, QStringLiteral("Set chart region"));
    auto *registry_btn = button_row_add(actions, QStringLiteral("Load registry"));
    auto *risk_btn = button_row_add(actions, QStringLiteral("Apply risk"));
    actions->addStretch(1);
    column->addLayout(actions);

    auto *run_row = new QHBoxLayout;
    run_row->setContentsMargins(0, 8, 0, 8);
    run_row->setSpacing(0);
    btn_start = button_row_add(run_row, QStringLiteral("START"));
    btn_stop = button_row_add(run_row, QStringLiteral("STOP"));
    btn_start->setObjectName(QStringLiteral("btn_start"));
    btn_stop->setObjectName(QStringLiteral("btn_stop"));
    btn_stop->setEnabled(false);
    run_row->addStretch(1);
    column->addLayout(run_row);

    column->addLayout(west(region_lbl));
    column->addLayout(west_wrapped(registry_lbl));
    signal_var->setFont(ui_font(11, true));
    column->addLayout(west(signal_var, QMargins(0, 6, 0, 6)));
    column->addLayout(west(diag));
    column->addLayout(west_wrapped(status, QMargins(0, 6, 0, 6)));
    // Each capture result may rewrite these three: they repaint alone.
    fix_line_size(signal_var, 1);
    fix_line_size(diag, 1);
    fix_line_size(status, STATUS_LINES);
    column->addStretch(1);

    connect(save_btn, &QPushButton::clicked, this, [this] { _save(); });
    connect(region_btn, &QPushButton::clicked, this, [this] { _pick_region(); });
    connect(registry_btn, &QPushButton::clicked, this, [this] { _load_registry(); });
    connect(risk_btn, &QPushButton::clicked, this, [this] { _apply_risk(); });
    connect(btn_start, &QPushButton::clicked, this, [this] { _start(); });
    connect(btn_stop, &QPushButton::clicked, this, [this] { _stop(); });
}

bool App::_save()
{
    form_->read_into(cfg_);
    cfg_[settings::CLIENT_VERSION.key] = std::string(CLIENT_VERSION);
    if (!_store()) {
        return false;
    }
    std::string text = store_->key_kept() ? "Settings saved."
                                          : "Settings saved — API key kept for this session "
                                            "only (no secret store).";
    _tell(joined(text, old_file_text(*store_)));
    return true;
}

// Saves `cfg` as it is. A failure ends the calling handler, and the status line says why.
bool App::_store()
{
    try {
        store_->save(cfg_);
        return true;
    } catch (const config::ConfigError &e) {
        _tell(not_saved_text(e.reason()));
    } catch (const std::exception &e) {
        _tell(not_saved_text(e.what()));
    }
    return false;
}

// Empty when the last save kept the API key (or there was none).
std::string App::_key_fate() const
{
    return store_->key_kept() ? "" : key_not_kept_text(store_->secret_store_failure());
}

void App::_tell(const std::string &text)
{
    if (status) {
        status->setText(qs(display_cut(text)));
    } else {
        early_status_ = display_cut(text);
    }
}

std::shared_ptr<TavroClient> App::_client()
{
    if (!_save()) {
        return nullptr;
    }
    if (is_blank(member(cfg_, settings::API_KEY.key)) ||
        is_blank(member(cfg_, settings::SERVER_URL.key))) {
        QMessageBox::critical(this, QString::fromLatin1(TITLE),
                              QStringLiteral("Server URL and API Key are required."));
        return nullptr;
    }
    ClientOptions client_options = options_.client_options;
    client_options.on_proxy_note = [target = UiTarget<App>(this)](const std::string &note) {
        target.post([note](App &app) { app._note_proxy(note); });
    };
    return std::make_shared<TavroClient>(settings::text_or_blank(settings::SERVER_URL, cfg_),
                                         settings::text_or_blank(settings::API_KEY, cfg_),
                                         settings::text_or_blank(settings::ACCOUNT_ID, cfg_),
                                         settings::text_or_blank(settings::DEVICE_ID, cfg_),
                                         client_options);
}

void App::_pick_region()
{
    new RegionOverlay(this, [this](const Value &region) { return _on_region(region); });
}

bool App::_on_region(const Value &region)
{
    cfg_[settings::REGION.key] = region;
    if (!_store()) {
        return false;
    }
    if (const std::string told = joined(_key_fate(), old_file_text(*store_)); !told.empty()) {
        _tell(told);
    }
    region_lbl->setText(qs(region_text(region)));
    return true;
}

void App::_load_registry()
{
    std::shared_ptr<TavroClient> client = _client();
    if (!client) {
        return;
    }
    std::thread([client, target = UiTarget<App>(this)] {
        {
            const Envelope active = client->get_registry_active();
            const Envelope pairs = client->list_pairs();
            const std::string text = registry_text(active, pairs);
            target.post([text](App &app) {
                app.registry_lbl->setText(qs(text));
                app.status->setText(app._with_proxy_note(
                    QStringLiteral("Registry loaded (V46 pairs + rulebooks).")));
            });
        }
        return_free_memory();
    }).detach();
}

void App::_apply_risk()
{
    std::shared_ptr<TavroClient> client = _client();
    if (!client) {
        return;
    }
    const std::string preset = form_->value_text(settings::RISK_PRESET);
    std::thread([client, preset, target = UiTarget<App>(this)] {
        {
            const std::string text = risk_text(preset, client->set_risk_preset(preset));
            target.post([text](App &app) { app.status->setText(app._with_proxy_note(qs(text))); });
        }
        return_free_memory();
    }).detach();
}

void App::_start()
{
    std::shared_ptr<TavroClient> new_client = _client();
    if (!new_client) {
        return;
    }
    const Value *region = member(cfg_, settings::REGION.key);
    if (is_blank(region)) {
        QMessageBox::warning(this, QString::fromLatin1(TITLE),
                             QStringLiteral("Set chart region first (drag over MT5 price chart)."));
        return;
    }

    const std::uint64_t run = heartbeat_.begin(new_client);

    const UiTarget<App> target(this);
    loop_ = std::make_shared<CaptureLoop>(
        new_client, *region, settings::seconds(settings::INTERVAL_SEC, cfg_),
        [results = results_](const CaptureResult &result) { _on_result(results, result); },
        [target, run](const std::string &reason) {
            target.post([run, reason](App &app) { app._on_run_ended(run, reason); });
        },
        options_.capture_options);
    loop_->start();

    heartbeat_.start();
    keep_awake_->hold();
    btn_start->setEnabled(false);
    btn_stop->setEnabled(true);
    status->setText(QStringLiteral("Capturing… keep MT5 price chart under the locked region."));
}

void App::_stop()
{
    _go_idle(QStringLiteral("Stopped."));
}

void App::_go_idle(const QString &status_text)
{
    if (loop_) {
        loop_->stop();
        loop_.reset();
    }
    heartbeat_.end();
    keep_awake_->release();
    btn_start->setEnabled(true);
    btn_stop->setEnabled(false);
    status->setText(status_text);
}

void App::_on_run_ended(std::uint64_t run, const std::string &reason)
{
    if (!heartbeat_.is_current(run)) {
        return;
    }
    _go_idle(qs(display_cut("Capture stopped: " + reason)));
}

void App::_on_result(const std::shared_ptr<ResultHandOver> &results, const CaptureResult &result)
{
    results->hand_over(result_lines(result));
}

void App::_show_lines(const ResultLines &lines)
{
    signal_var->setText(qs(lines.signal));
    diag->setText(qs(lines.diag));
    status->setText(_with_proxy_note(qs(lines.status)));
}

void App::_note_proxy(const std::string &note)
{
    proxy_note_ = note;
    status->setText(qs(display_cut(note)));
}

QString App::_with_proxy_note(const QString &status_text)
{
    if (proxy_note_.empty()) {
        return status_text;
    }
    const std::string note = std::exchange(proxy_note_, std::string());
    return qs(display_cut(status_text.toStdString() + " — " + note));
}

void App::_on_close()
{
    _stop();
}

void App::closeEvent(QCloseEvent *event)
{
    _on_close();
    event->accept();
}

void App::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & OTHER_SIZES)) {
        // Once the window system has finished the change it is undoing. Windows gives the
        // window back a size of its own when it leaves full screen, so the size is set too.
        QMetaObject::invokeMethod(
            this,
            [this] {
                setWindowState(windowState() & ~OTHER_SIZES);
                resize(WINDOW_SIZE);
            },
            Qt::QueuedConnection);
    }
}

} // namespace tavro
