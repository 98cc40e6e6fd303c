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
    // The caller stopped waiting: the answer, when it comes, only says the store is back.
    bool abandoned = false;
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

std::string KeychainStore::failure() const
{
    switch (state_->load()) {
    case State::answering:
        return "";
    case State::not_answering:
        return "the secret store did not answer";
    case State::no_store:
        return "no secret store";
    case State::refused:
        return "the secret store refused it";
    case State::failed:
        break;
    }
    return "the secret store failed";
}

KeychainStore::State KeychainStore::failed_with(int error)
{
    switch (error) {
    case QKeychain::NoBackendAvailable:
        return State::no_store;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return State::refused;
    default:
        return State::failed;
    }
}

std::optional<KeychainStore::Answer> KeychainStore::run_job(Op op, const std::string &key)
{
    if (*state_ == State::not_answering) {
        return std::nullopt;
    }

    auto call = std::make_shared<Call>();
    QObject *context = keychain_thread_context();
    const QString service = service_;
    const QString entry = entry_;
    post_to(context, [call, op, service, entry, key, context, state = state_] {
        QKeychain::Job *job = make_job(op, service, entry, key, context);
        QObject::connect(job, &QKeychain::Job::finished, job, [call, op, job, state] {
            std::lock_guard lock(call->mutex);
            // The store answers again: the next call asks it.
            if (call->abandoned) {
                State late = State::not_answering;
                state->compare_exchange_strong(late, State::answering);
            }
            call->answered = true;
            call->error = job->error();
            if (op == Op::read && call->error == QKeychain::NoError) {
                call->key =
                    static_cast<QKeychain::ReadPasswordJob *>(job)->textData().toStdString();
            }
            call->done.notify_all();
        });
        job->start();
    });

    std::unique_lock lock(call->mutex);
    if (!call->done.wait_for(lock, timeout_, [&] { return call->answered; })) {
        call->abandoned = true;
        *state_ = State::not_answering;
        return std::nullopt;
    }
    *state_ = call->error == QKeychain::NoError || call->error == QKeychain::EntryNotFound
                  ? State::answering
                  : failed_with(call->error);
    return Answer{call->error, std::move(call->key)};
}

std::optional<std::string> KeychainStore::read_key()
{
    std::optional<Answer> a = run_job(Op::read, {});
    if (!a || a->error != QKeychain::NoError) {
        return std::nullopt;
    }
    return std::move(a->key);
}

bool KeychainStore::write_key(const std::string &key)
{
    std::optional<Answer> a = run_job(Op::write, key);
    return a && a->error == QKeychain::NoError;
}

bool KeychainStore::remove_key()
{
    std::optional<Answer> a = run_job(Op::remove, {});
    return a && (a->error == QKeychain::NoError || a->error == QKeychain::EntryNotFound);
}

} // namespace tavro
