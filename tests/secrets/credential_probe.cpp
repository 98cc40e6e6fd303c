// Run by the end-to-end tests under Wine, for the program's own settings folder (from the
// environment, as the program fixes it): prints the API key the Credential Manager holds
// for it, as the program would read it (exit status 1 when it holds none), or with
// "--write KEY" stores KEY there as the program's Save would.
#include "config.h"
#include "credential_store.h"
#include "secret_entry.h"

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char **argv)
{
    try {
        const auto paths = tavro::config::paths_from_environment();
        tavro::CredentialStore store(tavro::SECRET_SERVICE,
                                     tavro::secret_entry_for(paths.CONFIG_DIR));
        if (argc == 3 && std::strcmp(argv[1], "--write") == 0)
            return store.write_key(argv[2]) ? 0 : 1;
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
