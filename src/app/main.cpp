#include "http_session.h"
#include "keychain_store.h"
#include "startup.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    // Before any thread exists: libcurl's global set-up is not thread-safe.
    tavro::http_global_init();
    QApplication app(argc, argv);
    tavro::leave(tavro::run_program([](const tavro::config::Paths &paths) {
        return std::make_shared<tavro::KeychainStore>(
            QString::fromLatin1(tavro::KeychainStore::SERVICE),
            tavro::KeychainStore::entry_for(paths.CONFIG_DIR));
    }));
}
