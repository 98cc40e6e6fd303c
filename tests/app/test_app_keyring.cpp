// The window's start-up against the real gnome-keyring when it does not take the key: a
// locked keyring or none yet, whose password prompt nobody answers. Run by
// tests/support/keyring-session.sh, one keyring state per process.
#include "app.h"
#include "keychain_store.h"
#include "test_app_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

using namespace tavro;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

const QString KEY = QStringLiteral("sk-refused-at-start");

// Whether any file below `dir` holds the key in clear.
bool any_file_holds_key(const fs::path &dir)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec || !it->is_regular_file(ec))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        if (bytes.find(KEY.toStdString()) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

class TestAppKeyring : public QObject
{
    Q_OBJECT

private slots:
    void key_the_store_does_not_take_at_start_is_told();
};

void TestAppKeyring::key_the_store_does_not_take_at_start_is_told()
{
    Settings s;
    // An entry of this test's own, as each settings folder has.
    const auto open_store = [&s] {
        return std::make_shared<config::SettingsStore>(
            s.paths,
            std::make_shared<KeychainStore>(QStringLiteral("TAVRO Capture test %1").arg(getpid()),
                                            KeychainStore::entry_for(s.paths.CONFIG_DIR)));
    };
    // An older file with the key in it; the first start moves it to the secret store.
    s.write(R"({"api_key": ")" + KEY.toStdString() + R"("})");
    {
        App app(open_store());
        QCOMPARE(named<QLabel>(&app, "status")->text(),
                 QStringLiteral("API key kept for this session only (the secret store did not "
                                "answer); Save stores it once the store answers."));
        QCOMPARE(named<QLineEdit>(&app, "key_var")->text(), KEY);
        QCOMPARE(QString::fromStdString(app.cfg().at("api_key").get<std::string>()), KEY);
        QVERIFY(s.read().find("\"api_key\": \"\",") != std::string::npos);
        QVERIFY(s.read().find("\"device_id\": \"win-") != std::string::npos);
    }
    // The next start, the keyring still waiting on its prompt: the field is empty and the
    // status line says why.
    {
        App next(open_store());
        QCOMPARE(named<QLineEdit>(&next, "key_var")->text(), QString());
        QCOMPARE(named<QLabel>(&next, "status")->text(),
                 QStringLiteral("API key not read (the secret store did not answer); restart "
                                "once the store answers, or type the key and Save."));
    }
    QVERIFY(!any_file_holds_key(s.dir.path().toStdString()));
    if (const char *data = std::getenv("XDG_DATA_HOME"))
        QVERIFY(!any_file_holds_key(data));
}

QTEST_MAIN(TestAppKeyring)
#include "test_app_keyring.moc"
