// The main window: the settings form (SettingsForm), the action buttons, capture control
// and the lines that show the region, the registry, the last signal and the status.
#pragma once

#include "api_client.h"
#include "bounded_hand_over.h"
#include "capture_loop.h"
#include "config.h"
#include "heartbeat.h"
#include "result_lines.h"
#include "ui_post.h"
#include "value.h"

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace tavro {

class App;
// Capture results on their way to the window; only a few wait at once.
using ResultHandOver = BoundedHandOver<App, ResultLines>;
inline constexpr std::size_t MAX_WAITING_RESULTS = 3;

// Test seams; the program uses the defaults.
struct AppOptions
{
    std::chrono::milliseconds heartbeat_period{30000};
    ClientOptions client_options;
    CaptureOptions capture_options;
};

class SettingsForm;

class App : public QWidget
{
    Q_OBJECT

public:
    // The store's folder exists already. Loads the settings and, when the record has no
    // device id, gives it one and saves at once.
    explicit App(std::shared_ptr<config::SettingsStore> store, AppOptions options = {});
    ~App() override;

    // The settings record; the window alone changes it, on the UI thread.
    const Value &cfg() const { return cfg_; }
    // The capture thread of the current run, or nothing.
    const std::shared_ptr<CaptureLoop> &loop() const { return loop_; }
    bool running() const;
    std::shared_ptr<TavroClient> client() const;

    // The capture loop's result callback, on the capture thread: builds the lines the
    // window shows, hands them over through `results` and returns at once.
    static void _on_result(const std::shared_ptr<ResultHandOver> &results,
                           const CaptureResult &result);
    // Where this window's capture results wait for the UI thread.
    const std::shared_ptr<ResultHandOver> &results() const { return results_; }

protected:
    void closeEvent(QCloseEvent *event) override;
    // The window has one size: a maximised or full-screen state that reaches it anyway
    // is undone.
    void changeEvent(QEvent *event) override;

private:
    void _build();
    bool _save();
    bool _store();
    std::string _key_fate() const;
    void _tell(const std::string &text);
    std::shared_ptr<TavroClient> _client();
    void _pick_region();
    bool _on_region(const Value &region);
    void _load_registry();
    void _apply_risk();
    void _start();
    void _stop();
    void _on_close();

    void _show_lines(const ResultLines &lines);
    void _on_run_ended(std::uint64_t run, const std::string &reason);
    void _go_idle(const QString &status_text);

    std::shared_ptr<config::SettingsStore> store_;
    AppOptions options_;
    Value cfg_;
    std::shared_ptr<CaptureLoop> loop_;
    Heartbeat heartbeat_;
    std::shared_ptr<ResultHandOver> results_;
    // A status text from before the status line exists (the device-id save).
    std::string early_status_;

    // The widgets the window changes after it is built (tests find them by these object
    // names). The changeable lines:
    QLabel *status = nullptr;
    QLabel *signal_var = nullptr;
    QLabel *diag = nullptr;
    QLabel *region_lbl = nullptr;
    QLabel *registry_lbl = nullptr;
    SettingsForm *form_ = nullptr;
    QPushButton *btn_start = nullptr;
    QPushButton *btn_stop = nullptr;
};

} // namespace tavro
