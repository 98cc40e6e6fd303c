#include "http_session.h"
#include "secret_entry.h"
#include "startup.h"

#ifdef _WIN32
#include "credential_store.h"
#else
#include "keychain_store.h"
#endif

#include <QApplication>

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

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread exists: libcurl's global set-up is not thread-safe.
    tavro::http_global_init();
    QApplication app(argc, argv);
    tavro::leave(tavro::run_program(platform_secret_store));
}
