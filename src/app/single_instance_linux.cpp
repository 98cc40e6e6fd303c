#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace tavro {

namespace {

// Long enough for a first program that is busy starting; a live one answers at once.
constexpr int CONNECT_WAIT_MS = 3000;
constexpr int TRIES = 3;

// The socket's name: short (a socket's path is limited to about a hundred bytes), private
// to the user, one per settings folder.
QString socket_name(const std::filesystem::path &folder)
{
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(folder.lexically_normal().string()),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    return base +
           QStringLiteral("/tavro-capture-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash));
}

bool ask_first(const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(CONNECT_WAIT_MS)) {
        return false;
    }
    socket.write("show\n");
    return socket.waitForBytesWritten(CONNECT_WAIT_MS);
}

} // namespace

struct SingleInstance::Lock
{
    explicit Lock(const std::filesystem::path &folder)
        : file(QString::fromStdString((folder / "tavro-capture.lock").string()))
    {}

    QLockFile file;
    QLocalServer server;
    bool first = false;
    std::function<void()> show_window;
};

SingleInstance::SingleInstance(const std::filesystem::path &settings_folder)
    : lock_(std::make_unique<Lock>(settings_folder))
{
    const QString name = socket_name(settings_folder);
    // A lock whose program is gone is taken over at once; a live program holds its lock.
    lock_->file.setStaleLockTime(0);
    for (int attempt = 0; attempt < TRIES; ++attempt) {
        if (lock_->file.tryLock(0)) {
            lock_->first = true;
            break;
        }
        if (ask_first(name)) {
            return;
        }
        // The holder may still be starting (no server yet) or just gone.
        QThread::msleep(200);
    }
    if (!lock_->first) {
        // A live program that holds the lock and does not answer stays the one that runs.
        if (lock_->file.error() == QLockFile::LockFailedError) {
            return;
        }
        // A folder that takes no lock file: the program runs, as it did before this lock.
        lock_->first = true;
    }
    QLocalServer::removeServer(name);
    lock_->server.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&lock_->server, &QLocalServer::newConnection, &lock_->server,
                     [lock = lock_.get()] {
                         while (QLocalSocket *socket = lock->server.nextPendingConnection()) {
                             const auto read = [lock, socket] {
                                 if (socket->readAll().contains("show") && lock->show_window) {
                                     lock->show_window();
                                 }
                             };
                             QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
                             QObject::connect(socket, &QLocalSocket::disconnected, socket,
                                              &QObject::deleteLater);
                             if (socket->bytesAvailable() > 0) {
                                 read();
                             }
                         }
                     });
    lock_->server.listen(name);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::first() const
{
    return lock_->first;
}

void SingleInstance::on_asked(std::function<void()> show_window)
{
    lock_->show_window = std::move(show_window);
}

} // namespace tavro
