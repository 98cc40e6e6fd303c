#include "app.h"

#include "display_text.h"
#include "interval_text.h"
#include "memory_return.h"
#include "region_overlay.h"
#include "status_texts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QUuid>
#include <QVBoxLayout>

#include <exception>
#include <string>
#include <thread>
#include <utility>

namespace tavro {

namespace {

const char *const TITLE = "TAVRO";
const int WRAP_LENGTH = 480;
// A status text of the display length wraps onto at most this many lines.
const int STATUS_LINES = 4;
// The three presets the list offers; a stored one outside them follows as a fourth item.
const int LISTED_PRESETS = 3;
// The window's one size, and the window states that would give it another.
const QSize WINDOW_SIZE(520, 560);
const Qt::WindowStates OTHER_SIZES = Qt::WindowMaximized | Qt::WindowFullScreen;

QString qs(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

QString version_text()
{
    return QString::fromLatin1(CLIENT_VERSION.data(),
                               static_cast<qsizetype>(CLIENT_VERSION.size()));
}

// The form's texts reach the record with surrounding white space removed.
std::string trimmed(const QString &text)
{
    return text.trimmed().toStdString();
}

// A form text from the record: its rendering, or `fallback` when the value is blank.
QString form_text(const Value &cfg, const char *key, const char *fallback)
{
    const Value *v = member(cfg, key);
    return is_blank(v) ? QString::fromUtf8(fallback) : qs(tavro::render(*v));
}

// An entry that shows `text` whole. The toolkit's default limit of 32,767 characters would
// cut a longer stored value, and the next save would store the cut one; no stored text is
// longer than the settings file itself.
QLineEdit *form_entry(const QString &text)
{
    auto *entry = new QLineEdit;
    entry->setMaxLength(static_cast<int>(config::MAX_FILE_BYTES));
    entry->setText(text);
    return entry;
}

std::string new_device_id()
{
    // Id128: 32 lower-case hexadecimal digits; the first 12 are all random bits.
    const QString hex = QUuid::createUuid().toString(QUuid::Id128);
    return "win-" + hex.left(12).toStdString();
}

// Segoe UI where the system has it, the default sans face otherwise.
QFont ui_font(int points, bool bold)
{
    QFont font = QApplication::font();
    if (QFontDatabase::hasFamily(QStringLiteral("Segoe UI"))) {
        font.setFamily(QStringLiteral("Segoe UI"));
    }
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// `widget` at the left edge of its row with `space` kept around it.
QLayout *west(QWidget *widget, QMargins space = {})
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(space);
    row->setSpacing(0);
    row->addWidget(widget);
    row->addStretch(1);
    return row;
}

// A label that breaks its text onto further lines at the wrap length; shorter texts
// stand at the left edge.
QLayout *west_wrapped(QLabel *label, QMargins space = {})
{
    label->setWordWrap(true);
    label->setMaximumWidth(WRAP_LENGTH);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(space);
    row->setSpacing(0);
    row->addWidget(label, 1);
    row->addStretch(0);
    return row;
}

// A line that each capture result may rewrite holds one size, `lines` lines of its font
// at the wrap length: a label of fixed size asks its layout for nothing when its text
// changes, so a new text repaints that line alone and the window is not laid out again.
// A longer text wraps onto the lines it has (when it wraps) and is cut after them.
void fix_result_line(QLabel *line, int lines)
{
    const QFontMetrics fm(line->font());
    line->setFixedSize(WRAP_LENGTH, fm.height() + fm.lineSpacing() * (lines - 1));
}

// `widget` inside a cell with `space` kept around it.
QLayout *padded(QWidget *widget, QMargins space, Qt::Alignment align = {})
{
    auto *cell = new QHBoxLayout;
    cell->setContentsMargins(space);
    cell->setSpacing(0);
    cell->addWidget(widget, 0, align);
    return cell;
}

// An entry as wide as `chars` average characters of its font, plus its frame.
void set_width_in_chars(QLineEdit *entry, int chars)
{
    const QFontMetrics fm(entry->font());
    QStyleOptionFrame opt;
    opt.initFrom(entry);
    opt.lineWidth = entry->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, entry);
    const QMargins tm = entry->textMargins();
    // 2: the line edit's own horizontal text margin on each side.
    const QSize text(fm.averageCharWidth() * chars + 2 * 2 + tm.left() + tm.right(), fm.height());
    entry->setMinimumWidth(
        entry->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, text, entry).width());
}

// A drop-down list as wide as `chars` average characters of its font, plus its arrow and
// frame, whatever its items hold.
void set_width_in_chars(QComboBox *list, int chars)
{
    const QFontMetrics fm(list->font());
    QStyleOptionComboBox opt;
    opt.initFrom(list);
    opt.editable = false;
    const QSize text(fm.averageCharWidth() * chars, fm.height());
    list->setFixedWidth(
        list->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, text, list).width());
}

QPushButton *button_row_add(QHBoxLayout *row, const QString &text)
{
    auto *button = new QPushButton(text);
    row->addLayout(padded(button, QMargins(2, 0, 2, 0)));
    return button;
}

} // namespace

App::App(std::shared_ptr<config::SettingsStore> store, AppOptions options)
    : store_(std::move(store))
    , options_(std::move(options))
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

    cfg_ = store_->load();
    const std::string unusable = store_->unusable_file();
    const std::string key_unread =
        store_->key_unread() ? key_unread_text(store_->secret_store_failure()) : "";
    if (is_blank(member(cfg_, "device_id"))) {
        cfg_["device_id"] = new_device_id();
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

    const Value *region = member(cfg_, "region");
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
    {
        std::lock_guard lock(capture_->mutex);
        capture_->running = false;
    }
    capture_->changed.notify_all();
}

bool App::running() const
{
    std::lock_guard lock(capture_->mutex);
    return capture_->running;
}

std::shared_ptr<TavroClient> App::client() const
{
    std::lock_guard lock(capture_->mutex);
    return capture_->client;
}

void App::_build()
{
    status = new QLabel(QStringLiteral("Idle — plain MT5 chart, server rulebooks"));
    signal_var = new QLabel(QStringLiteral("Signal: —"));
    diag = new QLabel(QStringLiteral("HTTP: —"));
    region_lbl = new QLabel(QStringLiteral("Region: not set"));
    registry_lbl = new QLabel(QStringLiteral("Registry: not loaded"));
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

    auto *grid_frame = new QFrame;
    auto *grid = new QGridLayout(grid_frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(2, 1);

    url_var = form_entry(form_text(cfg_, "server_url", ""));
    acc_var = form_entry(form_text(cfg_, "account_id", ""));
    key_var = form_entry(form_text(cfg_, "api_key", ""));
    key_var->setEchoMode(QLineEdit::Password);
    // Every character of the key shows as "*", whatever the style's own mask is.
    key_var->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    interval_var = form_entry(form_text(cfg_, "interval_sec", "5"));

    risk_var = new QComboBox;
    risk_var->addItems(
        {QStringLiteral("conservative"), QStringLiteral("standard"), QStringLiteral("aggressive")});
    // The list shows only its items, so a stored preset outside them becomes one, shown
    // cut to the display length and kept whole for the next save. Once the user picks one
    // of the three it is no longer offered.
    const QString preset = form_text(cfg_, "risk_preset", "standard");
    int index = risk_var->findText(preset);
    if (index < 0 || index >= LISTED_PRESETS) {
        risk_var->addItem(qs(display_cut(preset.toStdString())), preset);
        index = LISTED_PRESETS;
    }
    risk_var->setCurrentIndex(index);
    connect(risk_var, &QComboBox::currentIndexChanged, this, [this](int picked) {
        if (picked >= 0 && picked < LISTED_PRESETS) {
            while (risk_var->count() > LISTED_PRESETS) {
                risk_var->removeItem(LISTED_PRESETS);
            }
        }
    });
    set_width_in_chars(risk_var, 20);

    const std::pair<const char *, QWidget *> rows[] = {
        {"Server URL", url_var},          {"Account ID", acc_var},   {"API Key", key_var},
        {"Interval (sec)", interval_var}, {"Risk preset", risk_var},
    };
    int r = 0;
    for (const auto &[text, input] : rows) {
        auto *label = new QLabel(QString::fromUtf8(text));
        label->setBuddy(input);
        grid->addLayout(padded(label, QMargins(4, 2, 4, 2), Qt::AlignRight | Qt::AlignVCenter), r,
                        0);
        if (auto *entry = qobject_cast<QLineEdit *>(input)) {
            set_width_in_chars(entry, 42);
            grid->addLayout(padded(entry, QMargins(0, 2, 0, 2)), r, 1);
        } else {
            grid->addLayout(padded(input, QMargins(0, 2, 0, 2), Qt::AlignLeft), r, 1);
        }
        ++r;
    }
    column->addLayout(padded(grid_frame, QMargins(0, 8, 0, 8)));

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
    btn_stop->setEnabled(false);
    run_row->addStretch(1);
    column->addLayout(run_row);

    column->addLayout(west(region_lbl));
    column->addLayout(west_wrapped(registry_lbl));
    signal_var->setFont(ui_font(11, true));
    column->addLayout(west(signal_var, QMargins(0, 6, 0, 6)));
    column->addLayout(west(diag));
    column->addLayout(west_wrapped(status, QMargins(0, 6, 0, 6)));
    fix_result_line(signal_var, 1);
    fix_result_line(diag, 1);
    fix_result_line(status, STATUS_LINES);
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
    cfg_["server_url"] = trimmed(url_var->text());
    cfg_["account_id"] = trimmed(acc_var->text());
    cfg_["api_key"] = trimmed(key_var->text());
    cfg_["interval_sec"] = interval_from_text(interval_var->text());
    const std::string preset = _preset();
    cfg_["risk_preset"] = preset.empty() ? std::string("standard") : preset;
    cfg_["client_version"] = std::string(CLIENT_VERSION);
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

// The Risk preset list's text, trimmed; a stored preset outside the three whole.
std::string App::_preset() const
{
    const QVariant whole = risk_var->currentData();
    return trimmed(whole.isValid() ? whole.toString() : risk_var->currentText());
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
    if (is_blank(member(cfg_, "api_key")) || is_blank(member(cfg_, "server_url"))) {
        QMessageBox::critical(this, QString::fromLatin1(TITLE),
                              QStringLiteral("Server URL and API Key are required."));
        return nullptr;
    }
    const Value *account = member(cfg_, "account_id");
    const Value *device = member(cfg_, "device_id");
    return std::make_shared<TavroClient>(
        tavro::render(cfg_["server_url"]), tavro::render(cfg_["api_key"]),
        is_blank(account) ? "" : tavro::render(*account),
        is_blank(device) ? "win-device" : tavro::render(*device), options_.client_options);
}

void App::_pick_region()
{
    new RegionOverlay(this, [this](const Value &region) { return _on_region(region); });
}

bool App::_on_region(const Value &region)
{
    cfg_["region"] = region;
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
                app.status->setText(QStringLiteral("Registry loaded (V46 pairs + rulebooks)."));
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
    std::string preset = _preset();
    if (preset.empty()) {
        preset = "standard";
    }
    std::thread([client, preset, target = UiTarget<App>(this)] {
        {
            const std::string text = risk_text(preset, client->set_risk_preset(preset));
            target.post([text](App &app) { app.status->setText(qs(text)); });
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
    const Value *region = member(cfg_, "region");
    if (is_blank(region)) {
        QMessageBox::warning(this, QString::fromLatin1(TITLE),
                             QStringLiteral("Set chart region first (drag over MT5 price chart)."));
        return;
    }

    std::uint64_t run = 0;
    {
        std::lock_guard lock(capture_->mutex);
        capture_->client = new_client;
        run = ++capture_->run;
    }
    capture_->changed.notify_all();

    const UiTarget<App> target(this);
    loop_ = std::make_shared<CaptureLoop>(
        new_client, *region, interval_seconds(cfg_),
        [results = results_](const CaptureResult &result) { _on_result(results, result); },
        [target, run](const std::string &reason) {
            target.post([run, reason](App &app) { app._on_run_ended(run, reason); });
        },
        options_.capture_options);
    loop_->start();

    {
        std::lock_guard lock(capture_->mutex);
        capture_->running = true;
    }
    btn_start->setEnabled(false);
    btn_stop->setEnabled(true);
    status->setText(QStringLiteral("Capturing… keep MT5 price chart under the locked region."));
    std::thread(_hb_loop, capture_, run, options_.heartbeat_period).detach();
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
    {
        std::lock_guard lock(capture_->mutex);
        capture_->running = false;
    }
    capture_->changed.notify_all();
    btn_start->setEnabled(true);
    btn_stop->setEnabled(false);
    status->setText(status_text);
}

void App::_on_run_ended(std::uint64_t run, const std::string &reason)
{
    {
        std::lock_guard lock(capture_->mutex);
        if (run != capture_->run || !capture_->running) {
            return;
        }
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
    status->setText(qs(lines.status));
}

void App::_hb_loop(std::shared_ptr<CaptureState> state, std::uint64_t run,
                   std::chrono::milliseconds period)
{
    for (;;) {
        std::shared_ptr<TavroClient> client;
        {
            std::lock_guard lock(state->mutex);
            if (!state->running || !state->client || state->run != run) {
                return;
            }
            client = state->client;
        }
        try {
            client->heartbeat();
        } catch (...) {
            // The reply is not looked at; neither is a failure.
        }
        client.reset();
        return_free_memory();
        std::unique_lock lock(state->mutex);
        state->changed.wait_for(lock, period, [&] { return !state->running || state->run != run; });
    }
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
