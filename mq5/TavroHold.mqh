//+------------------------------------------------------------------+
//| TavroHold.mqh                                                    |
//| One chart at a time trades a symbol with one magic number.       |
//+------------------------------------------------------------------+
// Two charts would share the kept word and the positions, and their sends would double the
// position. The chart that trades holds the terminal global variable hold.name, whose value
// is the GetTickCount64 time its hold runs out, renewed at each timer event and set to 0 at
// OnDeinit. The variable is temporary, so a terminal that stops ends every hold, and a
// holder that stopped without OnDeinit lets go once its hold runs out.
#ifndef TAVRO_HOLD_MQH
#define TAVRO_HOLD_MQH

// A chart's hold lasts this long beyond two timer intervals unless renewed.
#define TAVRO_HOLD_SECONDS 60

// True when this chart holds it.
bool take_hold()
  {
   if(hold.name == "")
      return(true);
   ulong now = GetTickCount64();
   ResetLastError();
   if(!GlobalVariableCheck(hold.name) && !GlobalVariableTemp(hold.name))
     {
      Print("a second chart of ", _Symbol, " with this magic number cannot be refused: the terminal global variable ",
            hold.name, " could not be made (error ", GetLastError(), ")");
      hold.name = "";
      return(true);
     }
   double until = GlobalVariableGet(hold.name);
   if(until > (double)now && until != hold.until)
      return(false);
   double mine = (double)(now + (ulong)(2 * timer_seconds + TAVRO_HOLD_SECONDS) * 1000);
   if(!GlobalVariableSetOnCondition(hold.name, mine, until))
      return(false);
   hold.until = mine;
   return(true);
  }

//+------------------------------------------------------------------+
void release_hold()
  {
   if(hold.name != "" && hold.until != 0.0 &&
      !GlobalVariableSetOnCondition(hold.name, 0.0, hold.until))
      Print("the hold on ", _Symbol, " with magic number ", magic_number, " had passed to another chart");
   hold.until = 0.0;
  }

#endif
