//+------------------------------------------------------------------+
//| TavroNotify.mqh                                                  |
//| Push notifications of TAVRO_Executor to the trader's phone,      |
//| within the terminal's limits.                                    |
//+------------------------------------------------------------------+
// The terminal allows SendNotification at most 2 calls a second and 10 a minute, and may
// disable it for a program that calls it more often; a text holds at most 255 characters.
// Notifications wait in a short queue and go out one per timer event at most, never more
// than TAVRO_NOTIFY_PER_MINUTE in any minute (counting every call, sent or refused). When
// more wait than the queue holds, the least important, then the oldest, is dropped.
#ifndef TAVRO_NOTIFY_MQH
#define TAVRO_NOTIFY_MQH

#define TAVRO_NOTIFY_QUEUE 10
#define TAVRO_NOTIFY_PER_MINUTE 10
#define TAVRO_NOTIFY_TEXT_MAX 255
// A call refused as too frequent stops the calls for this long.
#define TAVRO_NOTIFY_PAUSE_SECONDS 60

// How much a notification matters, for what is dropped first.
#define TAVRO_NOTE_TRADE 1   // a position opened or closed
#define TAVRO_NOTE_STUCK 2   // a word not reached for a long time, a word given up

struct TavroNotifier
  {
   bool              wanted;           // the input: notifications on
   string            queued[TAVRO_NOTIFY_QUEUE];
   int               importance[TAVRO_NOTIFY_QUEUE];
   int               count;
   ulong             calls[TAVRO_NOTIFY_PER_MINUTE]; // the latest calls (GetTickCount64), oldest first
   int               call_count;
   ulong             paused_until_ms;
   int               refused;          // refusal codes told in the log, as bits
   bool              drop_told;        // a drop was told since the queue last emptied
   bool              disabled_told;    // notifications off in the terminal was told
   string            problem;          // for the chart's status, "" for none
  };

TavroNotifier notifier;

void tavro_notify_reset(bool wanted)
  {
   notifier.wanted = wanted;
   notifier.count = 0;
   notifier.call_count = 0;
   notifier.paused_until_ms = 0;
   notifier.refused = 0;
   notifier.drop_told = false;
   notifier.disabled_told = false;
   notifier.problem = "";
   if(wanted)
      tavro_notify_check_terminal();
  }

// False, saying so once in the log and on the chart, while the terminal does not send.
bool tavro_notify_check_terminal()
  {
   if(TerminalInfoInteger(TERMINAL_NOTIFICATIONS_ENABLED) != 0)
     {
      if(notifier.disabled_told)
         notifier.problem = "";
      notifier.disabled_told = false;
      return(true);
     }
   notifier.problem = "phone notifications are not enabled in the terminal (Tools, Options, Notifications)";
   if(!notifier.disabled_told)
      Print("no phone notifications: they are not enabled in the terminal; enable them and enter the MetaQuotes ID under Tools, Options, Notifications");
   notifier.disabled_told = true;
   return(false);
  }

// Queues `text`, cut to what the terminal takes.
void tavro_notify(string text, int weight)
  {
   if(!notifier.wanted)
      return;
   if(StringLen(text) > TAVRO_NOTIFY_TEXT_MAX)
      text = StringSubstr(text, 0, TAVRO_NOTIFY_TEXT_MAX);
   if(notifier.count == TAVRO_NOTIFY_QUEUE)
     {
      int weakest = 0;
      for(int i = 1; i < notifier.count; i++)
         if(notifier.importance[i] < notifier.importance[weakest])
            weakest = i;
      string dropped = text;
      if(notifier.importance[weakest] <= weight)
        {
         dropped = notifier.queued[weakest];
         for(int i = weakest; i < notifier.count - 1; i++)
           {
            notifier.queued[i] = notifier.queued[i + 1];
            notifier.importance[i] = notifier.importance[i + 1];
           }
         notifier.count--;
        }
      if(!notifier.drop_told)
         Print("phone notifications: more than ", TAVRO_NOTIFY_PER_MINUTE,
               " a minute are due; the least important are dropped, the first: ", dropped);
      notifier.drop_told = true;
      if(notifier.count == TAVRO_NOTIFY_QUEUE)
         return;
     }
   notifier.queued[notifier.count] = text;
   notifier.importance[notifier.count] = weight;
   notifier.count++;
  }

// Sends the most important waiting notification, the oldest among equals, if the limits
// allow a call now. Called once per timer event.
void tavro_notify_flush()
  {
   if(!notifier.wanted || notifier.count == 0)
      return;
   ulong now = GetTickCount64();
   if(now < notifier.paused_until_ms)
      return;
   // The oldest of the last calls must be more than a minute ago, with a second to spare
   // for the terminal's own clock.
   if(notifier.call_count == TAVRO_NOTIFY_PER_MINUTE && now < notifier.calls[0] + 61000)
      return;
   if(!tavro_notify_check_terminal())
     {
      notifier.count = 0;
      return;
     }
   int best = 0;
   for(int i = 1; i < notifier.count; i++)
      if(notifier.importance[i] > notifier.importance[best])
         best = i;
   string text = notifier.queued[best];
   for(int i = best; i < notifier.count - 1; i++)
     {
      notifier.queued[i] = notifier.queued[i + 1];
      notifier.importance[i] = notifier.importance[i + 1];
     }
   notifier.count--;
   if(notifier.count == 0)
      notifier.drop_told = false;
   if(notifier.call_count == TAVRO_NOTIFY_PER_MINUTE)
     {
      for(int i = 0; i < TAVRO_NOTIFY_PER_MINUTE - 1; i++)
         notifier.calls[i] = notifier.calls[i + 1];
      notifier.call_count--;
     }
   notifier.calls[notifier.call_count] = now;
   notifier.call_count++;
   ResetLastError();
   if(SendNotification(text))
      return;
   int error = GetLastError();
   tavro_notify_refused(error, text);
  }

// A refused call: told once per kind in the log, and on the chart.
void tavro_notify_refused(int error, const string &text)
  {
   int bit = 8;
   string why = "the terminal could not send it";
   if(error == ERR_NOTIFICATION_SEND_FAILED)
      bit = 1;
   if(error == ERR_NOTIFICATION_WRONG_PARAMETER)
     {
      bit = 2;
      why = "the terminal refused its text";
     }
   if(error == ERR_NOTIFICATION_WRONG_SETTINGS)
     {
      bit = 4;
      why = "the terminal's notification settings are not complete (Tools, Options, Notifications: the MetaQuotes ID)";
     }
   if(error == ERR_NOTIFICATION_TOO_FREQUENT)
     {
      bit = 16;
      why = "the terminal found them too frequent; none is sent for a minute";
      notifier.paused_until_ms = GetTickCount64() + TAVRO_NOTIFY_PAUSE_SECONDS * 1000;
     }
   notifier.problem = "phone notification not sent (error " + IntegerToString(error) + ")";
   if((notifier.refused & bit) != 0)
      return;
   notifier.refused |= bit;
   Print("phone notification not sent (error ", error, "): ", why, "; it was: ", text);
  }

#endif
