#include "tavro_executor.h"

#include "mql5_source.h"

namespace {

// The advisor's source is the body of this class: its global variables become members,
// made anew with each load as the terminal makes them, and its functions member
// functions that reach the terminal through mql5::Program.
class TavroExecutor : public mql5::Program
{
public:
    explicit TavroExecutor(mql5::Terminal &terminal)
        : Program(terminal)
    {}
    TavroExecutor(mql5::Terminal &terminal, const TavroInputs &inputs)
        : Program(terminal)
        , timer_seconds(inputs.timer_seconds)
        , lot_size(inputs.lot_size)
        , magic_number(inputs.magic_number)
        , max_slippage(inputs.max_slippage)
        , stale_seconds(inputs.stale_seconds)
        , log_only(inputs.log_only)
        , notify_phone(inputs.notify_phone)
        , notify_after_minutes(inputs.notify_after_minutes)
        , stop_loss_points(inputs.stop_loss_points)
        , take_profit_points(inputs.take_profit_points)
        , risk_percent(inputs.risk_percent)
        , daily_loss_limit(inputs.daily_loss_limit)
        , max_spread_points(inputs.max_spread_points)
        , close_when_stale_minutes(inputs.close_when_stale_minutes)
        , only_its_instrument(inputs.only_its_instrument)
    {}
    TavroInputs inputs() const
    {
        return {timer_seconds,      lot_size,
                magic_number,       max_slippage,
                stale_seconds,      log_only,
                notify_phone,       notify_after_minutes,
                stop_loss_points,   take_profit_points,
                risk_percent,       daily_loss_limit,
                max_spread_points,  close_when_stale_minutes,
                only_its_instrument};
    }

#include "TAVRO_Executor.mq5.inc"
};

// The handlers must be the terminal's, not look-alikes.
static_assert(std::is_same_v<decltype(&TavroExecutor::OnInit), int (TavroExecutor::*)()>);
static_assert(std::is_same_v<decltype(&TavroExecutor::OnDeinit), void (TavroExecutor::*)(int)>);
static_assert(std::is_same_v<decltype(&TavroExecutor::OnTimer), void (TavroExecutor::*)()>);

} // namespace

#undef input

std::unique_ptr<mql5::Program> make_tavro_executor(mql5::Terminal &terminal,
                                                   const TavroInputs &inputs)
{
    return std::make_unique<TavroExecutor>(terminal, inputs);
}

TavroInputs tavro_executor_defaults(mql5::Terminal &terminal)
{
    return TavroExecutor(terminal).inputs();
}
