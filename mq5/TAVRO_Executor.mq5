//+------------------------------------------------------------------+
//| TAVRO_Executor.mq5                                               |
//| Trades the chart's symbol on the word that TAVRO Capture writes  |
//| to tavro_signal.txt in the terminal's common files folder.       |
//+------------------------------------------------------------------+
// This file holds the inputs and the events; each concern has its own file beside it:
// TavroSignal.mqh the decisions, TavroState.mqh what the advisor knows and is doing,
// TavroWord.mqh the signal file, TavroBook.mqh the positions, TavroOrders.mqh the orders,
// TavroWork.mqh the work towards a word, TavroStops.mqh the stops held by the broker,
// TavroGuards.mqh the other protections of the account, TavroSessions.mqh the trade
// sessions, TavroHold.mqh the chart's hold on its symbol, TavroStatus.mqh the chart's
// status and TavroNotify.mqh the phone.
#property copyright   "TAVRO"
#property version     "1.49"
#property description "Reads BUY, SELL or HOLD from tavro_signal.txt in the common files folder, as written by TAVRO Capture, and keeps the chart's symbol at the word: long on BUY, short on SELL."
#property description "Log only is on at first: the advisor then writes to the Experts log what it would do and trades nothing. Its chart shows what it reads, holds and does."

#include "TavroSignal.mqh"

// The name and #property version, for the chart's status.
#define TAVRO_NAME_VERSION "TAVRO_Executor 1.49"

input int    timer_seconds = 1;      // Read the signal file every (seconds)
input double lot_size      = 0.01;   // Lot size of a new position
input long   magic_number  = 460146; // Magic number of this advisor's positions
input int    max_slippage  = 10;     // Maximum slippage (points)
input int    stale_seconds = 30;     // Ignore a signal file not rewritten for (seconds)
input bool   log_only      = true;   // Log only: write what would be done, trade nothing
input bool   notify_phone  = false;  // Phone notifications: trades, a word given up or not reached
input int    notify_after_minutes = 5; // Notify when a word is not reached within (minutes)
input int    stop_loss_points   = 0;    // Stop loss, points from the open price (0: none)
input int    take_profit_points = 0;    // Take profit, points from the open price (0: none)
input double risk_percent       = 0.0;  // Lot from risk: % of the balance lost at the stop loss (0: the lot size)
input double daily_loss_limit   = 0.0;  // Daily loss limit, account currency (0: none)
input int    max_spread_points  = 0;    // Open only at a spread of at most (points; 0: any)
input int    close_when_stale_minutes = 0; // Close the positions when the signal file is stale for (minutes; 0: never)
input bool   only_its_instrument = true; // Act only on a word about this chart's symbol

#include "TavroNotify.mqh"
#include "TavroState.mqh"
#include "TavroHold.mqh"
#include "TavroSessions.mqh"
#include "TavroBook.mqh"
#include "TavroWord.mqh"
#include "TavroOrders.mqh"
#include "TavroWork.mqh"
#include "TavroStops.mqh"
#include "TavroGuards.mqh"
#include "TavroStatus.mqh"

//+------------------------------------------------------------------+
int OnInit()
  {
   if(timer_seconds < 1 || stale_seconds < 1 || notify_after_minutes < 1 || max_slippage < 0 ||
      magic_number < 0)
     {
      Print("not started: the timer, stale age and notification delay must be above zero, the slippage and magic number not below");
      return(INIT_PARAMETERS_INCORRECT);
     }
   if(!MathIsValidNumber(lot_size) || lot_size <= 0.0)
     {
      Print("not started: the lot size must be a number above zero");
      return(INIT_PARAMETERS_INCORRECT);
     }
   if(stop_loss_points < 0 || take_profit_points < 0 || max_spread_points < 0 ||
      close_when_stale_minutes < 0 || !MathIsValidNumber(risk_percent) || risk_percent < 0.0 ||
      risk_percent > 100.0 || !MathIsValidNumber(daily_loss_limit) || daily_loss_limit < 0.0)
     {
      Print("not started: the stop loss, take profit, spread limit, stale minutes and daily loss limit must not be below 0, the risk must be 0 to 100 %");
      return(INIT_PARAMETERS_INCORRECT);
     }
   if(risk_percent > 0.0 && stop_loss_points == 0)
     {
      Print("not started: a lot from risk needs a stop loss: set stop_loss_points, or set risk_percent to 0 to trade the lot size");
      return(INIT_PARAMETERS_INCORRECT);
     }
   // Trades opened by hand carry magic number 0: with it the advisor would take them for its own.
   if(magic_number == 0)
     {
      Print("not started: magic number 0 is that of trades opened by hand; give this advisor a magic number of its own");
      return(INIT_PARAMETERS_INCORRECT);
     }
   if(!fit_lot())
      return(INIT_PARAMETERS_INCORRECT);
   hold.name = tavro_global_name("TAVRO chart " + _Symbol + " " + IntegerToString(magic_number));
   if(!take_hold())
     {
      Print("not started: another chart runs this advisor on ", _Symbol, " with magic number ",
            magic_number, "; remove it there, or give this one another magic number");
      return(INIT_FAILED);
     }
   account.reset();
   work.reset();
   chart.reset();
   signal_file.reset();
   guard.reset();
   tavro_notify_reset(notify_phone);
   signal_file.path = TerminalInfoString(TERMINAL_COMMONDATA_PATH) + "\\Files\\" + TAVRO_SIGNAL_FILE;
   ResetLastError();
   if(!EventSetTimer(timer_seconds))
     {
      Print("not started: the timer could not be set (error ", GetLastError(), ")");
      release_hold();
      return(INIT_FAILED);
     }
   string mode = "trades when allowed";
   if(log_only)
      mode = "log only: trades nothing";
   Print("started on ", _Symbol, ": reads ", signal_file.path, " every ", timer_seconds, " s; ", mode);
   if(know_account())
      read_signal();
   else
      Print("waiting for the account: the terminal is not connected to it yet; nothing is read or traded until it is");
   show_status();
   return(INIT_SUCCEEDED);
  }

//+------------------------------------------------------------------+
void OnDeinit(const int reason)
  {
   EventKillTimer();
   release_hold();
   Comment("");
   ChartRedraw();
  }

//+------------------------------------------------------------------+
void OnTimer()
  {
   if(!take_hold())
     {
      chart.taken_over = "another chart has taken over " + _Symbol + " with magic number " +
                         IntegerToString(magic_number);
      say_once("not trading: " + chart.taken_over + " while this one's timer was held up");
      show_status();
      return;
     }
   chart.taken_over = "";
   if(account.known || know_account())
     {
      read_signal();
      if(!log_only)
        {
         check_daily_loss();
         check_stale();
         watch_late_fills();
        }
      pursue();
      if(!log_only)
        {
         watch_positions();
         set_stops();
        }
      notify_if_stuck();
     }
   tavro_notify_flush();
   show_status();
  }

//+------------------------------------------------------------------+
// The timer does the work: ticks can stop for hours while a market is closed.
void OnTick()
  {
  }

//+------------------------------------------------------------------+
// The lot size rounded down to the symbol's step; false, saying why, where it cannot be
// traded and is to be: with a risk, the lot comes from the risk instead.
bool fit_lot()
  {
   sizing.reset();
   sizing.min = SymbolInfoDouble(_Symbol, SYMBOL_VOLUME_MIN);
   sizing.step = SymbolInfoDouble(_Symbol, SYMBOL_VOLUME_STEP);
   double volume_max = SymbolInfoDouble(_Symbol, SYMBOL_VOLUME_MAX);
   sizing.digits = tavro_volume_digits(sizing.step);
   sizing.max = volume_max;
   sizing.volume = tavro_fit_volume(lot_size, sizing.min, volume_max, sizing.step);
   sizing.limits = "minimum " + tavro_decimal(sizing.min) + ", step " + tavro_decimal(sizing.step) +
                ", maximum " + tavro_decimal(volume_max);
   if(sizing.volume > 0.0 || risk_percent > 0.0)
      return(true);
   Print("not started: a lot size of ", tavro_decimal(lot_size), " cannot be traded on ",
         _Symbol, " (", sizing.limits, "); set one within these limits");
   return(false);
  }

//+------------------------------------------------------------------+
// At a terminal start the account may not be connected yet: no login, and a margin mode
// that is not yet the account's. The kept word is named by the login and the margin mode
// decides how positions are read, so nothing is read or sent before both are known.
bool know_account()
  {
   long login = AccountInfoInteger(ACCOUNT_LOGIN);
   if(TerminalInfoInteger(TERMINAL_CONNECTED) == 0 || login == 0)
      return(false);
   ENUM_ACCOUNT_MARGIN_MODE margin_mode =
      (ENUM_ACCOUNT_MARGIN_MODE)AccountInfoInteger(ACCOUNT_MARGIN_MODE);
   account.netting = margin_mode != ACCOUNT_MARGIN_MODE_RETAIL_HEDGING;
   account.kind = "hedging";
   if(margin_mode == ACCOUNT_MARGIN_MODE_RETAIL_NETTING)
      account.kind = "netting";
   if(margin_mode == ACCOUNT_MARGIN_MODE_EXCHANGE)
      account.kind = "exchange";
   account.kept_name = tavro_global_name("TAVRO " + IntegerToString(login) + " " + _Symbol + " " +
                                         IntegerToString(magic_number));
   string kept = "";
   if(GlobalVariableCheck(account.kept_name))
      kept = tavro_word_of_code(GlobalVariableGet(account.kept_name));
   tavro_watch_reset(watch, kept);
   tavro_file_clock_reset(file_clock);
   account.known = true;
   note_found_positions();
   log_account(login, kept);
   return(true);
  }

//+------------------------------------------------------------------+
void log_account(long login, const string &kept)
  {
   if(account.netting)
      Print(account.kind, " account ", login, ": trades only while the ", _Symbol,
            " position is absent or carries magic number ", magic_number);
   else
      Print(account.kind, " account ", login, ": trades the ", _Symbol,
            " positions with magic number ", magic_number, " and leaves all others alone");
   string size = "orders of " + tavro_decimal(sizing.volume) + " lots";
   if(lot_size != sizing.volume)
      size = size + ", the lot size " + tavro_decimal(lot_size) + " rounded down to the step";
   if(risk_percent > 0.0)
      size = "orders of the lot that loses " + tavro_decimal(risk_percent) +
             "% of the balance at the stop loss";
   ENUM_ORDER_TYPE_FILLING filling = ORDER_FILLING_FOK;
   choose_filling(filling);
   Print(size, " (", sizing.limits, "), filling ", filling_name(filling));
   string protections = protections_text();
   if(protections != "")
      Print("protections: ", protections);
   if(kept != "")
     {
      Print("last word reached here: ", kept);
      chart.doing = "at the word " + kept;
     }
   else
      Print("no word kept here yet: a fresh word found now is taken without acting on it, and the next change is acted on");
  }
//+------------------------------------------------------------------+
