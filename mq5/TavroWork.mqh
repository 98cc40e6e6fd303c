//+------------------------------------------------------------------+
//| TavroWork.mqh                                                    |
//| The work towards a word: until the positions show it, or, in log |
//| only, what would be sent.                                        |
//+------------------------------------------------------------------+
#ifndef TAVRO_WORK_MQH
#define TAVRO_WORK_MQH

// Orders sent in one look at most; the rest waits for the next timer event.
#define TAVRO_ORDERS_PER_LOOK 8

// A newer word replaces the one being worked on.
void start_word(const string &word, const string &before)
  {
   if(before == "")
      Print(word, ": new word");
   else
      Print(word, ": new word, was ", before);
   work.reset();
   work.target = word;
   work.head = word;
   work.volume = word_volume(word);
   chart.doing = "working on " + word;
   work.since_ms = GetTickCount64();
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
   if(line == work.last_wait)
      return;
   Print(line);
   work.last_wait = line;
  }

//+------------------------------------------------------------------+
// Works towards the target until the positions show it.
void pursue()
  {
   if(work.target == "")
      return;
   if(log_only)
     {
      describe();
      chart.doing = "log only: what it would do on " + work.target + " is in the Experts log";
      work.target = "";
      return;
     }
   if(work.target == TAVRO_HOLD)
     {
      Print(work.target, ": nothing to do");
      keep_word(work.target);
      chart.doing = "at the word HOLD: nothing to do";
      work.target = "";
      return;
     }
   if(GetTickCount64() < work.retry_at_ms && !quote_came())
      return;
   if(work.session_opens != 0 && TimeTradeServer() < work.session_opens)
      return;
   work.session_opens = 0;
   string refusal = trading_refusal();
   if(refusal != "")
     {
      say_once(work.head + ": waiting: " + refusal);
      chart.doing = "waiting on " + work.head + " until trading is allowed";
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
         say_once(work.head + ": not trading: " + foreign_position(book) + "; waiting until it is closed");
         chart.doing = "waiting on " + work.head + " until the position that is not its own is closed";
         return;
        }
      if(settling(book))
         return;
      // With a lot from risk below the minimum, the closes towards the word still go.
      double wanted = work.volume;
      if(wanted <= 0.0)
         wanted = sizing.min;
      TavroStep step = tavro_next_step(work.target, book.long_volume, book.short_volume, wanted,
                                       sizing.min, sizing.step);
      if(step == TAVRO_REACHED && work.target == TAVRO_FLAT)
        {
         flat_reached();
         return;
        }
      // The word is the head: under HOLD, a late fill is closed towards the side held.
      if(step == TAVRO_REACHED)
        {
         Print(work.head, ": reached: ", holding(work.target, book), " on ", _Symbol);
         keep_word(work.head);
         chart.doing = "at the word " + work.head;
         work.target = "";
         return;
        }
      if(work.volume <= 0.0 && step != TAVRO_CLOSE_LONG && step != TAVRO_CLOSE_SHORT)
        {
         below_minimum();
         return;
        }
      if(tavro_is_open(step) && spread_holds_open())
         return;
      work.spread_told = false;
      if(!send_step(step, book))
         return;
     }
  }

//+------------------------------------------------------------------+
// Log only: the orders the plan would send, and what would stop them, once per change of
// word. Each is planned on the positions as the orders before it would leave them.
void describe()
  {
   string head = work.target + " (log only): ";
   if(work.target == TAVRO_HOLD)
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
   string closed = " ";
   bool any = false;
   for(int planned = 0; planned < TAVRO_ORDERS_PER_LOOK; planned++)
     {
      Book after;
      read_book_without(after, closed);
      TavroStep step = tavro_next_step(work.target, after.long_volume, after.short_volume,
                                       work.volume, sizing.min, sizing.step);
      if(step == TAVRO_REACHED)
         break;
      MqlTradeRequest request;
      plan_request(step, after, request);
      describe_order(head, request);
      any = true;
      // After an open, or a close of part of a position, the positions hold the word.
      double whole = after.short_ticket_volume;
      if(request.type == ORDER_TYPE_SELL)
         whole = after.long_ticket_volume;
      if(request.position == 0 || request.volume < whole)
         break;
      closed += IntegerToString((long)request.position) + " ";
     }
   if(!any)
      Print(head, "nothing to do: ", holding(work.target, book), " on ", _Symbol);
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
// Once per word: a word not reached within notify_after_minutes.
void notify_if_stuck()
  {
   if(work.target == "" || work.stuck_told || log_only ||
      GetTickCount64() < work.since_ms + (ulong)notify_after_minutes * 60000)
      return;
   work.stuck_told = true;
   tavro_notify("TAVRO " + _Symbol + ": " + work.head + " not reached after " +
                IntegerToString(notify_after_minutes) + " min: " + chart.doing, TAVRO_NOTE_STUCK);
  }

#endif
