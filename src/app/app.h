// The main window: the settings form, the action buttons, capture control and the lines
// that show the region, the registry, the last signal and the status.
#pragma once

#include "api_client.h"
#include "bounded_hand_over.h"
#include "capture_loop.h"
#include "config.h"
#include "result_lines.h"
#include "ui_post.h"
#include "value.h"

#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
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

// The capture state that the heartbeat worker reads beside the UI thread. `run` counts
// the STARTs, so a worker of an earlier run knows it is no longer wanted.
struct CaptureState
{
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    std::shared_ptr<TavroClient> client;
    std::uint64_t run = 0;
};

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

    // The changeable lines.
    QLabel *status = nullptr;
    QLabel *signal_var = nullptr;
    QLabel *diag = nullptr;
    QLabel *region_lbl = nullptr;
    QLabel *registry_lbl = nullptr;
    // The form.
    QLineEdit *url_var = nullptr;
    QLineEdit *acc_var = nullptr;
    QLineEdit *key_var = nullptr;
    QLineEdit *interval_var = nullptr;
    QComboBox *risk_var = nullptr;
    QPushButton *btn_start = nullptr;
    QPushButton *btn_stop = nullptr;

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
    std::string _preset() const;
    void _tell(const std::string &text);
    std::shared_ptr<TavroClient> _client();
    void _pick_region();
    bool _on_region(const Value &region);
    void _load_registry();
    void _apply_risk();
    void _start();
    void _stop();
    static void _hb_loop(std::shared_ptr<CaptureState> state, std::uint64_t run,
                         std::chrono::milliseconds period);
    void _on_close();

    void _show_lines(const ResultLines &lines);
    void _on_run_ended(std::uint64_t run, const std::string &reason);
    void _go_idle(const QString &status_text);

    std::shared_ptr<config::SettingsStore> store_;
    AppOptions options_;
    Value cfg_;
    std::shared_ptr<CaptureLoop> loop_;
    std::shared_ptr<CaptureState> capture_ = std::make_shared<CaptureState>();
    std::shared_ptr<ResultHandOver> results_;
    // A status text from before the status line exists (the device-id save).
    std::string early_status_;
};

} // namespace tavro
