//+------------------------------------------------------------------+
//| TavroOrders.mqh                                                  |
//| The orders of TAVRO_Executor: the one plan of an order for a     |
//| step, its filling mode, the send and what its answer calls for,  |
//| working orders and their cancel, and the wait for positions.     |
//+------------------------------------------------------------------+
// Orders go out through OrderSend with a MqlTradeRequest of its own, so that every request
// and every answer is this advisor's and reaches its log.
#ifndef TAVRO_ORDERS_MQH
#define TAVRO_ORDERS_MQH

// An accepted order whose effect the positions do not show yet is waited for this long;
// then the positions are taken as they are.
#define TAVRO_SETTLE_SECONDS 10
// A request that got no answer may have been carried out all the same, and its fill may
// show that late: nothing more is sent until the positions or the working orders show it,
// or until this many seconds pass (a trader would rather wait than pay the spread twice).
#define TAVRO_UNANSWERED_SECONDS 90
// A fill that shows later still, after the word was reached, is closed beyond the lot
// while it shows within this many seconds of the request.
#define TAVRO_LATE_FILL_SECONDS 900
// An order of this advisor that stays working (placed, or the rest of a fill in part under
// Return filling) is waited for this long, then cancelled.
#define TAVRO_WORKING_SECONDS 30
// A market closed while its sessions list it open (a holiday, a late open, a halt) is
// tried again at its next quote, which comes when it opens, and at the latest after this
// long: at most four requests an hour while it stays closed.
#define TAVRO_CLOSED_RETRY_SECONDS 900

// Filling modes the symbol lists for market orders, less those the server refused in this
// run: Fill or Kill, then Immediate or Cancel, then Return on exchange execution. Where
// the symbol lists none, Fill or Kill, the one of request and instant execution.
bool choose_filling(ENUM_ORDER_TYPE_FILLING &filling)
  {
   long allowed = SymbolInfoInteger(_Symbol, SYMBOL_FILLING_MODE);
   bool exchange = SymbolInfoInteger(_Symbol, SYMBOL_TRADE_EXEMODE) == SYMBOL_TRADE_EXECUTION_EXCHANGE;
   if(allowed == 0 && !exchange)
      allowed = SYMBOL_FILLING_FOK;
   if((allowed & SYMBOL_FILLING_FOK) != 0 && (work.refused_fillings & TAVRO_FOK_REFUSED) == 0)
     {
      filling = ORDER_FILLING_FOK;
      return(true);
     }
   if((allowed & SYMBOL_FILLING_IOC) != 0 && (work.refused_fillings & TAVRO_IOC_REFUSED) == 0)
     {
      filling = ORDER_FILLING_IOC;
      return(true);
     }
   if(exchange && (work.refused_fillings & TAVRO_RETURN_REFUSED) == 0)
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
      work.refused_fillings |= TAVRO_FOK_REFUSED;
   if(filling == ORDER_FILLING_IOC)
      work.refused_fillings |= TAVRO_IOC_REFUSED;
   if(filling == ORDER_FILLING_RETURN)
      work.refused_fillings |= TAVRO_RETURN_REFUSED;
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
// The order that takes `step` towards the word from `book`: the one plan of trading and of
// log only.
void plan_request(TavroStep step, const Book &book, MqlTradeRequest &request)
  {
   if(step == TAVRO_CLOSE_LONG)
      build_request(request, false, book.long_ticket_volume, book.long_ticket);
   if(step == TAVRO_CLOSE_SHORT)
      build_request(request, true, book.short_ticket_volume, book.short_ticket);
   if(step == TAVRO_REDUCE_LONG)
      build_request(request, false,
                    tavro_volume_to_close(tavro_volume_beyond(work.volume, book.long_volume, sizing.step),
                                          book.long_ticket_volume, sizing.min, sizing.step),
                    book.long_ticket);
   if(step == TAVRO_REDUCE_SHORT)
      build_request(request, true,
                    tavro_volume_to_close(tavro_volume_beyond(work.volume, book.short_volume, sizing.step),
                                          book.short_ticket_volume, sizing.min, sizing.step),
                    book.short_ticket);
   if(step == TAVRO_OPEN_LONG)
      build_request(request, true,
                    tavro_volume_to_open(work.volume, book.long_volume, sizing.min, sizing.step), 0);
   if(step == TAVRO_OPEN_SHORT)
      build_request(request, false,
                    tavro_volume_to_open(work.volume, book.short_volume, sizing.min, sizing.step), 0);
   if(tavro_is_open(step) && stops_in_request() && !work.stops_apart)
      add_request_stops(request);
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
      work.tries++;
      // The answer is in result.retcode; OrderSend's own value only says whether the
      // request was accepted for processing, and GetLastError says more when it was not.
      bool sent = OrderSend(request, result);
      error = 0;
      if(!sent)
         error = GetLastError();
      if(result.retcode != TRADE_RETCODE_INVALID_FILL)
         return(result.retcode);
      refuse_filling(filling);
      ENUM_ORDER_TYPE_FILLING next = ORDER_FILLING_FOK;
      if(attempt == 0 && choose_filling(next))
         Print(work.head, ": ", work.action, ": ", filling_name(filling), " refused: ",
               tavro_retcode_text(TRADE_RETCODE_INVALID_FILL), " (error ", error, "); trying ",
               filling_name(next));
     }
   work.refused_fillings = 0;
   return(TRADE_RETCODE_INVALID_FILL);
  }

//+------------------------------------------------------------------+
// Sends one order towards the target; true when the positions are to be read again at
// once, false to wait for the next timer event.
bool send_step(TavroStep step, const Book &book)
  {
   MqlTradeRequest request;
   plan_request(step, book, request);
   string text = order_text(request);
   if(text != work.action)
     {
      work.action = text;
      work.tries = 0;
     }
   MqlTradeResult result;
   int error = 0;
   uint code = send(request, result, error);
   work.last_wait = "";
   // Stops the server will not take with the order (the price moved, the stops level
   // changed, a broker's own rule) must not keep the position from opening: they follow it.
   if(code == TRADE_RETCODE_INVALID_STOPS && (request.sl != 0.0 || request.tp != 0.0))
     {
      Print(work.head, ": ", work.action, ": ", tavro_retcode_text(code), " (error ", error, ")",
            tries_text(), "; sending it without stops, which are set right after the fill");
      work.stops_apart = true;
      return(true);
     }
   TavroAnswer kind = tavro_answer_kind(code);
   if(kind == TAVRO_ACCEPTED)
     {
      accepted(request, result, code, book);
      return(true);
     }
   if(code == 0)
     {
      unanswered(error, book);
      return(false);
     }
   if(kind == TAVRO_LASTING)
     {
      given_up(code, error);
      return(false);
     }
   refused(code, kind, error);
   return(false);
  }

//+------------------------------------------------------------------+
// " (try 3)" from the second request for the same order on.
string tries_text()
  {
   if(work.tries > 1)
      return(" (try " + IntegerToString(work.tries) + ")");
   return("");
  }

//+------------------------------------------------------------------+
void accepted(const MqlTradeRequest &request, const MqlTradeResult &result, uint code,
              const Book &book)
  {
   string detail = "";
   if(code == TRADE_RETCODE_PLACED)
      detail = ", order #" + IntegerToString((long)result.order);
   if(code == TRADE_RETCODE_DONE_PARTIAL)
      detail = ", " + tavro_decimal(result.volume) + " lots filled";
   Print(work.head, ": ", work.action, ": ", tavro_retcode_text(code), detail, tries_text());
   chart.doing = "working on " + work.head + ": " + work.action + ": " + tavro_retcode_text(code);
   work.action = "";
   work.tries = 0;
   work.refusals = 0;
   work.last_refusal = 0;
   expect_change(book, TAVRO_SETTLE_SECONDS);
  }

//+------------------------------------------------------------------+
// No return code: the request may have been carried out all the same.
void unanswered(int error, const Book &book)
  {
   work.refusals++;
   if(work.last_refusal != 0 || work.refusals == 1)
      Print(work.head, ": ", work.action, ": ", tavro_retcode_text(0), " (error ", error, ")",
            tries_text(), "; it may have been carried out: nothing is sent until the positions show it or ",
            TAVRO_UNANSWERED_SECONDS, " s pass");
   chart.doing = "waiting on " + work.head + ": no answer to " + work.action + "; up to " +
                 IntegerToString(TAVRO_UNANSWERED_SECONDS) + " s to see whether it was carried out";
   work.last_refusal = 0;
   work.last_plan = 0;
   expect_change(book, TAVRO_UNANSWERED_SECONDS);
   pending.late_until_ms = GetTickCount64() + TAVRO_LATE_FILL_SECONDS * 1000;
  }

//+------------------------------------------------------------------+
// A refusal that the trader has to change something for: the word is given up.
void given_up(uint code, int error)
  {
   Print(work.head, ": ", work.action, ": ", tavro_retcode_text(code), " (error ", error, ")",
         tries_text(), "; given up until the word changes: ", tavro_advice(code));
   chart.doing = "stopped for good on " + work.head + ": " + tavro_retcode_text(code) + "; " +
                 tavro_advice(code) + "; a new word starts again";
   tavro_notify("TAVRO " + _Symbol + ": " + work.head + " given up: " + tavro_retcode_text(code) +
                "; " + tavro_advice(code), TAVRO_NOTE_STUCK);
   work.target = "";
   // A word given up is the trader's to mend: no late fill takes it up again.
   pending.late_until_ms = 0;
  }

//+------------------------------------------------------------------+
// A passing refusal: tried again after the back-off, once trading is allowed, or when the
// market opens.
void refused(uint code, TavroAnswer kind, int error)
  {
   work.refusals++;
   int wait = tavro_backoff_seconds(work.refusals);
   work.retry_at_ms = GetTickCount64() + (ulong)wait * 1000;
   int plan = TAVRO_PLAN_BACKOFF;
   string next = "trying again in " + IntegerToString(wait) +
                 " s, then at growing intervals up to a minute";
   if(kind == TAVRO_NOT_ALLOWED)
     {
      plan = TAVRO_PLAN_ALLOWED;
      next = "trying again once trading is allowed";
     }
   // A market closed while the table lists it open is tried again with the back-off.
   if(kind == TAVRO_MARKET_CLOSED)
     {
      datetime now = TimeTradeServer();
      if(in_session(now))
        {
         plan = TAVRO_PLAN_QUOTE;
         work.quote_seen = (datetime)SymbolInfoInteger(_Symbol, SYMBOL_TIME);
         work.quote_after_ms = work.retry_at_ms;
         work.retry_at_ms = GetTickCount64() + TAVRO_CLOSED_RETRY_SECONDS * 1000;
         next = "its sessions list it open now, so trying again at its next quote, at the latest in " +
                IntegerToString(TAVRO_CLOSED_RETRY_SECONDS / 60) + " min";
        }
      else
        {
         work.session_opens = next_session_start(now);
         if(work.session_opens != 0)
           {
            plan = TAVRO_PLAN_SESSION;
            next = "trying again when the session opens, " + TimeToString(work.session_opens) +
                   " server time";
           }
        }
     }
   if(code != work.last_refusal || plan != work.last_plan)
      Print(work.head, ": ", work.action, ": ", tavro_retcode_text(code), " (error ", error,
            "); ", next);
   chart.doing = "waiting on " + work.head + ": " + tavro_retcode_text(code) + " (try " +
                 IntegerToString(work.tries) + ")";
   if(plan != TAVRO_PLAN_BACKOFF)
      chart.doing = chart.doing + "; " + next;
   work.last_refusal = code;
   work.last_plan = plan;
  }

//+------------------------------------------------------------------+
// What the positions show of the last order, on the phone: what was closed and opened, and
// at what price. Whatever the answer was (done, placed, none at all), the positions say
// what happened.
void notify_shown(const Book &book)
  {
   int digits = (int)SymbolInfoInteger(_Symbol, SYMBOL_DIGITS);
   double long_change = book.long_volume - pending.settle_long;
   double short_change = book.short_volume - pending.settle_short;
   string closed_price = "at the market";
   if(long_change < 0.0 || short_change < 0.0)
     {
      double price = last_close_price(pending.settle_from);
      if(price > 0.0)
         closed_price = "at " + DoubleToString(price, digits);
     }
   if(long_change < -1e-9)
      notify_change("closed long " + tavro_decimal(-long_change) + " " + closed_price);
   if(short_change < -1e-9)
      notify_change("closed short " + tavro_decimal(-short_change) + " " + closed_price);
   if(long_change > 1e-9)
      notify_change("opened long " + tavro_decimal(long_change) + " at " +
                    DoubleToString(book.long_price, digits));
   if(short_change > 1e-9)
      notify_change("opened short " + tavro_decimal(short_change) + " at " +
                    DoubleToString(book.short_price, digits));
  }

//+------------------------------------------------------------------+
void notify_change(string what)
  {
   tavro_notify("TAVRO " + _Symbol + ": " + what + " (" + pending.settle_head + ")", TAVRO_NOTE_TRADE);
  }

//+------------------------------------------------------------------+
// The price of this advisor's latest deal out of a position on the symbol since `from`
// (server time), 0 for none.
double last_close_price(datetime from)
  {
   if(!HistorySelect(from - 60, TimeTradeServer() + 60))
      return(0.0);
   for(int i = HistoryDealsTotal() - 1; i >= 0; i--)
     {
      ulong deal = HistoryDealGetTicket(i);
      if(deal == 0 || HistoryDealGetString(deal, DEAL_SYMBOL) != _Symbol ||
         HistoryDealGetInteger(deal, DEAL_MAGIC) != magic_number)
         continue;
      long entry = HistoryDealGetInteger(deal, DEAL_ENTRY);
      if(entry == DEAL_ENTRY_OUT || entry == DEAL_ENTRY_INOUT || entry == DEAL_ENTRY_OUT_BY)
         return(HistoryDealGetDouble(deal, DEAL_PRICE));
     }
   return(0.0);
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
      pending.working_ticket = 0;
      return(false);
     }
   ulong now = GetTickCount64();
   if(ticket != pending.working_ticket)
     {
      pending.working_ticket = ticket;
      pending.working_since_ms = now;
     }
   string order = "order #" + IntegerToString((long)ticket);
   chart.doing = "waiting on " + work.head + ": " + order + " is working";
   if(now < pending.working_since_ms + TAVRO_WORKING_SECONDS * 1000)
      say_once(work.head + ": waiting for " + order + " to be filled");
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
   work.last_wait = "";
   string said = work.head + ": " + order + " still working after " +
                 IntegerToString(TAVRO_WORKING_SECONDS) + " s: cancel: " +
                 tavro_retcode_text(result.retcode);
   if(result.retcode == TRADE_RETCODE_DONE || result.retcode == TRADE_RETCODE_PLACED)
     {
      Print(said);
      work.refusals = 0;
      work.last_refusal = 0;
      // The server may take a while to remove it: no second cancel before another wait.
      pending.working_since_ms = GetTickCount64();
      work.last_wait = work.head + ": waiting for " + order + " to be filled";
      chart.doing = "waiting on " + work.head + ": " + order + " cancelled, waiting for it to go";
      return;
     }
   work.refusals++;
   int wait = tavro_backoff_seconds(work.refusals);
   work.retry_at_ms = GetTickCount64() + (ulong)wait * 1000;
   if(result.retcode != work.last_refusal)
      Print(said, " (error ", error, "); the positions are read again, and it is cancelled again if still working, in ",
            wait, " s, then at growing intervals up to a minute");
   work.last_refusal = result.retcode;
  }

//+------------------------------------------------------------------+
void expect_change(const Book &book, int seconds)
  {
   pending.settle_book = book.signature;
   pending.settle_long = book.long_volume;
   pending.settle_short = book.short_volume;
   pending.settle_head = work.head;
   pending.settle_from = TimeTradeServer();
   pending.settle_seconds = seconds;
   pending.settle_until_ms = GetTickCount64() + (ulong)seconds * 1000;
  }

//+------------------------------------------------------------------+
// After an accepted order, or one that got no answer, the positions may show it only later;
// until they do, or until the wait that expect_change set passes, no further order is sent.
bool settling(const Book &book)
  {
   if(pending.settle_until_ms == 0)
      return(false);
   if(book.signature == pending.settle_book && GetTickCount64() < pending.settle_until_ms)
      return(true);
   if(book.signature == pending.settle_book)
      Print(work.head, ": the positions still do not show the last order after ",
            pending.settle_seconds, " s; taking them as they are");
   else
      notify_shown(book);
   pending.settle_until_ms = 0;
   return(false);
  }

#endif
