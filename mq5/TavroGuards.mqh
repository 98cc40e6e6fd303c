//+------------------------------------------------------------------+
//| TavroGuards.mqh                                                  |
//| The protections of the account beside the stops: the lot from    |
//| risk, the day's loss limit, the spread limit for opens, the      |
//| close after a stale signal file, a word about another symbol,    |
//| and a fill that shows late.                                      |
//+------------------------------------------------------------------+
// Each says what it does once in the log when it begins and on the chart while it lasts.
#ifndef TAVRO_GUARDS_MQH
#define TAVRO_GUARDS_MQH

// In the common files folder beside the signal file, written by TAVRO Capture just before
// it: the word it wrote and the instrument the service read it for.
#define TAVRO_INFO_FILE "tavro_signal_info.txt"
#define TAVRO_MAX_INFO_BYTES 256

// The lot for a new word: the lot size, or with a risk the lot that loses that part of the
// balance at the stop loss; 0 where that is below the symbol's minimum.
double word_volume(const string &word)
  {
   if(risk_percent <= 0.0)
      return(sizing.volume);
   double tick_value = SymbolInfoDouble(_Symbol, SYMBOL_TRADE_TICK_VALUE);
   // A loss is worth the loss's tick value where the symbol gives one apart.
   double loss_value = SymbolInfoDouble(_Symbol, SYMBOL_TRADE_TICK_VALUE_LOSS);
   if(loss_value > tick_value)
      tick_value = loss_value;
   return(tavro_risk_volume(AccountInfoDouble(ACCOUNT_BALANCE), risk_percent,
                            risk_stop_points(word), SymbolInfoDouble(_Symbol, SYMBOL_POINT),
                            SymbolInfoDouble(_Symbol, SYMBOL_TRADE_TICK_SIZE), tick_value,
                            sizing.min, sizing.max, sizing.step));
  }

//+------------------------------------------------------------------+
// How far from the open price, in points, the stop loss of an open towards `word` lies: the
// input's distance, or more where the broker's stops level (and the spread, for a long's
// stop below the bid) pushes it away. The risk is what is lost there.
int risk_stop_points(const string &word)
  {
   bool is_long = word == TAVRO_BUY;
   double open = SymbolInfoDouble(_Symbol, SYMBOL_BID);
   if(is_long)
      open = SymbolInfoDouble(_Symbol, SYMBOL_ASK);
   double sl = 0.0;
   double tp = 0.0;
   stops_for(is_long, open, sl, tp);
   double point = SymbolInfoDouble(_Symbol, SYMBOL_POINT);
   int points = stop_loss_points;
   if(point > 0.0 && (int)MathRound(MathAbs(open - sl) / point) > points)
      points = (int)MathRound(MathAbs(open - sl) / point);
   return(points);
  }

//+------------------------------------------------------------------+
// An open whose lot from risk is below the symbol's minimum is not sent.
void below_minimum()
  {
   string money = DoubleToString(AccountInfoDouble(ACCOUNT_BALANCE) * risk_percent / 100.0, 2) +
                  " " + AccountInfoString(ACCOUNT_CURRENCY);
   Print(work.head, ": not opened: ", tavro_decimal(risk_percent), "% of the balance (", money,
         ") at a stop loss of ", risk_stop_points(work.target), " points is less than ", _Symbol,
         "'s minimum of ", tavro_decimal(sizing.min), " lots");
   chart.doing = work.head + " not opened: the risk comes to less than the minimum lot; a new word tries again";
   work.target = "";
   pending.late_until_ms = 0;
  }

//+------------------------------------------------------------------+
// The start of the server day of `now`.
datetime server_day(datetime now)
  {
   return(now - (long)now % 86400);
  }

//+------------------------------------------------------------------+
// This advisor's results on the symbol since `day` began: its deals closed (with swaps,
// commissions and fees) and its open positions, in the account's currency.
double day_result(datetime day)
  {
   double result = 0.0;
   if(HistorySelect(day, TimeTradeServer() + 60))
      for(int i = HistoryDealsTotal() - 1; i >= 0; i--)
        {
         ulong deal = HistoryDealGetTicket(i);
         if(deal == 0 || HistoryDealGetString(deal, DEAL_SYMBOL) != _Symbol ||
            HistoryDealGetInteger(deal, DEAL_MAGIC) != magic_number)
            continue;
         result += HistoryDealGetDouble(deal, DEAL_PROFIT) + HistoryDealGetDouble(deal, DEAL_SWAP) +
                   HistoryDealGetDouble(deal, DEAL_COMMISSION) + HistoryDealGetDouble(deal, DEAL_FEE);
        }
   for(int i = PositionsTotal() - 1; i >= 0; i--)
     {
      ulong ticket = PositionGetTicket(i);
      if(ticket != 0 && tavro_is_ours(PositionGetString(POSITION_SYMBOL),
                                      PositionGetInteger(POSITION_MAGIC), _Symbol, magic_number))
         result += PositionGetDouble(POSITION_PROFIT) + PositionGetDouble(POSITION_SWAP);
     }
   return(result);
  }

//+------------------------------------------------------------------+
// At minus daily_loss_limit the positions are closed and nothing opens that server day;
// the next server day the word in the file is taken up again.
void check_daily_loss()
  {
   if(daily_loss_limit <= 0.0)
      return;
   datetime day = server_day(TimeTradeServer());
   if(guard.halted_day != 0 && guard.halted_day != day)
     {
      guard.halted_day = 0;
      guard.halted_text = "";
      Print("daily loss limit: a new server day; trading again");
      // A file not fresh now (the client stopped overnight) would keep its word, once fresh
      // again, for the one reached already: it is acted on, whatever it is, once it is fresh.
      if(!take_up_word("taken up again on the new server day"))
         tavro_watch_forget(watch);
     }
   if(guard.halted_day != 0)
      return;
   double result = day_result(day);
   if(result > -daily_loss_limit)
      return;
   string currency = AccountInfoString(ACCOUNT_CURRENCY);
   string next_day = TimeToString(day + 86400);
   guard.halted_day = day;
   guard.halted_text = "daily loss limit reached: " + DoubleToString(result, 2) + " " + currency +
                       " today, the limit is " + tavro_decimal(daily_loss_limit) + " " + currency +
                       "; opens nothing until the server day ends, " + next_day + " server time";
   Print("daily loss limit reached: ", DoubleToString(result, 2), " ", currency, " on ", _Symbol,
         " today; closing this advisor's positions, and opening nothing until ", next_day,
         " server time");
   tavro_notify("TAVRO " + _Symbol + ": " + guard.halted_text, TAVRO_NOTE_STUCK);
   start_flat("daily loss limit", guard.halted_text);
  }

//+------------------------------------------------------------------+
// How long ago the signal file was written, by the advisor's clock once it has seen it
// change, else by the file's time.
long file_age_seconds()
  {
   if(file_clock.change_seen)
      return((long)((GetTickCount64() - file_clock.changed_at_ms) / 1000));
   return(TimeLocal() - signal_file.modified);
  }

//+------------------------------------------------------------------+
// A signal file stale for close_when_stale_minutes: the client stopped, the computer slept
// or the connection dropped. The positions are closed, and the next fresh word is acted on
// whatever it is.
void check_stale()
  {
   if(close_when_stale_minutes <= 0 || watch.last_reading != TAVRO_STALE)
     {
      guard.stale_seen_ms = 0;
      return;
     }
   if(guard.stale_seen_ms == 0)
      guard.stale_seen_ms = GetTickCount64();
   if(guard.stale_closed)
      return;
   long age = file_age_seconds();
   // Until the advisor has seen the file change, its time is by a clock that may not be this
   // computer's (the file then looks hours old at every start): it counts for no longer than
   // the advisor itself has seen the file stale.
   long watched = (long)((GetTickCount64() - guard.stale_seen_ms) / 1000);
   if(!file_clock.change_seen && age > watched)
      age = watched;
   if(age < close_when_stale_minutes * 60)
      return;
   Book book;
   read_book(book);
   if(book.long_volume <= 0.0 && book.short_volume <= 0.0)
      return;
   guard.stale_closed = true;
   string text = "the signal file has not been rewritten for " + tavro_age_text(age);
   Print("stale signal file: ", text, "; closing this advisor's positions on ", _Symbol,
         ", and waiting for a fresh word");
   tavro_notify("TAVRO " + _Symbol + ": closing its positions: " + text, TAVRO_NOTE_STUCK);
   tavro_watch_forget(watch);
   start_flat("stale signal file", "closed its positions: " + text + "; waiting for a fresh word");
  }

//+------------------------------------------------------------------+
// The work of a protection: close this advisor's positions; `after` is what the chart says
// once they are closed.
void start_flat(string head, string after)
  {
   work.reset();
   work.target = TAVRO_FLAT;
   work.head = head;
   work.since_ms = GetTickCount64();
   guard.flat_text = after;
   chart.doing = "working on " + head + ": closing its positions";
  }

//+------------------------------------------------------------------+
// The positions a protection closed are closed. HOLD is kept, which flat is at: after a
// restart a fresh BUY or SELL is acted on, not taken for the word already reached.
void flat_reached()
  {
   string kept = TAVRO_HOLD;
   keep_word(kept);
   chart.doing = guard.flat_text;
   work.target = "";
  }

//+------------------------------------------------------------------+
// The word in the file taken up again after a protection, if the file is fresh; false when
// it is not.
bool take_up_word(string why)
  {
   string word = watch.word;
   if(word == "" || (watch.last_reading != TAVRO_ACT && watch.last_reading != TAVRO_REPEAT &&
                     watch.last_reading != TAVRO_FIRST_WORD))
      return(false);
   Print(word, ": ", why);
   work.reset();
   work.target = word;
   work.head = word;
   work.volume = word_volume(word);
   work.since_ms = GetTickCount64();
   chart.doing = "working on " + word;
   return(true);
  }

//+------------------------------------------------------------------+
// An open waits while the spread is wider than max_spread_points; closes never do. True
// while it waits.
bool spread_holds_open()
  {
   if(max_spread_points <= 0)
      return(false);
   double point = SymbolInfoDouble(_Symbol, SYMBOL_POINT);
   long spread = (long)MathRound((SymbolInfoDouble(_Symbol, SYMBOL_ASK) -
                                  SymbolInfoDouble(_Symbol, SYMBOL_BID)) / point);
   if(spread <= max_spread_points)
      return(false);
   string text = "the spread is " + IntegerToString(spread) + " points, above the limit of " +
                 IntegerToString(max_spread_points);
   if(!work.spread_told)
      Print(work.head, ": the open waits: ", text, "; it goes when the spread narrows");
   work.spread_told = true;
   chart.doing = "waiting on " + work.head + ": " + text;
   return(true);
  }

//+------------------------------------------------------------------+
// The instrument that the info file beside the signal file names for `word`, when it is
// another than the chart's symbol; "" when it names this one, none, or is missing, older
// than the word or unreadable.
string other_instrument(const string &word)
  {
   if(!only_its_instrument)
      return("");
   string text = "";
   datetime modified = 0;
   int error = 0;
   if(!read_common_file(TAVRO_INFO_FILE, TAVRO_MAX_INFO_BYTES, text, modified, error) ||
      tavro_info_value(text, "word") != word)
      return("");
   // Without a letter or digit ("-", "?") it names no instrument.
   string instrument = tavro_info_value(text, "instrument");
   if(tavro_instrument_key(instrument) == "" || tavro_same_instrument(instrument, _Symbol))
      return("");
   return(instrument);
  }

//+------------------------------------------------------------------+
// A word about another instrument is not acted on: the watch does not take it, so that the
// same word about this symbol is acted on when it comes.
void refuse_instrument(const string &word, const string &instrument, const string &before)
  {
   watch.word = before;
   string text = "the word is for " + instrument + "; this chart trades " + _Symbol;
   if(guard.refused_word != word + " " + instrument)
      Print(word, ": not acted on: ", text);
   guard.refused_word = word + " " + instrument;
   chart.doing = text;
  }

//+------------------------------------------------------------------+
// After a request without an answer, a fill may show after the word was reached: what the
// positions hold beyond the lot (or against the word) is closed while it shows within
// TAVRO_LATE_FILL_SECONDS. Nothing is opened again: a position closed by hand stays closed.
void watch_late_fills()
  {
   if(pending.late_until_ms == 0 || work.target != "")
      return;
   if(GetTickCount64() > pending.late_until_ms)
     {
      pending.late_until_ms = 0;
      return;
     }
   // While the daily loss limit or a stale file keeps the advisor flat, all that shows goes.
   if(guard.halted_day != 0 || guard.stale_closed)
     {
      Book shown;
      read_book(shown);
      if(shown.foreign_ticket != 0 || (shown.long_volume <= 0.0 && shown.short_volume <= 0.0))
         return;
      string head = "daily loss limit";
      if(guard.halted_day == 0)
         head = "stale signal file";
      Print(head, ": a late fill shows: holds ", holding_text(shown), "; closing it");
      start_flat(head, guard.flat_text);
      return;
     }
   string word = watch.word;
   // The lot of the word reached; after OnInit the lot size's, unknown with a risk.
   double volume = work.volume;
   if(volume <= 0.0 && risk_percent <= 0.0)
      volume = sizing.volume;
   Book book;
   read_book(book);
   if(book.foreign_ticket != 0)
      return;
   // HOLD changes nothing, yet what a lost answer filled is not held beyond the lot: the side
   // held is brought to it.
   string side = word;
   if(word == TAVRO_HOLD && book.long_volume <= 0.0)
      side = TAVRO_SELL;
   if(word == TAVRO_HOLD && book.short_volume <= 0.0)
      side = TAVRO_BUY;
   if((side != TAVRO_BUY && side != TAVRO_SELL) || volume <= 0.0)
      return;
   TavroStep step = tavro_next_step(side, book.long_volume, book.short_volume, volume,
                                    sizing.min, sizing.step);
   if(step == TAVRO_REACHED || tavro_is_open(step))
      return;
   Print(word, ": a late fill shows: holds ", holding_text(book), "; closing what is beyond ",
         tavro_decimal(volume), " lots");
   work.reset();
   work.target = side;
   work.head = word;
   work.volume = volume;
   work.since_ms = GetTickCount64();
  }

//+------------------------------------------------------------------+
// The protections set, for the log at the start; "" for none.
string protections_text()
  {
   string currency = AccountInfoString(ACCOUNT_CURRENCY);
   string text = "";
   if(stop_loss_points > 0)
      text = text + ", stop loss " + IntegerToString(stop_loss_points) + " points";
   if(take_profit_points > 0)
      text = text + ", take profit " + IntegerToString(take_profit_points) + " points";
   if(daily_loss_limit > 0.0)
      text = text + ", daily loss limit " + tavro_decimal(daily_loss_limit) + " " + currency;
   if(max_spread_points > 0)
      text = text + ", opens only at a spread of up to " + IntegerToString(max_spread_points) + " points";
   if(close_when_stale_minutes > 0)
      text = text + ", closes its positions when the signal file is stale for " +
             IntegerToString(close_when_stale_minutes) + " min";
   if(text == "")
      return("");
   return(StringSubstr(text, 2));
  }

#endif
