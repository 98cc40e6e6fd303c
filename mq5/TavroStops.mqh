//+------------------------------------------------------------------+
//| TavroStops.mqh                                                   |
//| The protective stop held by the broker: a stop loss and a take   |
//| profit on every position the advisor opens, and what the chart   |
//| says when the broker closes one at them.                         |
//+------------------------------------------------------------------+
// The stops are set once per position: in the order where the symbol's execution mode
// takes them with a market order, else with TRADE_ACTION_SLTP right after the fill. A stop
// or target the trader moves afterwards is the trader's and is never put back; a position
// found at the start is left as it is.
#ifndef TAVRO_STOPS_MQH
#define TAVRO_STOPS_MQH

bool stops_wanted()
  {
   return stop_loss_points > 0 || take_profit_points > 0;
  }

//+------------------------------------------------------------------+
// Request and instant execution take stops with a market order; under market execution the
// server checks that it carries none, and the reference lists none for exchange execution.
bool stops_in_request()
  {
   long mode = SymbolInfoInteger(_Symbol, SYMBOL_TRADE_EXEMODE);
   return stops_wanted() &&
          (mode == SYMBOL_TRADE_EXECUTION_REQUEST || mode == SYMBOL_TRADE_EXECUTION_INSTANT);
  }

//+------------------------------------------------------------------+
// The stops of a position opened at `open`: the inputs' distances, kept at least the
// symbol's stops level (and a point) from the price on the side where they belong, on its
// ticks and digits; `sl` and `tp` keep what they hold where no distance is set. True when
// the stops level moved one of them.
bool stops_for(bool is_long, double open, double &sl, double &tp)
  {
   double point = SymbolInfoDouble(_Symbol, SYMBOL_POINT);
   int digits = (int)SymbolInfoInteger(_Symbol, SYMBOL_DIGITS);
   double tick = SymbolInfoDouble(_Symbol, SYMBOL_TRADE_TICK_SIZE);
   long level = SymbolInfoInteger(_Symbol, SYMBOL_TRADE_STOPS_LEVEL);
   if(level < 1)
      level = 1;
   double close = SymbolInfoDouble(_Symbol, SYMBOL_ASK);
   if(is_long)
      close = SymbolInfoDouble(_Symbol, SYMBOL_BID);
   bool widened = false;
   if(stop_loss_points > 0)
     {
      double wanted = tavro_stop_price(is_long, true, open, stop_loss_points, point);
      double kept = tavro_stop_kept_away(is_long, true, wanted, close, (double)level * point);
      widened = widened || kept != wanted;
      sl = tavro_stop_on_tick(is_long, true, kept, tick, digits);
     }
   if(take_profit_points > 0)
     {
      double wanted = tavro_stop_price(is_long, false, open, take_profit_points, point);
      double kept = tavro_stop_kept_away(is_long, false, wanted, close, (double)level * point);
      widened = widened || kept != wanted;
      tp = tavro_stop_on_tick(is_long, false, kept, tick, digits);
     }
   return(widened);
  }

//+------------------------------------------------------------------+
// "stop loss 1.09520 and take profit 1.10520", for the log.
string stops_text(double sl, double tp)
  {
   int digits = (int)SymbolInfoInteger(_Symbol, SYMBOL_DIGITS);
   string text = "";
   if(sl != 0.0)
      text = "stop loss " + DoubleToString(sl, digits);
   if(tp != 0.0 && text != "")
      text = text + " and ";
   if(tp != 0.0)
      text = text + "take profit " + DoubleToString(tp, digits);
   return(text);
  }

//+------------------------------------------------------------------+
void say_widened(string head, string whose, double sl, double tp)
  {
   Print(head, ": ", whose, ": ", stops_text(sl, tp), ": widened to the broker's stops level, ",
         IntegerToString(SymbolInfoInteger(_Symbol, SYMBOL_TRADE_STOPS_LEVEL)),
         " points from the price");
  }

//+------------------------------------------------------------------+
// The stops of an open whose order carries them, from the price it asks.
void add_request_stops(MqlTradeRequest &request)
  {
   bool is_long = request.type == ORDER_TYPE_BUY;
   if(stops_for(is_long, request.price, request.sl, request.tp))
      say_widened(work.head, "the open's stops", request.sl, request.tp);
  }

//+------------------------------------------------------------------+
// The tickets of a list (" 12 34 "), one by one from `at` (0 at first); 0 at its end.
ulong next_ticket(const string &list, int &at)
  {
   int length = StringLen(list);
   while(at < length && StringGetCharacter(list, at) == ' ')
      at++;
   if(at >= length)
      return(0);
   int end = StringFind(list, " ", at);
   if(end < 0)
      end = length;
   ulong ticket = (ulong)StringToInteger(StringSubstr(list, at, end - at));
   at = end;
   return(ticket);
  }

//+------------------------------------------------------------------+
// The positions found when the account becomes known are not this run's to protect.
void note_found_positions()
  {
   if(stops.looked)
      return;
   Book book;
   read_book(book);
   stops.known = book.tickets;
   stops.looked = true;
  }

//+------------------------------------------------------------------+
// Each timer event: a new position of this advisor that lacks a stop it should have waits
// for set_stops; one that is gone is looked up, and said when the broker closed it at its
// stop loss or take profit.
void watch_positions()
  {
   Book book;
   read_book(book);
   int at = 0;
   for(ulong ticket = next_ticket(stops.known, at); ticket != 0; ticket = next_ticket(stops.known, at))
      if(!book_has(book, ticket))
         closed_away(ticket);
   string wanting = " ";
   at = 0;
   for(ulong ticket = next_ticket(book.tickets, at); ticket != 0; ticket = next_ticket(book.tickets, at))
     {
      string listed = " " + IntegerToString((long)ticket) + " ";
      bool is_new = StringFind(stops.known, listed) < 0;
      if((is_new && lacks_stops(ticket)) || StringFind(stops.wanting, listed) >= 0)
         wanting += IntegerToString((long)ticket) + " ";
     }
   stops.known = book.tickets;
   stops.wanting = wanting;
   if(stops.wanting == " ")
      stops.problem = "";
  }

//+------------------------------------------------------------------+
bool lacks_stops(ulong ticket)
  {
   if(!stops_wanted() || !PositionSelectByTicket(ticket))
      return(false);
   return((stop_loss_points > 0 && PositionGetDouble(POSITION_SL) == 0.0) ||
          (take_profit_points > 0 && PositionGetDouble(POSITION_TP) == 0.0));
  }

//+------------------------------------------------------------------+
// A position of this advisor that is gone: when the broker closed it at its stop loss or
// take profit, it stays closed until the word changes, like one closed by hand, and the
// log, the chart and the phone say so.
void closed_away(ulong ticket)
  {
   if(!HistorySelectByPosition((long)ticket))
      return;
   for(int i = HistoryDealsTotal() - 1; i >= 0; i--)
     {
      ulong deal = HistoryDealGetTicket(i);
      if(deal == 0)
         continue;
      long entry = HistoryDealGetInteger(deal, DEAL_ENTRY);
      if(entry != DEAL_ENTRY_OUT && entry != DEAL_ENTRY_INOUT && entry != DEAL_ENTRY_OUT_BY)
         continue;
      long reason = HistoryDealGetInteger(deal, DEAL_REASON);
      if(reason != DEAL_REASON_SL && reason != DEAL_REASON_TP)
         return;
      string at_what = "its take profit";
      if(reason == DEAL_REASON_SL)
         at_what = "its stop loss";
      string side = "long";
      if(HistoryDealGetInteger(deal, DEAL_TYPE) == DEAL_TYPE_BUY)
         side = "short";
      string price = DoubleToString(HistoryDealGetDouble(deal, DEAL_PRICE),
                                    (int)SymbolInfoInteger(_Symbol, SYMBOL_DIGITS));
      string what = side + " #" + IntegerToString((long)ticket) + " of " +
                    tavro_decimal(HistoryDealGetDouble(deal, DEAL_VOLUME)) + " lots";
      string word = watch.word;
      Print(word, ": ", what, " closed by the broker at ", at_what, ", ", price,
            "; nothing is opened again until the word changes");
      if(work.target == "")
         chart.doing = "at the word " + word + ": " + what + " closed at " + at_what + ", " + price +
                       "; nothing opens until the word changes";
      tavro_notify("TAVRO " + _Symbol + ": " + side + " " +
                   tavro_decimal(HistoryDealGetDouble(deal, DEAL_VOLUME)) + " closed at " + at_what +
                   " at " + price + " (" + word + ")", TAVRO_NOTE_TRADE);
      return;
     }
  }

//+------------------------------------------------------------------+
// Gives the first position that waits for its stops its stops; a refusal is tried again
// with the back-off, and the chart says so meanwhile.
void set_stops()
  {
   int at = 0;
   ulong ticket = next_ticket(stops.wanting, at);
   if(ticket == 0 || GetTickCount64() < stops.retry_at_ms || trading_refusal() != "")
      return;
   if(!PositionSelectByTicket(ticket))
     {
      stops_done(ticket);
      return;
     }
   bool is_long = PositionGetInteger(POSITION_TYPE) == POSITION_TYPE_BUY;
   string whose = "short #" + IntegerToString((long)ticket);
   if(is_long)
      whose = "long #" + IntegerToString((long)ticket);
   // Between two tries the trader may have set them by hand: what the position holds by
   // now is the trader's, and only what it still lacks is set.
   double held_sl = PositionGetDouble(POSITION_SL);
   double held_tp = PositionGetDouble(POSITION_TP);
   if(!lacks_stops(ticket))
     {
      Print(watch.word, ": ", whose, ": its stops are set by now (", stops_text(held_sl, held_tp),
            "); left as they are");
      stops_done(ticket);
      return;
     }
   MqlTradeRequest request;
   ZeroMemory(request);
   request.action = TRADE_ACTION_SLTP;
   request.symbol = _Symbol;
   request.magic = (ulong)magic_number;
   request.position = ticket;
   request.sl = held_sl;
   request.tp = held_tp;
   if(stops_for(is_long, PositionGetDouble(POSITION_PRICE_OPEN), request.sl, request.tp) &&
      stops.refusals == 0)
      say_widened(watch.word, whose, request.sl, request.tp);
   if(held_sl != 0.0)
      request.sl = held_sl;
   if(held_tp != 0.0)
      request.tp = held_tp;
   MqlTradeResult result;
   ZeroMemory(result);
   ResetLastError();
   int error = 0;
   if(!OrderSend(request, result))
      error = GetLastError();
   uint code = result.retcode;
   string said = watch.word + ": set " + stops_text(request.sl, request.tp) + " on " + whose + ": " +
                 tavro_retcode_text(code);
   if(code == TRADE_RETCODE_DONE || code == TRADE_RETCODE_NO_CHANGES ||
      code == TRADE_RETCODE_POSITION_CLOSED)
     {
      Print(said);
      stops_done(ticket);
      return;
     }
   TavroAnswer kind = tavro_answer_kind(code);
   // Invalid stops: the price has moved since they were worked out; they are worked out
   // again at the next try.
   if(kind == TAVRO_LASTING && code != TRADE_RETCODE_INVALID_STOPS)
     {
      Print(said, " (error ", error, "); not tried again: set the stops of ", whose, " by hand");
      stops_done(ticket);
      stops.problem = "no stop loss on " + whose + ": " + tavro_retcode_text(code) +
                      "; set it by hand";
      return;
     }
   stops.refusals++;
   int wait = tavro_backoff_seconds(stops.refusals);
   stops.retry_at_ms = GetTickCount64() + (ulong)wait * 1000;
   if(code != stops.last_code)
      Print(said, " (error ", error, "); trying again in ", wait,
            " s, then at growing intervals up to a minute");
   stops.last_code = code;
   stops.problem = "stops of " + whose + " not set yet: " + tavro_retcode_text(code) + " (try " +
                   IntegerToString(stops.refusals) + "), next try at " +
                   TimeToString(TimeLocal() + wait, TIME_SECONDS);
  }

//+------------------------------------------------------------------+
void stops_done(ulong ticket)
  {
   string listed = IntegerToString((long)ticket) + " ";
   int at = StringFind(stops.wanting, " " + listed);
   if(at >= 0)
      stops.wanting = StringSubstr(stops.wanting, 0, at + 1) +
                      StringSubstr(stops.wanting, at + 1 + StringLen(listed));
   stops.refusals = 0;
   stops.last_code = 0;
   stops.retry_at_ms = 0;
   stops.problem = "";
  }

#endif
