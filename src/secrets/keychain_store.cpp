#include "keychain_store.h"

#include "secret_entry.h"
#include "ui_post.h"

#include <qt6keychain/keychain.h>

#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace tavro {

struct KeychainStore::Answer
{
    QKeychain::Error error = QKeychain::NoError;
    std::string key;
};

namespace {

// Filled in by the helper thread, waited for by the caller.
struct Call
{
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    QKeychain::Error error = QKeychain::NoError;
    std::string key;
};

// QtKeychain runs every job through one executor object that stays bound to the thread
// that first used it, so all jobs of the process go to one helper thread with its own event
// loop. It lives until the process ends: a thread stuck in the platform store could not be
// stopped, and a running thread must not be destroyed.
QObject *keychain_thread_context()
{
    static QObject *const context = [] {
        auto *thread = new QThread;
        thread->setObjectName("keychain");
        auto *ctx = new QObject;
        ctx->moveToThread(thread);
        thread->start();
        return ctx;
    }();
    return context;
}

} // namespace

QKeychain::Job *KeychainStore::make_job(Op op, const QString &service, const QString &entry,
                                        const std::string &key, QObject *parent)
{
    QKeychain::Job *job;
    if (op == Op::read) {
        job = new QKeychain::ReadPasswordJob(service, parent);
    } else if (op == Op::write) {
        auto *write = new QKeychain::WritePasswordJob(service, parent);
        write->setTextData(QString::fromStdString(key));
        job = write;
    } else {
        job = new QKeychain::DeletePasswordJob(service, parent);
    }
    // Its parent lives as long as the process: without this every call would leave a job.
    job->setAutoDelete(true);
    // Never a plain file in place of the store.
    job->setInsecureFallback(false);
    job->setKey(entry);
    return job;
}

KeychainStore::KeychainStore(QString service, QString entry, std::chrono::milliseconds timeout)
    : service_(std::move(service))
    , entry_(std::move(entry))
    , timeout_(timeout)
{}

QString KeychainStore::entry_for(const std::filesystem::path &config_dir)
{
    return QString::fromStdString(secret_entry_for(config_dir));
}

std::optional<KeychainStore::Answer> KeychainStore::run_job(Op op, const std::string &key)
{
    if (!available_)
        return std::nullopt;

    auto call = std::make_shared<Call>();
    QObject *context = keychain_thread_context();
    const QString service = service_;
    const QString entry = entry_;
    post_to(
        context,
        [call, op, service, entry, key, context] {
            QKeychain::Job *job = make_job(op, service, entry, key, context);
            QObject::connect(job, &QKeychain::Job::finished, job, [call, op, job] {
                std::lock_guard lock(call->mutex);
                call->answered = true;
                call->error = job->error();
                if (op == Op::read && call->error == QKeychain::NoError)
                    call->key =
                        static_cast<QKeychain::ReadPasswordJob *>(job)->textData().toStdString();
                call->done.notify_all();
            });
            job->start();
        });

    std::unique_lock lock(call->mutex);
    if (!call->done.wait_for(lock, timeout_, [&] { return call->answered; })) {
        available_ = false;
        return std::nullopt;
    }
    return Answer{call->error, std::move(call->key)};
}

std::optional<std::string> KeychainStore::read_key()
{
    std::optional<Answer> a = run_job(Op::read, {});
    if (!a)
        return std::nullopt;
    if (a->error == QKeychain::NoError)
        return std::move(a->key);
    if (a->error != QKeychain::EntryNotFound)
        available_ = false;
    return std::nullopt;
}

bool KeychainStore::write_key(const std::string &key)
{
    std::optional<Answer> a = run_job(Op::write, key);
    if (!a)
        return false;
    if (a->error != QKeychain::NoError) {
        available_ = false;
        return false;
    }
    return true;
}

bool KeychainStore::remove_key()
{
    std::optional<Answer> a = run_job(Op::remove, {});
    if (!a)
        return false;
    if (a->error != QKeychain::NoError && a->error != QKeychain::EntryNotFound) {
        available_ = false;
        return false;
    }
    return true;
}

} // namespace tavro
