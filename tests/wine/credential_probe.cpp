// Run by the end-to-end test under Wine: prints the API key that the Credential Manager
// holds for the program's own settings folder, as the program would read it. Exit status
// 1 when it holds none.
#include "config.h"
#include "credential_store.h"
#include "secret_entry.h"

#include <cstdio>
#include <exception>

int main()
{
    try {
        const auto paths = tavro::config::paths_from_environment();
        tavro::CredentialStore store(tavro::SECRET_SERVICE,
                                     tavro::secret_entry_for(paths.CONFIG_DIR));
        const auto key = store.read_key();
        if (!key)
            return 1;
        std::fwrite(key->data(), 1, key->size(), stdout);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
