//+------------------------------------------------------------------+
//| TAVRO_Executor.mq5                                               |
//| Trades the chart's symbol on the word that TAVRO Capture writes  |
//| to tavro_signal.txt in the terminal's common files folder.       |
//+------------------------------------------------------------------+
// The decisions live in TavroSignal.mqh; this file reads the file, asks the terminal and
// sends the orders. Orders go out through OrderSend with a MqlTradeRequest of its own, so
// that every request and every answer is this file's and reaches its log.
#property copyright   "TAVRO"
#property version     "1.48"
#property description "Reads BUY, SELL or HOLD from tavro_signal.txt in the common files folder, as written by TAVRO Capture, and keeps the chart's symbol at the word: long on BUY, short on SELL."
#property description "Log only is on at first: the advisor then writes to the Experts log what it would do and trades nothing. Its chart shows what it reads, holds and does."

#include "TavroSignal.mqh"

// The name and #property version, for the chart's status.
#define TAVRO_NAME_VERSION "TAVRO_Executor 1.48"

input int    timer_seconds = 1;      // Read the signal file every (seconds)
input double lot_size      = 0.01;   // Lot size of a new position
input long   magic_number  = 460146; // Magic number of this advisor's positions
input int    max_slippage  = 10;     // Maximum slippage (points)
input int    stale_seconds = 30;     // Ignore a signal file not rewritten for (seconds)
input bool   log_only      = true;   // Log only: write what would be done, trade nothing
input bool   notify_phone  = false;  // Phone notifications: trades, a word given up or not reached
input int    notify_after_minutes = 5; // Notify when a word is not reached within (minutes)

#include "TavroNotify.mqh"

// An accepted order whose effect the positions do not show yet is waited for this long;
// then the positions are taken as they are.
#define TAVRO_SETTLE_SECONDS 10
// A request that got no answer may have been carried out all the same: nothing more is sent
// until the positions or the working orders show it, or until this many seconds pass.
#define TAVRO_UNANSWERED_SECONDS 30
// An order of this advisor that stays working (placed, or the rest of a fill in part under
// Return filling) is waited for this long, then cancelled.
#define TAVRO_WORKING_SECONDS 30
// A chart's hold on its symbol and magic number lasts this long beyond two timer
// intervals unless renewed, so that a holder that stopped without OnDeinit lets go.
#define TAVRO_HOLD_SECONDS 60
// Orders sent in one look at most; the rest waits for the next timer event.
#define TAVRO_ORDERS_PER_LOOK 8
// Filling modes the server refused in this run, as bits.
#define TAVRO_FOK_REFUSED 1
#define TAVRO_IOC_REFUSED 2
#define TAVRO_RETURN_REFUSED 4
// What follows a refusal: a new plan is a new line in the log even for the same code.
#define TAVRO_PLAN_BACKOFF 1
#define TAVRO_PLAN_SESSION 2
#define TAVRO_PLAN_ALLOWED 3
#define TAVRO_PLAN_QUOTE 4
// A market closed while its sessions list it open (a holiday, a late open, a halt) is
// tried again at its next quote, which comes when it opens, and at the latest after this
// long: at most four requests an hour while it stays closed.
#define TAVRO_CLOSED_RETRY_SECONDS 900

// This advisor's positions on the symbol, as one look at them found them.
struct Book
  {
   double            long_volume;
   double            short_volume;
   ulong             long_ticket;         // one of the longs, 0 for none
   double            long_ticket_volume;
   ulong             short_ticket;        // one of the shorts, 0 for none
   double            short_ticket_volume;
   ulong             foreign_ticket;      // netting: the symbol's position when it is not this advisor's
   long              foreign_magic;
   string            signature;           // tickets and volumes, to see whether an order shows yet
  };

TavroWatch     watch;
TavroFileClock file_clock;
string         signal_path = "";     // the file's full path, for the log
bool           account_known = false; // connected, with a login: nothing is read or sent before
string         account_kind = "";    // hedging, netting or exchange
bool           netting = false;      // one position per symbol
string         kept_name = "";       // the global variable that keeps the last word reached, "" for none
string         hold_name = "";       // the global variable held by the chart that trades here, "" for none
double         hold_until = 0.0;     // this chart's hold runs out then (GetTickCount64), 0 for none
double         volume = 0.0;         // the lot size fitted to the symbol
string         volume_limits = "";   // the symbol's minimum, step and maximum, for the log
double         volume_min = 0.0;
double         volume_step = 0.0;
int            volume_digits = 2;
int            refused_fillings = 0;

// The word being worked on, "" for none, and how the work stands.
string         target = "";
string         action = "";          // the order being tried, as the log names it
int            tries = 0;            // requests sent for that order
int            refusals = 0;         // passing refusals in a row
uint           last_refusal = 0;     // the code last written to the log for this word
int            last_plan = 0;        // and what was to follow it: TAVRO_PLAN_...
ulong          retry_at_ms = 0;      // no order before this (GetTickCount64)
datetime       session_opens = 0;    // no order before this (server time); 0 for none
datetime       quote_seen = 0;       // TAVRO_PLAN_QUOTE: the symbol's last quote at the refusal
ulong          quote_after_ms = 0;   // and no order on a new quote before this (GetTickCount64)
string         last_wait = "";       // the wait last written to the log, so that it is written once

// An accepted order that the positions may not show yet.
string         settle_book = "";     // the positions when it was sent
ulong          settle_until_ms = 0;  // 0 for none
int            settle_seconds = 0;   // how long it is waited for

// This advisor's order last seen working, and since when.
ulong          working_ticket = 0;   // 0 for none
ulong          working_since_ms = 0;

// For the chart's status and the phone.
string         doing = "";           // what it is doing, as the chart shows it
string         read_word = "";       // the word of the last reading, "" for none
datetime       read_modified = 0;    // the file's time at the last reading
int            read_error = 0;       // why the last reading could not open the file
string         taken_over = "";      // another chart has taken over the symbol and magic number
ulong          word_since_ms = 0;    // when the target was set (GetTickCount64)
bool           stuck_told = false;   // the phone was told that the target is not reached
string         shown = "";           // the chart's comment as last set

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
   // Trades opened by hand carry magic number 0: with it the advisor would take them for its own.
   if(magic_number == 0)
     {
      Print("not started: magic number 0 is that of trades opened by hand; give this advisor a magic number of its own");
      return(INIT_PARAMETERS_INCORRECT);
     }
   volume_min = SymbolInfoDouble(_Symbol, SYMBOL_VOLUME_MIN);
   volume_step = SymbolInfoDouble(_Symbol, SYMBOL_VOLUME_STEP);
   double volume_max = SymbolInfoDouble(_Symbol, SYMBOL_VOLUME_MAX);
   volume_digits = tavro_volume_digits(volume_step);
   volume = tavro_fit_volume(lot_size, volume_min, volume_max, volume_step);
   volume_limits = "minimum " + tavro_decimal(volume_min) + ", step " +
                   tavro_decimal(volume_step) + ", maximum " + tavro_decimal(volume_max);
   if(volume <= 0.0)
     {
      Print("not started: a lot size of ", tavro_decimal(lot_size), " cannot be traded on ",
            _Symbol, " (", volume_limits, "); set one within these limits");
      return(INIT_PARAMETERS_INCORRECT);
     }
   hold_name = tavro_global_name("TAVRO chart " + _Symbol + " " + IntegerToString(magic_number));
   if(!take_hold())
     {
      Print("not started: another chart runs this advisor on ", _Symbol, " with magic number ",
            magic_number, "; remove it there, or give this one another magic number");
      return(INIT_FAILED);
     }
   account_known = false;
   reset_work();
   doing = "";
   read_word = "";
   taken_over = "";
   shown = "";
   tavro_notify_reset(notify_phone);
   signal_path = TerminalInfoString(TERMINAL_COMMONDATA_PATH) + "\\Files\\" + TAVRO_SIGNAL_FILE;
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
   Print("started on ", _Symbol, ": reads ", signal_path, " every ", timer_seconds, " s; ", mode);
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
      taken_over = "another chart has taken over " + _Symbol + " with magic number " +
                   IntegerToString(magic_number);
      say_once("not trading: " + taken_over + " while this one's timer was held up");
      show_status();
      return;
     }
   taken_over = "";
   if(account_known || know_account())
     {
      read_signal();
      pursue();
      notify_if_stuck();
     }
   tavro_notify_flush();
   show_status();
  }

//+------------------------------------------------------------------+
// What the trader sees in the chart's top-left corner, set when it changes.
void show_status()
  {
   string text = status_text();
   if(text == shown)
      return;
   Comment(text);
   ChartRedraw();
   shown = text;
  }

//+------------------------------------------------------------------+
// Who runs here, what it read, what it holds, what it does, and why it cannot trade.
string status_text()
  {
   string text = TAVRO_NAME_VERSION;
   text = text + " on " + _Symbol + ", magic " + IntegerToString(magic_number) + ", lot " +
          tavro_decimal(volume);
   if(log_only)
      text = text + "\nLOG ONLY: trades nothing until the input \"Log only\" is set to false";
   if(!account_known)
      return(text + "\nwaiting for the account: the terminal is not connected to it yet");
   text = text + "\n" + reading_status();
   Book book;
   read_book(book);
   text = text + "\n" + holding_status(book);
   string line = doing;
   ulong now = GetTickCount64();
   if(target != "" && retry_at_ms > now && last_plan == TAVRO_PLAN_BACKOFF && line != "")
      line = line + ", next try at " +
             TimeToString(TimeLocal() + (long)((retry_at_ms - now + 999) / 1000), TIME_SECONDS);
   if(line != "")
      text = text + "\n" + line;
   string cannot = taken_over;
   if(cannot == "")
      cannot = trading_refusal();
   if(cannot == "" && book.foreign_ticket != 0)
      cannot = foreign_position(book);
   if(cannot != "")
      text = text + "\ncannot trade: " + cannot;
   if(notifier.problem != "")
      text = text + "\n" + notifier.problem;
   return(text);
  }

//+------------------------------------------------------------------+
string reading_status()
  {
   if(watch.last_reading < 0)
      return("signal file not read yet");
   if(watch.last_reading == TAVRO_NO_FILE)
      return("signal file missing: " + signal_path + " (error " + IntegerToString(read_error) + ")");
   if(watch.last_reading == TAVRO_NOT_A_WORD)
      return("signal file unreadable: its first line is not BUY, SELL or HOLD");
   long age = 0;
   if(file_clock.change_seen)
      age = (long)((GetTickCount64() - file_clock.changed_at_ms) / 1000);
   else
      age = TimeLocal() - read_modified;
   if(watch.last_reading == TAVRO_STALE)
      return("signal file stale: written " + tavro_age_text(age) + " ago; its word is ignored");
   return("word " + read_word + ", file written " + tavro_age_text(age) + " ago");
  }

//+------------------------------------------------------------------+
string holding_status(const Book &book)
  {
   if(book.long_volume > 0.0 && book.short_volume > 0.0)
      return("holds long " + tavro_decimal(book.long_volume) + " and short " +
             tavro_decimal(book.short_volume));
   if(book.long_volume > 0.0)
      return("holds long " + tavro_decimal(book.long_volume));
   if(book.short_volume > 0.0)
      return("holds short " + tavro_decimal(book.short_volume));
   return("flat: holds nothing");
  }

//+------------------------------------------------------------------+
// An order done, in part or whole, on the phone: what was opened or closed, and at what price.
void notify_trade(const MqlTradeRequest &request, const MqlTradeResult &result, uint code)
  {
   if(code != TRADE_RETCODE_DONE && code != TRADE_RETCODE_DONE_PARTIAL)
      return;
   bool buy = request.type == ORDER_TYPE_BUY;
   string what = "opened long ";
   if(!buy)
      what = "opened short ";
   if(request.position != 0)
     {
      what = "closed short ";
      if(!buy)
         what = "closed long ";
     }
   string price = "at the market";
   if(result.price > 0.0)
      price = "at " + DoubleToString(result.price, (int)SymbolInfoInteger(_Symbol, SYMBOL_DIGITS));
   tavro_notify("TAVRO " + _Symbol + ": " + what + tavro_decimal(result.volume) + " " + price +
                " (" + target + ")", TAVRO_NOTE_TRADE);
  }

//+------------------------------------------------------------------+
// Once per word: a word not reached within notify_after_minutes.
void notify_if_stuck()
  {
   if(target == "" || stuck_told || log_only ||
      GetTickCount64() < word_since_ms + (ulong)notify_after_minutes * 60000)
      return;
   stuck_told = true;
   tavro_notify("TAVRO " + _Symbol + ": " + target + " not reached after " +
                IntegerToString(notify_after_minutes) + " min: " + doing, TAVRO_NOTE_STUCK);
  }

//+------------------------------------------------------------------+
// The timer does the work: ticks can stop for hours while a market is closed.
void OnTick()
  {
  }

//+------------------------------------------------------------------+
// One chart at a time trades a symbol with one magic number: two would share the kept word
// and the positions, and their sends would double the position. The chart that trades
// holds the terminal global variable hold_name, whose value is the GetTickCount64 time its
// hold runs out, renewed at each timer event and set to 0 at OnDeinit. The variable is
// temporary, so a terminal that stops ends every hold, and a holder that stopped without
// OnDeinit lets go once its hold runs out. True when this chart holds it.
bool take_hold()
  {
   if(hold_name == "")
      return(true);
   ulong now = GetTickCount64();
   ResetLastError();
   if(!GlobalVariableCheck(hold_name) && !GlobalVariableTemp(hold_name))
     {
      Print("a second chart of ", _Symbol, " with this magic number cannot be refused: the terminal global variable ",
            hold_name, " could not be made (error ", GetLastError(), ")");
      hold_name = "";
      return(true);
     }
   double until = GlobalVariableGet(hold_name);
   if(until > (double)now && until != hold_until)
      return(false);
   double mine = (double)(now + (ulong)(2 * timer_seconds + TAVRO_HOLD_SECONDS) * 1000);
   if(!GlobalVariableSetOnCondition(hold_name, mine, until))
      return(false);
   hold_until = mine;
   return(true);
  }

//+------------------------------------------------------------------+
void release_hold()
  {
   if(hold_name != "" && hold_until != 0.0 &&
      !GlobalVariableSetOnCondition(hold_name, 0.0, hold_until))
      Print("the hold on ", _Symbol, " with magic number ", magic_number, " had passed to another chart");
   hold_until = 0.0;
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
   netting = margin_mode != ACCOUNT_MARGIN_MODE_RETAIL_HEDGING;
   account_kind = "hedging";
   if(margin_mode == ACCOUNT_MARGIN_MODE_RETAIL_NETTING)
      account_kind = "netting";
   if(margin_mode == ACCOUNT_MARGIN_MODE_EXCHANGE)
      account_kind = "exchange";
   kept_name = tavro_global_name("TAVRO " + IntegerToString(login) + " " + _Symbol + " " +
                                 IntegerToString(magic_number));
   string kept = "";
   if(GlobalVariableCheck(kept_name))
      kept = tavro_word_of_code(GlobalVariableGet(kept_name));
   tavro_watch_reset(watch, kept);
   tavro_file_clock_reset(file_clock);
   account_known = true;
   log_account(login, kept);
   return(true);
  }

//+------------------------------------------------------------------+
void log_account(long login, const string &kept)
  {
   if(netting)
      Print(account_kind, " account ", login, ": trades only while the ", _Symbol,
            " position is absent or carries magic number ", magic_number);
   else
      Print(account_kind, " account ", login, ": trades the ", _Symbol,
            " positions with magic number ", magic_number, " and leaves all others alone");
   string size = "orders of " + tavro_decimal(volume) + " lots";
   if(lot_size != volume)
      size = size + ", the lot size " + tavro_decimal(lot_size) + " rounded down to the step";
   ENUM_ORDER_TYPE_FILLING filling = ORDER_FILLING_FOK;
   choose_filling(filling);
   Print(size, " (", volume_limits, "), filling ", filling_name(filling));
   if(kept != "")
     {
      Print("last word reached here: ", kept);
      doing = "at the word " + kept;
     }
   else
      Print("no word kept here yet: a fresh word found now is taken without acting on it, and the next change is acted on");
  }

//+------------------------------------------------------------------+
void read_signal()
  {
   string text = "";
   datetime modified = 0;
   int error = 0;
   bool readable = read_signal_file(text, modified, error);
   bool fresh = false;
   string word = "";
   if(readable)
     {
      tavro_note_modified(file_clock, modified, GetTickCount64());
      fresh = tavro_is_fresh(file_clock, TimeLocal(), GetTickCount64(), stale_seconds);
      word = tavro_signal_word(text);
     }
   read_word = word;
   read_modified = modified;
   read_error = error;
   string before = watch.word;
   TavroReading reading = tavro_observe(watch, readable, word, fresh);
   if(!tavro_worth_logging(watch, reading))
      return;
   switch(reading)
     {
      case TAVRO_FIRST_WORD:
         Print(word, " found at the first start here: taken, not acted on; the next change of word is acted on");
         keep_word(word);
         doing = word + " found at the first start: taken, not acted on; the next change is acted on";
         break;
      case TAVRO_NO_FILE:
         Print("waiting: cannot open ", signal_path, " (error ", error, ")");
         break;
      case TAVRO_NOT_A_WORD:
         Print("ignored: the first line of ", TAVRO_SIGNAL_FILE, " is not BUY, SELL or HOLD");
         break;
      case TAVRO_STALE:
         if(file_clock.change_seen)
            Print("ignored: ", TAVRO_SIGNAL_FILE, " has not been rewritten for more than ",
                  stale_seconds, " s");
         else
            Print("ignored: ", TAVRO_SIGNAL_FILE, " was last written at ",
                  TimeToString(modified, TIME_DATE | TIME_SECONDS), ", more than ", stale_seconds,
                  " s from this computer's clock (", TimeToString(TimeLocal(), TIME_DATE | TIME_SECONDS),
                  "); waiting for it to be rewritten");
         // A word not reached while its file was fresh is not carried out later (at the
         // next session, after the client stopped): the file no longer vouches for it.
         if(target != "")
           {
            Print(target, ": dropped before it was reached: ", TAVRO_SIGNAL_FILE,
                  " went stale; the word is taken up again when the file is rewritten");
            doing = target + " dropped before it was reached: the file went stale";
            tavro_watch_forget(watch);
            reset_work();
           }
         break;
      case TAVRO_ACT:
         start_word(word, before);
         break;
      default:
         break;
     }
  }

//+------------------------------------------------------------------+
// Opened for shared reading and writing and held only for this read, so that TAVRO
// Capture's writes are never refused because of the advisor.
bool read_signal_file(string &text, datetime &modified, int &error)
  {
   ResetLastError();
   int handle = FileOpen(TAVRO_SIGNAL_FILE,
                         FILE_READ | FILE_BIN | FILE_COMMON | FILE_SHARE_READ | FILE_SHARE_WRITE);
   if(handle == INVALID_HANDLE)
     {
      error = GetLastError();
      return(false);
     }
   modified = (datetime)FileGetInteger(handle, FILE_MODIFY_DATE);
   ulong size = FileSize(handle);
   int count = TAVRO_MAX_FILE_BYTES;
   if(size < (ulong)TAVRO_MAX_FILE_BYTES)
      count = (int)size;
   uchar bytes[TAVRO_MAX_FILE_BYTES];
   uint done = 0;
   if(count > 0)
      done = FileReadArray(handle, bytes, 0, count);
   FileClose(handle);
   text = "";
   if(done > 0)
      text = CharArrayToString(bytes, 0, (int)done, CP_ACP);
   return(true);
  }

//+------------------------------------------------------------------+
// A newer word replaces the one being worked on.
void start_word(const string &word, const string &before)
  {
   if(before == "")
      Print(word, ": new word");
   else
      Print(word, ": new word, was ", before);
   reset_work();
   target = word;
   doing = "working on " + word;
   word_since_ms = GetTickCount64();
   stuck_told = false;
  }

//+------------------------------------------------------------------+
// A change of chart symbol or timeframe runs OnDeinit and OnInit without reloading the
// advisor, and its global variables keep their values; so OnInit starts the work afresh
// here. An accepted order that the positions may not show yet is still waited for.
void reset_work()
  {
   target = "";
   action = "";
   tries = 0;
   refusals = 0;
   last_refusal = 0;
   last_plan = 0;
   retry_at_ms = 0;
   session_opens = 0;
   quote_seen = 0;
   quote_after_ms = 0;
   last_wait = "";
   refused_fillings = 0;
  }

//+------------------------------------------------------------------+
void keep_word(const string &word)
  {
   if(kept_name == "")
      return;
   ResetLastError();
   if(GlobalVariableSet(kept_name, tavro_word_code(word)) == 0)
      Print("could not keep ", word, " in the terminal's global variable ", kept_name,
            " (error ", GetLastError(), ")");
   GlobalVariablesFlush();
  }

//+------------------------------------------------------------------+
string trading_refusal()
  {
   if(!TerminalInfoInteger(TERMINAL_TRADE_ALLOWED))
      return("Algo Trading is switched off in the terminal");
   if(!MQLInfoInteger(MQL_TRADE_ALLOWED))
      return("this advisor may not trade: tick Allow Algo Trading in its properties");
   if(!AccountInfoInteger(ACCOUNT_TRADE_ALLOWED))
      return("the account does not allow trading");
   if(!AccountInfoInteger(ACCOUNT_TRADE_EXPERT))
      return("the account does not allow automated trading");
   return("");
  }

//+------------------------------------------------------------------+
// One line for a lasting wait, not one per timer event.
void say_once(string line)
  {
   if(line == last_wait)
      return;
   Print(line);
   last_wait = line;
  }

//+------------------------------------------------------------------+
// Works towards the target until the positions show it.
void pursue()
  {
   if(target == "")
      return;
   if(log_only)
     {
      describe();
      doing = "log only: what it would do on " + target + " is in the Experts log";
      target = "";
      return;
     }
   if(target == TAVRO_HOLD)
     {
      Print(target, ": nothing to do");
      keep_word(target);
      doing = "at the word HOLD: nothing to do";
      target = "";
      return;
     }
   if(GetTickCount64() < retry_at_ms && !quote_came())
      return;
   if(session_opens != 0 && TimeTradeServer() < session_opens)
      return;
   session_opens = 0;
   string refusal = trading_refusal();
   if(refusal != "")
     {
      say_once(target + ": waiting: " + refusal);
      doing = "waiting on " + target + " until trading is allowed";
      return;
     }
   for(int sent = 0; sent < TAVRO_ORDERS_PER_LOOK; sent++)
     {
      if(order_working())
         return;
      Book book;
      read_book(book);
      if(book.foreign_ticket != 0)
        {
         say_once(target + ": not trading: " + foreign_position(book) + "; waiting until it is closed");
         doing = "waiting on " + target + " until the position that is not its own is closed";
         return;
        }
      if(settling(book))
         return;
      TavroStep step = tavro_next_step(target, book.long_volume, book.short_volume, volume,
                                       volume_min, volume_step);
      if(step == TAVRO_REACHED)
        {
         Print(target, ": reached: ", holding(target, book), " on ", _Symbol);
         keep_word(target);
         doing = "at the word " + target;
         target = "";
         return;
        }
      if(!send_step(step, book))
         return;
     }
  }

//+------------------------------------------------------------------+
void read_book(Book &book)
  {
   book.long_volume = 0.0;
   book.short_volume = 0.0;
   book.long_ticket = 0;
   book.long_ticket_volume = 0.0;
   book.short_ticket = 0;
   book.short_ticket_volume = 0.0;
   book.foreign_ticket = 0;
   book.foreign_magic = 0;
   book.signature = "";
   for(int i = PositionsTotal() - 1; i >= 0; i--)
     {
      ulong ticket = PositionGetTicket(i);
      if(ticket == 0)
         continue;
      string symbol = PositionGetString(POSITION_SYMBOL);
      long magic = PositionGetInteger(POSITION_MAGIC);
      if(!tavro_is_ours(symbol, magic, _Symbol, magic_number))
        {
         if(netting && symbol == _Symbol)
           {
            book.foreign_ticket = ticket;
            book.foreign_magic = magic;
           }
         continue;
        }
      double held = PositionGetDouble(POSITION_VOLUME);
      book.signature += IntegerToString((long)ticket) + ":" + DoubleToString(held, volume_digits) + " ";
      if(PositionGetInteger(POSITION_TYPE) == POSITION_TYPE_BUY)
        {
         book.long_volume += held;
         book.long_ticket = ticket;
         book.long_ticket_volume = held;
        }
      else
        {
         book.short_volume += held;
         book.short_ticket = ticket;
         book.short_ticket_volume = held;
        }
     }
  }

//+------------------------------------------------------------------+
string foreign_position(const Book &book)
  {
   return("the " + _Symbol + " position #" + IntegerToString((long)book.foreign_ticket) +
          " on this " + account_kind + " account carries magic number " +
          IntegerToString(book.foreign_magic) + ", not " + IntegerToString(magic_number));
  }

//+------------------------------------------------------------------+
string holding(const string &word, const Book &book)
  {
   if(word == TAVRO_BUY)
      return("long " + tavro_decimal(book.long_volume) + " lots");
   return("short " + tavro_decimal(book.short_volume) + " lots");
  }

//+------------------------------------------------------------------+
// This advisor's order on the symbol that the server has accepted and not yet filled.
ulong working_order()
  {
   for(int i = OrdersTotal() - 1; i >= 0; i--)
     {
      ulong ticket = OrderGetTicket(i);
      if(ticket != 0 && OrderGetString(ORDER_SYMBOL) == _Symbol &&
         OrderGetInteger(ORDER_MAGIC) == magic_number)
         return(ticket);
     }
   return(0);
  }

//+------------------------------------------------------------------+
// A working order of this advisor on the symbol (placed, or the rest of a fill in part
// under Return filling, which the server goes on filling) counts as what it will become:
// nothing is sent while one works, so that the positions and the working orders never
// hold more than the lot. One still working after TAVRO_WORKING_SECONDS is cancelled.
// True while one works.
bool order_working()
  {
   ulong ticket = working_order();
   if(ticket == 0)
     {
      working_ticket = 0;
      return(false);
     }
   ulong now = GetTickCount64();
   if(ticket != working_ticket)
     {
      working_ticket = ticket;
      working_since_ms = now;
     }
   string order = "order #" + IntegerToString((long)ticket);
   doing = "waiting on " + target + ": " + order + " is working";
   if(now < working_since_ms + TAVRO_WORKING_SECONDS * 1000)
      say_once(target + ": waiting for " + order + " to be filled");
   else
      cancel_order(ticket, order);
   return(true);
  }

//+------------------------------------------------------------------+
void cancel_order(ulong ticket, const string &order)
  {
   MqlTradeRequest request;
   ZeroMemory(request);
   request.action = TRADE_ACTION_REMOVE;
   request.order = ticket;
   MqlTradeResult result;
   ZeroMemory(result);
   ResetLastError();
   int error = 0;
   if(!OrderSend(request, result))
      error = GetLastError();
   last_wait = "";
   string said = target + ": " + order + " still working after " +
                 IntegerToString(TAVRO_WORKING_SECONDS) + " s: cancel: " +
                 tavro_retcode_text(result.retcode);
   if(result.retcode == TRADE_RETCODE_DONE || result.retcode == TRADE_RETCODE_PLACED)
     {
      Print(said);
      refusals = 0;
      last_refusal = 0;
      // The server may take a while to remove it: no second cancel before another wait.
      working_since_ms = GetTickCount64();
      last_wait = target + ": waiting for " + order + " to be filled";
      doing = "waiting on " + target + ": " + order + " cancelled, waiting for it to go";
      return;
     }
   refusals++;
   int wait = tavro_backoff_seconds(refusals);
   retry_at_ms = GetTickCount64() + (ulong)wait * 1000;
   if(result.retcode != last_refusal)
      Print(said, " (error ", error, "); the positions are read again, and it is cancelled again if still working, in ",
            wait, " s, then at growing intervals up to a minute");
   last_refusal = result.retcode;
  }

//+------------------------------------------------------------------+
void expect_change(const Book &book, int seconds)
  {
   settle_book = book.signature;
   settle_seconds = seconds;
   settle_until_ms = GetTickCount64() + (ulong)seconds * 1000;
  }

//+------------------------------------------------------------------+
// After an accepted order, or one that got no answer, the positions may show it only later;
// until they do, or until the wait that expect_change set passes, no further order is sent.
bool settling(const Book &book)
  {
   if(settle_until_ms == 0)
      return(false);
   if(book.signature == settle_book && GetTickCount64() < settle_until_ms)
      return(true);
   if(book.signature == settle_book)
      Print(target, ": the positions still do not show the last order after ",
            settle_seconds, " s; taking them as they are");
   settle_until_ms = 0;
   return(false);
  }

//+------------------------------------------------------------------+
// Filling modes the symbol lists for market orders, less those the server refused in this
// run: Fill or Kill, then Immediate or Cancel, then Return on exchange execution. Where
// the symbol lists none, Fill or Kill, the one of request and instant execution.
bool choose_filling(ENUM_ORDER_TYPE_FILLING &filling)
  {
   long allowed = SymbolInfoInteger(_Symbol, SYMBOL_FILLING_MODE);
   bool exchange = SymbolInfoInteger(_Symbol, SYMBOL_TRADE_EXEMODE) == SYMBOL_TRADE_EXECUTION_EXCHANGE;
   if(allowed == 0 && !exchange)
      allowed = SYMBOL_FILLING_FOK;
   if((allowed & SYMBOL_FILLING_FOK) != 0 && (refused_fillings & TAVRO_FOK_REFUSED) == 0)
     {
      filling = ORDER_FILLING_FOK;
      return(true);
     }
   if((allowed & SYMBOL_FILLING_IOC) != 0 && (refused_fillings & TAVRO_IOC_REFUSED) == 0)
     {
      filling = ORDER_FILLING_IOC;
      return(true);
     }
   if(exchange && (refused_fillings & TAVRO_RETURN_REFUSED) == 0)
     {
      filling = ORDER_FILLING_RETURN;
      return(true);
     }
   return(false);
  }

//+------------------------------------------------------------------+
string filling_name(ENUM_ORDER_TYPE_FILLING filling)
  {
   if(filling == ORDER_FILLING_FOK)
      return("FOK");
   if(filling == ORDER_FILLING_IOC)
      return("IOC");
   return("Return");
  }

//+------------------------------------------------------------------+
void refuse_filling(ENUM_ORDER_TYPE_FILLING filling)
  {
   if(filling == ORDER_FILLING_FOK)
      refused_fillings |= TAVRO_FOK_REFUSED;
   if(filling == ORDER_FILLING_IOC)
      refused_fillings |= TAVRO_IOC_REFUSED;
   if(filling == ORDER_FILLING_RETURN)
      refused_fillings |= TAVRO_RETURN_REFUSED;
  }

//+------------------------------------------------------------------+
// A market order on the symbol: a close of `position` when not 0, else an open.
void build_request(MqlTradeRequest &request, bool buy, double lots, ulong position)
  {
   ZeroMemory(request);
   request.action = TRADE_ACTION_DEAL;
   request.symbol = _Symbol;
   request.magic = (ulong)magic_number;
   request.volume = lots;
   request.deviation = (ulong)max_slippage;
   request.position = position;
   request.comment = "TAVRO";
   if(buy)
     {
      request.type = ORDER_TYPE_BUY;
      request.price = SymbolInfoDouble(_Symbol, SYMBOL_ASK);
     }
   else
     {
      request.type = ORDER_TYPE_SELL;
      request.price = SymbolInfoDouble(_Symbol, SYMBOL_BID);
     }
  }

//+------------------------------------------------------------------+
// The order as the log names it: "close long #123 of 0.01 lots", "open a short of 0.01 lots".
string order_text(const MqlTradeRequest &request)
  {
   string lots = tavro_decimal(request.volume) + " lots";
   if(request.position != 0)
     {
      string side = "short";
      if(request.type == ORDER_TYPE_SELL)
         side = "long";
      return("close " + side + " #" + IntegerToString((long)request.position) + " of " + lots);
     }
   if(request.type == ORDER_TYPE_BUY)
      return("open a long of " + lots);
   return("open a short of " + lots);
  }

//+------------------------------------------------------------------+
// Sends one order towards the target; true when the positions are to be read again at
// once, false to wait for the next timer event.
bool send_step(TavroStep step, const Book &book)
  {
   MqlTradeRequest request;
   if(step == TAVRO_CLOSE_LONG)
      build_request(request, false, book.long_ticket_volume, book.long_ticket);
   if(step == TAVRO_CLOSE_SHORT)
      build_request(request, true, book.short_ticket_volume, book.short_ticket);
   if(step == TAVRO_REDUCE_LONG)
      build_request(request, false,
                    tavro_volume_to_close(tavro_volume_beyond(volume, book.long_volume, volume_step),
                                          book.long_ticket_volume, volume_min, volume_step),
                    book.long_ticket);
   if(step == TAVRO_REDUCE_SHORT)
      build_request(request, true,
                    tavro_volume_to_close(tavro_volume_beyond(volume, book.short_volume, volume_step),
                                          book.short_ticket_volume, volume_min, volume_step),
                    book.short_ticket);
   if(step == TAVRO_OPEN_LONG)
      build_request(request, true,
                    tavro_volume_to_open(volume, book.long_volume, volume_min, volume_step), 0);
   if(step == TAVRO_OPEN_SHORT)
      build_request(request, false,
                    tavro_volume_to_open(volume, book.short_volume, volume_min, volume_step), 0);
   string text = order_text(request);
   if(text != action)
     {
      action = text;
      tries = 0;
     }
   MqlTradeResult result;
   int error = 0;
   uint code = send(request, result, error);
   last_wait = "";
   string tried = "";
   if(tries > 1)
      tried = " (try " + IntegerToString(tries) + ")";
   TavroAnswer kind = tavro_answer_kind(code);
   if(kind == TAVRO_ACCEPTED)
     {
      string detail = "";
      if(code == TRADE_RETCODE_PLACED)
         detail = ", order #" + IntegerToString((long)result.order);
      if(code == TRADE_RETCODE_DONE_PARTIAL)
         detail = ", " + tavro_decimal(result.volume) + " lots filled";
      Print(target, ": ", action, ": ", tavro_retcode_text(code), detail, tried);
      notify_trade(request, result, code);
      doing = "working on " + target + ": " + action + ": " + tavro_retcode_text(code);
      action = "";
      tries = 0;
      refusals = 0;
      last_refusal = 0;
      expect_change(book, TAVRO_SETTLE_SECONDS);
      return(true);
     }
   string said = target + ": " + action + ": " + tavro_retcode_text(code) + " (error " +
                 IntegerToString(error) + ")";
   if(code == 0)
     {
      refusals++;
      if(code != last_refusal || refusals == 1)
         Print(said, tried, "; it may have been carried out: nothing is sent until the positions show it or ",
               TAVRO_UNANSWERED_SECONDS, " s pass");
      doing = "waiting on " + target + ": no answer to " + action + "; up to " +
              IntegerToString(TAVRO_UNANSWERED_SECONDS) + " s to see whether it was carried out";
      last_refusal = code;
      last_plan = 0;
      expect_change(book, TAVRO_UNANSWERED_SECONDS);
      return(false);
     }
   if(kind == TAVRO_LASTING)
     {
      Print(said, tried, "; given up until the word changes: ", tavro_advice(code));
      doing = "stopped for good on " + target + ": " + tavro_retcode_text(code) + "; " +
              tavro_advice(code) + "; a new word starts again";
      tavro_notify("TAVRO " + _Symbol + ": " + target + " given up: " + tavro_retcode_text(code) +
                   "; " + tavro_advice(code), TAVRO_NOTE_STUCK);
      target = "";
      return(false);
     }
   refusals++;
   int wait = tavro_backoff_seconds(refusals);
   retry_at_ms = GetTickCount64() + (ulong)wait * 1000;
   int plan = TAVRO_PLAN_BACKOFF;
   string next = "trying again in " + IntegerToString(wait) +
                 " s, then at growing intervals up to a minute";
   if(kind == TAVRO_NOT_ALLOWED)
     {
      plan = TAVRO_PLAN_ALLOWED;
      next = "trying again once trading is allowed";
     }
   // The weekly session table cannot show a holiday, a late open or a halt: a market
   // closed while the table lists it open is tried again with the back-off; the table
   // only says when trying is no use.
   if(kind == TAVRO_MARKET_CLOSED)
     {
      datetime now = TimeTradeServer();
      if(in_session(now))
        {
         plan = TAVRO_PLAN_QUOTE;
         quote_seen = (datetime)SymbolInfoInteger(_Symbol, SYMBOL_TIME);
         quote_after_ms = retry_at_ms;
         retry_at_ms = GetTickCount64() + TAVRO_CLOSED_RETRY_SECONDS * 1000;
         next = "its sessions list it open now, so trying again at its next quote, at the latest in " +
                IntegerToString(TAVRO_CLOSED_RETRY_SECONDS / 60) + " min";
        }
      else
        {
         session_opens = next_session_start(now);
         if(session_opens != 0)
           {
            plan = TAVRO_PLAN_SESSION;
            next = "trying again when the session opens, " + TimeToString(session_opens) +
                   " server time";
           }
        }
     }
   if(code != last_refusal || plan != last_plan)
      Print(said, "; ", next);
   doing = "waiting on " + target + ": " + tavro_retcode_text(code) + " (try " +
           IntegerToString(tries) + ")";
   if(plan != TAVRO_PLAN_BACKOFF)
      doing = doing + "; " + next;
   last_refusal = code;
   last_plan = plan;
   return(false);
  }

//+------------------------------------------------------------------+
// Sends with the first filling mode left; on "invalid filling" once more with the next.
uint send(MqlTradeRequest &request, MqlTradeResult &result, int &error)
  {
   for(int attempt = 0; attempt < 2; attempt++)
     {
      ENUM_ORDER_TYPE_FILLING filling = ORDER_FILLING_FOK;
      if(!choose_filling(filling))
         break;
      request.type_filling = filling;
      ZeroMemory(result);
      ResetLastError();
      tries++;
      // The answer is in result.retcode; OrderSend's own value only says whether the
      // request was accepted for processing, and GetLastError says more when it was not.
      bool accepted = OrderSend(request, result);
      error = 0;
      if(!accepted)
         error = GetLastError();
      if(result.retcode != TRADE_RETCODE_INVALID_FILL)
         return(result.retcode);
      refuse_filling(filling);
      ENUM_ORDER_TYPE_FILLING next = ORDER_FILLING_FOK;
      if(attempt == 0 && choose_filling(next))
         Print(target, ": ", action, ": ", filling_name(filling), " refused: ",
               tavro_retcode_text(TRADE_RETCODE_INVALID_FILL), " (error ", error, "); trying ",
               filling_name(next));
     }
   refused_fillings = 0;
   return(TRADE_RETCODE_INVALID_FILL);
  }

//+------------------------------------------------------------------+
ENUM_DAY_OF_WEEK day_of_week(int day)
  {
   switch(day)
     {
      case 0: return(SUNDAY);
      case 1: return(MONDAY);
      case 2: return(TUESDAY);
      case 3: return(WEDNESDAY);
      case 4: return(THURSDAY);
      case 5: return(FRIDAY);
      default: return(SATURDAY);
     }
   return(SATURDAY);
  }

//+------------------------------------------------------------------+
// A market found closed while its sessions list it open: a quote since says it has opened.
bool quote_came()
  {
   return(last_plan == TAVRO_PLAN_QUOTE && GetTickCount64() >= quote_after_ms &&
          (datetime)SymbolInfoInteger(_Symbol, SYMBOL_TIME) != quote_seen);
  }

//+------------------------------------------------------------------+
// Whether the symbol's trade sessions list `now` (server time) as open.
bool in_session(datetime now)
  {
   MqlDateTime today;
   TimeToStruct(now, today);
   long seconds = today.hour * 3600 + today.min * 60 + today.sec;
   datetime from = 0;
   datetime to = 0;
   for(uint i = 0; SymbolInfoSessionTrade(_Symbol, day_of_week(today.day_of_week), i, from, to); i++)
      if(seconds >= (long)from && seconds < (long)to)
         return(true);
   return(false);
  }

//+------------------------------------------------------------------+
// The start of the symbol's next trade session after `now` (server time), 0 when it lists
// none in the coming week. Session times count seconds from their day's midnight.
datetime next_session_start(datetime now)
  {
   MqlDateTime today;
   TimeToStruct(now, today);
   datetime midnight = now - (today.hour * 3600 + today.min * 60 + today.sec);
   for(int d = 0; d <= 7; d++)
     {
      datetime best = 0;
      datetime from = 0;
      datetime to = 0;
      for(uint i = 0; SymbolInfoSessionTrade(_Symbol, day_of_week((today.day_of_week + d) % 7), i, from, to); i++)
        {
         datetime start = midnight + d * 86400 + (long)from;
         if(start > now && (best == 0 || start < best))
            best = start;
        }
      if(best != 0)
         return(best);
     }
   return(0);
  }

//+------------------------------------------------------------------+
// Log only: what would be sent, and what would stop it, once per change of word.
void describe()
  {
   string head = target + " (log only): ";
   if(target == TAVRO_HOLD)
     {
      Print(head, "nothing to do");
      return;
     }
   string refusal = trading_refusal();
   if(refusal != "")
      Print(head, "would wait: ", refusal);
   Book book;
   read_book(book);
   if(book.foreign_ticket != 0)
     {
      Print(head, "would not trade: ", foreign_position(book));
      return;
     }
   bool buy = target == TAVRO_BUY;
   double held = book.short_volume;
   if(buy)
      held = book.long_volume;
   bool any = false;
   for(int i = PositionsTotal() - 1; i >= 0; i--)
     {
      ulong ticket = PositionGetTicket(i);
      if(ticket == 0 || !tavro_is_ours(PositionGetString(POSITION_SYMBOL),
                                       PositionGetInteger(POSITION_MAGIC), _Symbol, magic_number))
         continue;
      bool is_long = PositionGetInteger(POSITION_TYPE) == POSITION_TYPE_BUY;
      if(is_long == buy)
         continue;
      MqlTradeRequest closing;
      build_request(closing, buy, PositionGetDouble(POSITION_VOLUME), ticket);
      describe_order(head, closing);
      any = true;
     }
   double beyond = tavro_volume_beyond(volume, held, volume_step);
   if(beyond > 0.0)
     {
      ulong ticket = book.short_ticket;
      double lots = book.short_ticket_volume;
      if(buy)
        {
         ticket = book.long_ticket;
         lots = book.long_ticket_volume;
        }
      MqlTradeRequest reducing;
      build_request(reducing, !buy, tavro_volume_to_close(beyond, lots, volume_min, volume_step),
                    ticket);
      describe_order(head, reducing);
      any = true;
     }
   double missing = tavro_volume_to_open(volume, held, volume_min, volume_step);
   if(missing > 0.0)
     {
      MqlTradeRequest opening;
      build_request(opening, buy, missing, 0);
      describe_order(head, opening);
      any = true;
     }
   if(!any)
      Print(head, "nothing to do: ", holding(target, book), " on ", _Symbol);
  }

//+------------------------------------------------------------------+
void describe_order(const string &head, MqlTradeRequest &request)
  {
   ENUM_ORDER_TYPE_FILLING filling = ORDER_FILLING_FOK;
   choose_filling(filling);
   request.type_filling = filling;
   MqlTradeCheckResult check;
   ZeroMemory(check);
   if(OrderCheck(request, check))
      Print(head, "would ", order_text(request), " with ", filling_name(filling));
   else
      Print(head, "would ", order_text(request), " with ", filling_name(filling),
            ", which the terminal's check refuses: ", tavro_retcode_text(check.retcode));
  }
//+------------------------------------------------------------------+
