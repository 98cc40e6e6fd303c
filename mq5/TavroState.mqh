//+------------------------------------------------------------------+
//| TavroState.mqh                                                   |
//| What TAVRO_Executor knows and is doing, in a few structures,     |
//| each set up by its constructor and reset as one.                 |
//+------------------------------------------------------------------+
// A change of chart symbol or timeframe runs OnDeinit and OnInit without reloading the
// advisor, and its global variables keep their values; OnInit resets what starts afresh.
#ifndef TAVRO_STATE_MQH
#define TAVRO_STATE_MQH

// What follows a refusal (TavroWork.last_plan): a new plan is a new line in the log even
// for the same code.
#define TAVRO_PLAN_BACKOFF 1
#define TAVRO_PLAN_SESSION 2
#define TAVRO_PLAN_ALLOWED 3
#define TAVRO_PLAN_QUOTE 4
// Filling modes the server refused in this run (TavroWork.refused_fillings), as bits.
#define TAVRO_FOK_REFUSED 1
#define TAVRO_IOC_REFUSED 2
#define TAVRO_RETURN_REFUSED 4

// The account as the advisor trades it, known once the terminal is connected with a login.
struct TavroAccount
  {
   bool              known;      // nothing is read or sent before
   string            kind;       // hedging, netting or exchange
   bool              netting;    // one position per symbol
   string            kept_name;  // the global variable that keeps the last word reached, "" for none

   void              reset() { known = false; kind = ""; netting = false; kept_name = ""; }
                     TavroAccount() { reset(); }
  };

// The lot size fitted to the symbol, and the symbol's volume limits.
struct TavroLot
  {
   double            volume;
   string            limits;     // minimum, step and maximum, for the log
   double            min;
   double            step;
   double            max;
   int               digits;     // decimals of the step

   void              reset() { volume = 0.0; limits = ""; min = 0.0; step = 0.0; max = 0.0; digits = 2; }
                     TavroLot() { reset(); }
  };

// The chart's hold on its symbol and magic number (TavroHold.mqh).
struct TavroHold
  {
   string            name;       // the terminal global variable, "" for none
   double            until;      // this chart's hold runs out then (GetTickCount64), 0 for none

   void              reset() { name = ""; until = 0.0; }
                     TavroHold() { reset(); }
  };

// The signal file and what its last reading found; which word it holds to and how its
// time is judged are `watch` and `file_clock`, set up when the account is known.
struct TavroSignalFile
  {
   string            path;       // the file's full path, for the log
   string            word;       // the word of the last reading, "" for none
   datetime          modified;   // the file's time at the last reading
   int               error;      // why the last reading could not open the file

   void              reset()
     {
      path = "";
      word = "";
      modified = 0;
      error = 0;
     }
                     TavroSignalFile() { reset(); }
  };

// The word being worked on, "" for none, or TAVRO_FLAT while a protection closes the
// positions, and how the work stands.
struct TavroWork
  {
   string            target;
   string            head;            // what the log lines of the work start with: the word, or the protection
   double            volume;          // the lot for the word; 0 where the risk comes to less than the symbol's minimum
   string            action;          // the order being tried, as the log names it
   int               tries;           // requests sent for that order
   int               refusals;        // passing refusals in a row
   uint              last_refusal;    // the code last written to the log for this word
   int               last_plan;       // and what was to follow it: TAVRO_PLAN_...
   ulong             retry_at_ms;     // no order before this (GetTickCount64)
   datetime          session_opens;   // no order before this (server time); 0 for none
   datetime          quote_seen;      // TAVRO_PLAN_QUOTE: the symbol's last quote at the refusal
   ulong             quote_after_ms;  // and no order on a new quote before this (GetTickCount64)
   string            last_wait;       // the wait last written to the log, so that it is written once
   int               refused_fillings; // filling modes the server refused, as TAVRO_..._REFUSED bits
   ulong             since_ms;        // when the target was set (GetTickCount64)
   bool              stuck_told;      // the phone was told that the target is not reached
   bool              spread_told;     // an open held back by the spread was told
   bool              stops_apart;     // the server refused the open's stops: they are set after the fill

   void              reset()
     {
      target = "";
      head = "";
      volume = 0.0;
      spread_told = false;
      stops_apart = false;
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
      since_ms = 0;
      stuck_told = false;
     }
                     TavroWork() { reset(); }
  };

// An accepted order that the positions may not show yet, and this advisor's order last
// seen working. Kept over OnDeinit and OnInit: the order may still show.
struct TavroPending
  {
   string            settle_book;     // the positions when it was sent
   ulong             settle_until_ms; // 0 for none
   int               settle_seconds;  // how long it is waited for
   double            settle_long;     // what the positions held, to tell the phone what changed
   double            settle_short;
   string            settle_head;     // the work it was sent for
   datetime          settle_from;     // when it was sent (server time)
   ulong             late_until_ms;   // after a request without an answer: a late fill beyond the lot is closed until then
   ulong             working_ticket;  // 0 for none
   ulong             working_since_ms;

   void              reset()
     {
      settle_long = 0.0;
      settle_short = 0.0;
      settle_head = "";
      settle_from = 0;
      late_until_ms = 0;
      settle_book = "";
      settle_until_ms = 0;
      settle_seconds = 0;
      working_ticket = 0;
      working_since_ms = 0;
     }
                     TavroPending() { reset(); }
  };

// The stop loss and take profit that each position this advisor opens gets once, right
// after its fill where the order could not carry them. Kept over OnDeinit and OnInit: a
// position opened before is not the one found at the start.
struct TavroStops
  {
   bool              looked;      // the positions were looked at since the advisor was loaded
   string            known;       // tickets of its positions seen, each between blanks
   string            wanting;     // of those, the ones still to be given their stops
   int               refusals;    // passing refusals in a row
   uint              last_code;   // the code last written to the log
   ulong             retry_at_ms; // no request before this (GetTickCount64)
   string            problem;     // for the chart's status, "" for none

   void              reset()
     {
      looked = false;
      known = " ";
      wanting = " ";
      refusals = 0;
      last_code = 0;
      retry_at_ms = 0;
      problem = "";
     }
                     TavroStops() { reset(); }
  };

// The protections that stop trading for a while.
struct TavroGuard
  {
   datetime          halted_day;   // the server day on which the daily loss limit was reached, 0 for none
   string            halted_text;  // what the chart says about it
   bool              stale_closed; // the positions were closed for a stale file; waiting for a fresh word
   ulong             stale_seen_ms; // when this run first read the file stale, of the stale readings in a row; 0 for none
   string            flat_text;    // what the chart says once a protection has closed the positions
   string            refused_word; // a word about another instrument, as last said, "" for none

   void              reset()
     {
      halted_day = 0;
      halted_text = "";
      stale_closed = false;
      stale_seen_ms = 0;
      flat_text = "";
      refused_word = "";
     }
                     TavroGuard() { reset(); }
  };

// For the chart's status and the phone.
struct TavroChart
  {
   string            doing;       // what it is doing, as the chart shows it
   string            taken_over;  // another chart has taken over the symbol and magic number
   string            shown;       // the chart's comment as last set

   void              reset() { doing = ""; taken_over = ""; shown = ""; }
                     TavroChart() { reset(); }
  };

TavroAccount    account;
TavroLot        sizing;
TavroHold       hold;
TavroSignalFile signal_file;
TavroWatch      watch;
TavroFileClock  file_clock;
TavroWork       work;
TavroPending    pending;
TavroStops      stops;
TavroGuard      guard;
TavroChart      chart;

#endif
