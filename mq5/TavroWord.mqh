//+------------------------------------------------------------------+
//| TavroWord.mqh                                                    |
//| The signal file, its word, and the word kept over restarts.      |
//+------------------------------------------------------------------+
#ifndef TAVRO_WORD_MQH
#define TAVRO_WORD_MQH

// The most read of a file.
#define TAVRO_MAX_READ_BYTES 256

void read_signal()
  {
   string text = "";
   datetime modified = 0;
   int error = 0;
   bool readable = read_common_file(TAVRO_SIGNAL_FILE, TAVRO_MAX_FILE_BYTES, text, modified, error);
   bool fresh = false;
   string word = "";
   if(readable)
     {
      tavro_note_modified(file_clock, modified, GetTickCount64());
      fresh = tavro_is_fresh(file_clock, TimeLocal(), GetTickCount64(), stale_seconds);
      word = tavro_signal_word(text);
     }
   signal_file.word = word;
   signal_file.modified = modified;
   signal_file.error = error;
   string before = watch.word;
   TavroReading reading = tavro_observe(watch, readable, word, fresh);
   if(!tavro_worth_logging(watch, reading))
      return;
   switch(reading)
     {
      case TAVRO_FIRST_WORD:
         Print(word, " found at the first start here: taken, not acted on; the next change of word is acted on");
         keep_word(word);
         chart.doing = word + " found at the first start: taken, not acted on; the next change is acted on";
         break;
      case TAVRO_NO_FILE:
         Print("waiting: cannot open ", signal_file.path, " (error ", error, ")");
         break;
      case TAVRO_NOT_A_WORD:
         Print("ignored: the first line of ", TAVRO_SIGNAL_FILE, " is not BUY, SELL or HOLD");
         break;
      case TAVRO_STALE:
         if(file_clock.change_seen)
            Print("ignored: ", TAVRO_SIGNAL_FILE, " has not been rewritten for more than ",
                  stale_seconds, " s");
         else
            Print("ignored: ", TAVRO_SIGNAL_FILE, " was last written at ",
                  TimeToString(modified, TIME_DATE | TIME_SECONDS), ", more than ", stale_seconds,
                  " s from this computer's clock (", TimeToString(TimeLocal(), TIME_DATE | TIME_SECONDS),
                  "); waiting for it to be rewritten");
         // A word not reached while its file was fresh is not carried out later (at the
         // next session, after the client stopped): the file no longer vouches for it.
         if(work.target != "" && work.target != TAVRO_FLAT)
           {
            Print(work.target, ": dropped before it was reached: ", TAVRO_SIGNAL_FILE,
                  " went stale; the word is taken up again when the file is rewritten");
            chart.doing = work.target + " dropped before it was reached: the file went stale";
            tavro_watch_forget(watch);
            work.reset();
           }
         break;
      case TAVRO_ACT:
         act_on(word, before);
         break;
      default:
         break;
     }
  }

//+------------------------------------------------------------------+
// A fresh word other than the last one taken: worked towards, unless it is about another
// instrument or the day's loss limit holds.
void act_on(const string &word, const string &before)
  {
   string other = other_instrument(word);
   if(other != "")
     {
      refuse_instrument(word, other, before);
      return;
     }
   guard.refused_word = "";
   guard.stale_closed = false;
   if(guard.halted_day != 0)
     {
      if(before == "")
         Print(word, ": new word; not acted on before the server day ends: the daily loss limit is reached");
      else
         Print(word, ": new word, was ", before,
               "; not acted on before the server day ends: the daily loss limit is reached");
      return;
     }
   start_word(word, before);
  }

//+------------------------------------------------------------------+
// Up to `limit` bytes (at most TAVRO_MAX_READ_BYTES) of a file in the common files folder.
// Opened for shared reading and writing and held only for this read, so that TAVRO
// Capture's writes are never refused because of the advisor.
bool read_common_file(string name, int limit, string &text, datetime &modified, int &error)
  {
   ResetLastError();
   int handle = FileOpen(name,
                         FILE_READ | FILE_BIN | FILE_COMMON | FILE_SHARE_READ | FILE_SHARE_WRITE);
   if(handle == INVALID_HANDLE)
     {
      error = GetLastError();
      return(false);
     }
   modified = (datetime)FileGetInteger(handle, FILE_MODIFY_DATE);
   ulong size = FileSize(handle);
   int count = limit;
   if(count > TAVRO_MAX_READ_BYTES)
      count = TAVRO_MAX_READ_BYTES;
   if(size < (ulong)count)
      count = (int)size;
   uchar bytes[TAVRO_MAX_READ_BYTES];
   uint done = 0;
   if(count > 0)
      done = FileReadArray(handle, bytes, 0, count);
   FileClose(handle);
   text = "";
   if(done > 0)
      text = CharArrayToString(bytes, 0, (int)done, CP_ACP);
   return(true);
  }

//+------------------------------------------------------------------+
void keep_word(const string &word)
  {
   if(account.kept_name == "")
      return;
   ResetLastError();
   if(GlobalVariableSet(account.kept_name, tavro_word_code(word)) == 0)
      Print("could not keep ", word, " in the terminal's global variable ", account.kept_name,
            " (error ", GetLastError(), ")");
   GlobalVariablesFlush();
  }

#endif
