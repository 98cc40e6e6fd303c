// Shared pieces of the main window's tests: a private settings folder, finding widgets,
// dismissing modal dialogs, running the test binary itself as a child process, a service
// that never answers, and a screen of one grey.
#pragma once

#include "app.h"
#include "loopback.h"
#include "named_widget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

// A settings folder of its own, with an in-memory secret store.
struct Settings
{
    QTemporaryDir dir;
    tavro::config::Paths paths;
    std::shared_ptr<tavro::MemorySecretStore> secrets;
    std::shared_ptr<tavro::config::SettingsStore> store;

    explicit Settings(bool secret_store_works = true)
        : secrets(std::make_shared<tavro::MemorySecretStore>(secret_store_works))
    {
        paths.CONFIG_DIR = std::filesystem::path(dir.path().toStdString()) / "TAVRO_Capture";
        paths.CONFIG_FILE = paths.CONFIG_DIR / "tavro_config.json";
        store = std::make_shared<tavro::config::SettingsStore>(paths, secrets);
        store->create_folder();
    }

    void write(const std::string &text) const
    {
        std::ofstream(paths.CONFIG_FILE, std::ios::binary) << text;
    }
    std::string read() const
    {
        std::ifstream in(paths.CONFIG_FILE, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

inline QPushButton *button(QWidget *window, const QString &text)
{
    for (auto *b : window->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

inline QLabel *label(QWidget *window, const QString &text)
{
    for (auto *l : window->findChildren<QLabel *>())
        if (l->text() == text)
            return l;
    return nullptr;
}

// The widget's pixels, whatever pixel format its grab has (a window's has no alpha).
inline QImage drawn(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// How `shown`'s present text looks laid out in `format`, with the label's own font,
// colours, size, wrapping and alignment.
inline QImage laid_out(const QLabel &shown, Qt::TextFormat format)
{
    QLabel reference;
    reference.setTextFormat(format);
    reference.setText(shown.text());
    reference.setFont(shown.font());
    reference.setPalette(shown.palette());
    reference.setWordWrap(shown.wordWrap());
    reference.setAlignment(shown.alignment());
    reference.setMargin(shown.margin());
    reference.setIndent(shown.indent());
    reference.setContentsMargins(shown.contentsMargins());
    reference.resize(shown.size());
    return drawn(reference);
}

// Empty when `line` draws its text as it is, character for character, as plain text does;
// otherwise what is wrong. The text must look otherwise when read as markup, or the
// comparison could not tell the two apart.
inline QString plain_text_fault(QLabel &line)
{
    const QImage plain = laid_out(line, Qt::PlainText);
    if (plain == laid_out(line, Qt::RichText))
        return QStringLiteral("looks the same read as markup: ") + line.text();
    if (drawn(line) != plain)
        return QStringLiteral("not drawn as plain text: ") + line.text();
    return {};
}

// Notes and dismisses every modal message box as soon as it shows, as a user would.
class Dialogs
{
public:
    struct Seen
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    Dialogs()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen.append({box->windowTitle(), box->text(), box->icon()});
                box->reject();
            }
        });
        timer_.start(20);
    }

    QList<Seen> seen;

private:
    QTimer timer_;
};

struct ChildRun
{
    bool finished = false;
    int code = -1;
    QString output;
};

// Runs this test binary as "--child MODE" with its own settings folder; a child that
// does not end within the bound is killed and counts as not finished.
inline ChildRun run_child(const QString &mode, const QString &localappdata)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LOCALAPPDATA"), localappdata);
    // The child shows its window where the test shows its own.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QGuiApplication::platformName());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode});
    ChildRun run;
    run.finished = child.waitForFinished(30000);
    if (!run.finished) {
        child.kill();
        child.waitForFinished();
    }
    run.code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
    return run;
}

// The one main window of a child process, once the event loop runs.
inline tavro::App *the_window()
{
    for (auto *w : QApplication::topLevelWidgets())
        if (auto *app = qobject_cast<tavro::App *>(w))
            return app;
    return nullptr;
}

// A screen of one grey: the capture loop needs no display here.
class FlatGrabber : public tavro::ScreenGrabber
{
public:
    tavro::BgraImage grab(const tavro::CaptureRect &rect) override
    {
        pixels_.assign(static_cast<std::size_t>(rect.width) * rect.height * 4, 0x80);
        return {rect.width, rect.height, static_cast<std::size_t>(rect.width) * 4, pixels_.data()};
    }

private:
    std::vector<std::uint8_t> pixels_;
};

} // namespace test_support
