#include "http_session.h"
#include "secret_entry.h"
#include "startup.h"

#ifdef _WIN32
#include "credential_store.h"
#else
#include "keychain_store.h"
#endif

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <memory>

namespace {

std::shared_ptr<tavro::SecretStore> platform_secret_store(const tavro::config::Paths &paths)
{
#ifdef _WIN32
    return std::make_shared<tavro::CredentialStore>(tavro::SECRET_SERVICE,
                                                    tavro::secret_entry_for(paths.CONFIG_DIR));
#else
    return std::make_shared<tavro::KeychainStore>(
        QString::fromLatin1(tavro::KeychainStore::SERVICE),
        tavro::KeychainStore::entry_for(paths.CONFIG_DIR));
#endif
}

// Every window's icon, each size as drawn for it (src/icon/draw_icon.py): a title bar
// then shows the 16 px mark itself rather than the 256 px one scaled down.
QIcon product_icon()
{
    QIcon icon;
    const QDir folder(QStringLiteral(":/icon"));
    for (const QString &name : folder.entryList({QStringLiteral("tavro_*.png")}, QDir::Files)) {
        icon.addFile(folder.filePath(name));
    }
    return icon;
}

} // namespace

int main(int argc, char *argv[])
{
    // The program takes no command line. Qt reads its own options (-platform, -style,
    // -stylesheet, -qwindowgeometry, ...) from what it is given, so it gets the program's
    // name alone; platform and scale come from the environment.
    char name[] = "tavro-capture";
    char *qt_argv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : name, nullptr};
    int qt_argc = 1;
    // Before any thread exists: libcurl's global set-up is not thread-safe.
    tavro::http_global_init();
    QApplication app(qt_argc, qt_argv);
    QApplication::setWindowIcon(product_icon());
    tavro::leave(tavro::run_program(platform_secret_store));
}
