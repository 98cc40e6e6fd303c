//+------------------------------------------------------------------+
//| TavroSignal.mqh                                                  |
//| The decisions of TAVRO_Executor: what the signal file says,      |
//| whether it is fresh, whether it is news, and which positions     |
//| that closes and opens.                                           |
//+------------------------------------------------------------------+
// Written in the part of MQL5 that is also C++ (no arrays, classes, pointers or
// terminal calls; only StringLen, StringGetCharacter and StringSubstr), so that the
// project's test suite compiles these very lines with a C++ compiler and checks them.
#ifndef TAVRO_SIGNAL_MQH
#define TAVRO_SIGNAL_MQH

// In the terminal's common files folder, where TAVRO Capture writes it.
#define TAVRO_SIGNAL_FILE "tavro_signal.txt"
// TAVRO Capture writes at most six bytes ("SELL" and CR LF); a longer file is read only
// this far, which still holds any first line that could be a word.
#define TAVRO_MAX_FILE_BYTES 64

#define TAVRO_BUY "BUY"
#define TAVRO_SELL "SELL"
#define TAVRO_HOLD "HOLD"

// What one reading of the signal file comes to.
enum TavroReading
  {
   TAVRO_ACT,        // a word other than the last one: act on it
   TAVRO_REPEAT,     // the last word again: nothing to do
   TAVRO_START_WORD, // the word found at start-up: never acted on
   TAVRO_STALE,      // the file was not rewritten within the stale age
   TAVRO_NOT_A_WORD, // the first line is not BUY, SELL or HOLD
   TAVRO_NO_FILE     // the file is missing or cannot be read
  };

// What the advisor remembers between readings; set up by tavro_watch_reset.
struct TavroWatch
  {
   bool              started;      // the start-up reading has been taken
   string            word;         // the last word taken (acted on or found at start-up)
   int               last_reading; // the reading before, -1 for none
  };

void tavro_watch_reset(TavroWatch &watch)
  {
   watch.started = false;
   watch.word = "";
   watch.last_reading = -1;
  }

// Line ends close the first line; NUL too, where the terminal's own conversion of the
// file's bytes into a string stops.
bool tavro_ends_line(ushort c)
  {
   return c == 10 || c == 13 || c == 0;
  }

// Blank, tab, vertical tab and form feed.
bool tavro_is_blank(ushort c)
  {
   return c == 32 || c == 9 || c == 11 || c == 12;
  }

// The word on the file's first line, trimmed: BUY, SELL or HOLD, or "" for anything
// else (an empty or cut file, other words, other cases).
string tavro_signal_word(const string &text)
  {
   int length = StringLen(text);
   int end = 0;
   while(end < length && !tavro_ends_line(StringGetCharacter(text, end)))
      end++;
   int first = 0;
   while(first < end && tavro_is_blank(StringGetCharacter(text, first)))
      first++;
   int last = end;
   while(last > first && tavro_is_blank(StringGetCharacter(text, last - 1)))
      last--;
   if(last == first)
      return "";
   string word = StringSubstr(text, first, last - first);
   if(word == TAVRO_BUY || word == TAVRO_SELL || word == TAVRO_HOLD)
      return word;
   return "";
  }

// TAVRO Capture rewrites the file after every analysis, so an old file means that
// capturing stopped. A time far in the future says the clocks disagree, and then the
// file's age cannot be judged either.
bool tavro_is_stale(datetime modified, datetime now, int stale_seconds)
  {
   if(modified > now)
      return modified - now > stale_seconds;
   return now - modified > stale_seconds;
  }

// Takes one reading: `readable` false when the file could not be opened or read, else
// `text` is its start and `modified` its modification time. The first reading only
// notes the word found there, so that attaching the advisor never acts on a word that
// was written before.
TavroReading tavro_observe(TavroWatch &watch, bool readable, const string &text,
                           datetime modified, datetime now, int stale_seconds)
  {
   string word = "";
   if(readable)
      word = tavro_signal_word(text);
   if(!watch.started)
     {
      watch.started = true;
      watch.word = word;
      if(word != "")
         return TAVRO_START_WORD;
     }
   if(!readable)
      return TAVRO_NO_FILE;
   if(tavro_is_stale(modified, now, stale_seconds))
      return TAVRO_STALE;
   if(word == "")
      return TAVRO_NOT_A_WORD;
   if(word == watch.word)
      return TAVRO_REPEAT;
   watch.word = word;
   return TAVRO_ACT;
  }

// Whether a reading goes to the log: every action, never a repeat, and any other reading
// only when it differs from the one before, so that a file that stays stale or missing
// takes one line rather than one per timer tick.
bool tavro_worth_logging(TavroWatch &watch, TavroReading reading)
  {
   bool news = reading == TAVRO_ACT || (reading != TAVRO_REPEAT && reading != watch.last_reading);
   watch.last_reading = reading;
   return news;
  }

// Positions of this advisor are those on the chart's symbol with its magic number.
bool tavro_is_ours(const string &position_symbol, long position_magic, const string &symbol,
                   long magic)
  {
   return position_symbol == symbol && position_magic == magic;
  }

// BUY closes the advisor's short positions, SELL its long ones, HOLD none.
bool tavro_closes(const string &word, bool position_is_long)
  {
   if(word == TAVRO_BUY)
      return !position_is_long;
   if(word == TAVRO_SELL)
      return position_is_long;
   return false;
  }

// Whether to open a position once the closes are done, given how many positions of the
// advisor are left: BUY opens a long and SELL a short only when none is left. A long
// left at BUY is the one opened before; a short left at BUY is one whose close failed,
// and opening then would hold both sides at once. SELL is the mirror.
bool tavro_opens(const string &word, int positions_left)
  {
   return (word == TAVRO_BUY || word == TAVRO_SELL) && positions_left == 0;
  }

#endif
