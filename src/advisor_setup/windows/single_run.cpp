#include "single_run.h"

namespace tavro::advisor {

SingleRun::SingleRun(std::chrono::milliseconds limit, const std::function<void()> &on_wait)
    : mutex_(CreateMutexW(nullptr, FALSE, SETUP_LOCK_NAME))
{
    if (!mutex_) {
        return;
    }
    DWORD waited = WaitForSingleObject(mutex_.get(), 0);
    if (waited == WAIT_TIMEOUT) {
        if (on_wait) {
            on_wait();
        }
        waited = WaitForSingleObject(mutex_.get(), static_cast<DWORD>(limit.count()));
        outcome_ = Outcome::waited;
    } else {
        outcome_ = Outcome::alone;
    }
    // An abandoned lock is a run that ended without letting go (killed): its turn is over.
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (!held_) {
        outcome_ = waited == WAIT_TIMEOUT ? Outcome::gave_up : Outcome::no_lock;
    }
}

SingleRun::~SingleRun()
{
    if (held_) {
        ReleaseMutex(mutex_.get());
    }
}

} // namespace tavro::advisor
