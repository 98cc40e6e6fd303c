#include "startup.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace tavro {

int run_program(std::shared_ptr<SecretStore> secrets, AppOptions options,
                const config::EnvLookup &env)
{
    std::shared_ptr<config::SettingsStore> store;
    try {
        store = std::make_shared<config::SettingsStore>(config::paths_from_environment(env),
                                                        std::move(secrets));
        store->create_folder();
    } catch (const config::ConfigError &e) {
        QMessageBox::critical(nullptr, QStringLiteral("TAVRO"),
                              QStringLiteral("TAVRO Capture cannot start: ") +
                                  QString::fromStdString(e.what()));
        return 1;
    }

    // The window deletes itself when it is closed.
    auto *window = new App(std::move(store), std::move(options));
    window->show();
    return QApplication::exec();
}

void leave(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace tavro
