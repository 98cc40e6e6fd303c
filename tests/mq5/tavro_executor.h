// The expert advisor mq5/TAVRO_Executor.mq5, its whole source compiled as C++ against the
// simulated terminal.
#pragma once

#include "program.h"

#include <memory>

// Its inputs, with the defaults of its source (a test holds the two together).
struct TavroInputs
{
    int timer_seconds = 1;
    double lot_size = 0.01;
    long magic_number = 460146;
    int max_slippage = 10;
    int stale_seconds = 30;
    bool log_only = true;
    bool notify_phone = false;
    int notify_after_minutes = 5;
    int stop_loss_points = 0;
    int take_profit_points = 0;
    double risk_percent = 0.0;
    double daily_loss_limit = 0.0;
    int max_spread_points = 0;
    int close_when_stale_minutes = 0;
    bool only_its_instrument = true;
};

std::unique_ptr<mql5::Program> make_tavro_executor(mql5::Terminal &terminal,
                                                   const TavroInputs &inputs);

// The inputs as the source sets them.
TavroInputs tavro_executor_defaults(mql5::Terminal &terminal);
