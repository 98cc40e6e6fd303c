#include "startup.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace tavro {

int run_program(const SecretStoreFactory &make_secrets, AppOptions options, const EnvLookup &env)
{
    std::shared_ptr<config::SettingsStore> store;
    try {
        const config::Paths paths = config::paths_from_environment(env);
        store = std::make_shared<config::SettingsStore>(paths, make_secrets(paths));
        store->create_folder();
    } catch (const config::ConfigError &e) {
        // The folder's name comes from the environment: shown as it is, never as markup.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("TAVRO"),
                        QStringLiteral("TAVRO Capture cannot start: ") +
                            QString::fromStdString(e.what()),
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    }

    // The window deletes itself when it is closed.
    auto *window = new App(std::move(store), std::move(options));
    window->show();
    return QApplication::exec();
}

int run_program(std::shared_ptr<SecretStore> secrets, AppOptions options, const EnvLookup &env)
{
    return run_program([&secrets](const config::Paths &) { return secrets; }, std::move(options),
                       env);
}

void leave(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace tavro
