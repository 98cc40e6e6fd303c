//+------------------------------------------------------------------+
//| TavroStatus.mqh                                                  |
//| What the trader sees in the chart's top-left corner.             |
//+------------------------------------------------------------------+
// Comment leaves the price scale free; the text is set only when it changes.
#ifndef TAVRO_STATUS_MQH
#define TAVRO_STATUS_MQH

void show_status()
  {
   string text = status_text();
   if(text == chart.shown)
      return;
   Comment(text);
   ChartRedraw();
   chart.shown = text;
  }

//+------------------------------------------------------------------+
// Who runs here, what it read, what it holds, what it does, and why it cannot trade.
string status_text()
  {
   string text = TAVRO_NAME_VERSION;
   text = text + " on " + _Symbol + ", magic " + IntegerToString(magic_number);
   if(risk_percent > 0.0)
      text = text + ", risk " + tavro_decimal(risk_percent) + "%";
   else
      text = text + ", lot " + tavro_decimal(sizing.volume);
   if(log_only)
      text = text + "\nLOG ONLY: trades nothing until the input \"Log only\" is set to false";
   if(!account.known)
      return(text + "\nwaiting for the account: the terminal is not connected to it yet");
   text = text + "\n" + reading_status();
   Book book;
   read_book(book);
   text = text + "\n" + holding_status(book);
   string line = chart.doing;
   ulong now = GetTickCount64();
   if(work.target != "" && work.retry_at_ms > now && work.last_plan == TAVRO_PLAN_BACKOFF &&
      line != "")
      line = line + ", next try at " +
             TimeToString(TimeLocal() + (long)((work.retry_at_ms - now + 999) / 1000), TIME_SECONDS);
   if(line != "")
      text = text + "\n" + line;
   string cannot = chart.taken_over;
   if(cannot == "")
      cannot = trading_refusal();
   if(cannot == "" && book.foreign_ticket != 0)
      cannot = foreign_position(book);
   if(cannot != "")
      text = text + "\ncannot trade: " + cannot;
   if(stops.problem != "")
      text = text + "\n" + stops.problem;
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
      return("signal file missing: " + signal_file.path + " (error " +
             IntegerToString(signal_file.error) + ")");
   if(watch.last_reading == TAVRO_NOT_A_WORD)
      return("signal file unreadable: its first line is not BUY, SELL or HOLD");
   long age = file_age_seconds();
   if(watch.last_reading == TAVRO_STALE)
      return("signal file stale: written " + tavro_age_text(age) + " ago; its word is ignored");
   return("word " + signal_file.word + ", file written " + tavro_age_text(age) + " ago");
  }

//+------------------------------------------------------------------+
// What it holds, and the stop the broker holds for it: "holds short 0.01, stop loss 1.10520",
// "holds long 0.01, no stop loss".
string holding_status(const Book &book)
  {
   if(book.long_volume <= 0.0 && book.short_volume <= 0.0)
      return("flat: holds nothing");
   string text = "holds " + holding_text(book);
   if(book.unprotected)
      return(text + ", no stop loss");
   int digits = (int)SymbolInfoInteger(_Symbol, SYMBOL_DIGITS);
   text = text + ", stop loss " + DoubleToString(book.stop_loss, digits);
   if(book.take_profit != 0.0)
      text = text + ", take profit " + DoubleToString(book.take_profit, digits);
   return(text);
  }

#endif
