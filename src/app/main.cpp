#include "keychain_store.h"
#include "startup.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    tavro::leave(tavro::run_program(std::make_shared<tavro::KeychainStore>()));
}
