#include "keep_awake.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace tavro {

namespace {

class ExecutionState : public KeepAwake
{
public:
    ~ExecutionState() override { release(); }

    void hold() override
    {
        if (!held_) {
            held_ = SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED |
                                            ES_SYSTEM_REQUIRED) != 0;
        }
    }

    void release() override
    {
        if (held_) {
            SetThreadExecutionState(ES_CONTINUOUS);
            held_ = false;
        }
    }

private:
    bool held_ = false;
};

} // namespace

std::shared_ptr<KeepAwake> platform_keep_awake()
{
    return std::make_shared<ExecutionState>();
}

} // namespace tavro
