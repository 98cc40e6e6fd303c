//+------------------------------------------------------------------+
//| TavroSessions.mqh                                                |
//| The symbol's trade sessions, server time.                        |
//+------------------------------------------------------------------+
// The weekly session table cannot show a holiday, a late open or a halt: it only says when
// trying is no use.
#ifndef TAVRO_SESSIONS_MQH
#define TAVRO_SESSIONS_MQH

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
// A market found closed while its sessions list it open: a quote since says it has opened.
bool quote_came()
  {
   return(work.last_plan == TAVRO_PLAN_QUOTE && GetTickCount64() >= work.quote_after_ms &&
          (datetime)SymbolInfoInteger(_Symbol, SYMBOL_TIME) != work.quote_seen);
  }

#endif
