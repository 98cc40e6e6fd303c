//+------------------------------------------------------------------+
//| TAVRO_Executor.mq5                                               |
//| Trades the chart's symbol on the word that TAVRO Capture writes  |
//| to tavro_signal.txt in the terminal's common files folder.       |
//+------------------------------------------------------------------+
// The decisions live in TavroSignal.mqh, which the project's tests compile and check;
// this file only reads the file, asks the terminal and sends the orders.
#property copyright   "TAVRO"
#property version     "1.46"
#property description "Reads BUY, SELL or HOLD from tavro_signal.txt in the common files folder, as written by TAVRO Capture, and acts once per change of word on the chart's symbol."
#property description "Log only is on at first: the advisor then writes to the Experts log what it would do and trades nothing."

#include <Trade\Trade.mqh>
#include "TavroSignal.mqh"

input int    timer_seconds = 1;      // Read the signal file every (seconds)
input double lot_size      = 0.01;   // Lot size of a new position
input long   magic_number  = 460146; // Magic number of this advisor's positions
input int    max_slippage  = 10;     // Maximum slippage (points)
input int    stale_seconds = 30;     // Ignore a signal file not rewritten for (seconds)
input bool   log_only      = true;   // Log only: write what would be done, trade nothing

CTrade     trade;
TavroWatch watch;

//+------------------------------------------------------------------+
int OnInit()
  {
   if(timer_seconds < 1 || lot_size <= 0.0 || stale_seconds < 1 || max_slippage < 0 ||
      magic_number < 0)
     {
      Print("not started: the timer, lot size and stale age must be above zero, the slippage and magic number not below");
      return(INIT_PARAMETERS_INCORRECT);
     }
   trade.SetExpertMagicNumber((ulong)magic_number);
   trade.SetDeviationInPoints((ulong)max_slippage);
   trade.SetTypeFillingBySymbol(_Symbol);
   // Every action and refusal gets one line of this advisor's own.
   trade.LogLevel(LOG_LEVEL_NO);
   tavro_watch_reset(watch);
   if(!EventSetTimer(timer_seconds))
     {
      Print("not started: the timer could not be set (error ", GetLastError(), ")");
      return(INIT_FAILED);
     }
   string mode = "trades when allowed";
   if(log_only)
      mode = "log only: trades nothing";
   Print("started on ", _Symbol, ": reads ", TAVRO_SIGNAL_FILE, " in the common files folder every ",
         timer_seconds, " s; ", mode);
   read_signal();
   return(INIT_SUCCEEDED);
  }

//+------------------------------------------------------------------+
void OnDeinit(const int reason)
  {
   EventKillTimer();
  }

//+------------------------------------------------------------------+
void OnTimer()
  {
   read_signal();
  }

//+------------------------------------------------------------------+
// The timer does the work: ticks can stop for hours while a market is closed.
void OnTick()
  {
  }

//+------------------------------------------------------------------+
void read_signal()
  {
   string text = "";
   datetime modified = 0;
   int error = 0;
   bool readable = read_signal_file(text, modified, error);
   TavroReading reading = tavro_observe(watch, readable, text, modified, TimeLocal(),
                                        stale_seconds);
   if(!tavro_worth_logging(watch, reading))
      return;
   switch(reading)
     {
      case TAVRO_START_WORD:
         Print(watch.word, " found at start-up: not acted on until the word changes");
         break;
      case TAVRO_NO_FILE:
         Print("waiting: cannot read ", TAVRO_SIGNAL_FILE, " in the common files folder (error ",
               error, ")");
         break;
      case TAVRO_NOT_A_WORD:
         Print("ignored: the first line of ", TAVRO_SIGNAL_FILE, " is not BUY, SELL or HOLD");
         break;
      case TAVRO_STALE:
         Print("ignored: ", TAVRO_SIGNAL_FILE, " was last written at ",
               TimeToString(modified, TIME_DATE | TIME_SECONDS), ", more than ", stale_seconds,
               " s ago");
         break;
      case TAVRO_ACT:
         act(watch.word);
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
   uchar bytes[];
   uint done = 0;
   if(count > 0 && ArrayResize(bytes, count) == count)
      done = FileReadArray(handle, bytes, 0, count);
   FileClose(handle);
   text = "";
   if(done > 0)
      text = CharArrayToString(bytes, 0, (int)done, CP_ACP);
   return(true);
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
void act(const string &word)
  {
   if(word == TAVRO_HOLD)
     {
      Print("HOLD: nothing to do");
      return;
     }
   if(!log_only)
     {
      string refusal = trading_refusal();
      if(refusal != "")
        {
         Print(word, ": not acting: ", refusal);
         return;
        }
     }
   int left = 0;
   for(int i = PositionsTotal() - 1; i >= 0; i--)
     {
      ulong ticket = PositionGetTicket(i);
      if(ticket == 0)
         continue;
      string symbol = PositionGetString(POSITION_SYMBOL);
      long magic = PositionGetInteger(POSITION_MAGIC);
      if(!tavro_is_ours(symbol, magic, _Symbol, magic_number))
         continue;
      bool is_long = PositionGetInteger(POSITION_TYPE) == POSITION_TYPE_BUY;
      string side = "short";
      if(is_long)
         side = "long";
      if(!tavro_closes(word, is_long))
        {
         left++;
         continue;
        }
      if(log_only)
        {
         Print(word, ": would close ", side, " position #", ticket, " (log only)");
         continue;
        }
      if(trade.PositionClose(ticket) && trade.ResultRetcode() == TRADE_RETCODE_DONE)
         Print(word, ": closed ", side, " position #", ticket);
      else
        {
         Print(word, ": could not close ", side, " position #", ticket, ": ",
               trade.ResultRetcodeDescription());
         left++;
        }
     }
   if(!tavro_opens(word, left))
     {
      Print(word, ": no new position: this advisor still holds ", left, " on ", _Symbol);
      return;
     }
   string opening = "short";
   if(word == TAVRO_BUY)
      opening = "long";
   if(log_only)
     {
      Print(word, ": would open a ", opening, " of ", lot_size, " lots on ",
            _Symbol, " (log only)");
      return;
     }
   bool sent = false;
   if(word == TAVRO_BUY)
      sent = trade.Buy(lot_size, _Symbol);
   else
      sent = trade.Sell(lot_size, _Symbol);
   if(sent && trade.ResultRetcode() == TRADE_RETCODE_DONE)
      Print(word, ": opened a ", opening, " of ", lot_size, " lots on ",
            _Symbol, ", deal #", trade.ResultDeal());
   else
      Print(word, ": could not open a ", opening, " on ", _Symbol, ": ",
            trade.ResultRetcodeDescription());
  }
//+------------------------------------------------------------------+
