//+------------------------------------------------------------------+
//| TavroSignal.mqh                                                  |
//| The decisions of TAVRO_Executor: what the signal file says,      |
//| whether it is fresh and news, which order brings the positions   |
//| to the word, and what a trade server's answer calls for.         |
//+------------------------------------------------------------------+
// Written in the part of MQL5 that is also C++ (no arrays, classes, pointers or calls to
// the terminal), so that the project's test suite compiles these very lines with a C++
// compiler and checks them.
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
// Not a word of the file: the target of a protection that closes this advisor's positions.
#define TAVRO_FLAT "FLAT"

// Passing refusals are tried again after 1, 2, 4 ... seconds, at most this far apart.
#define TAVRO_MAX_BACKOFF_SECONDS 60

// What one reading of the signal file comes to.
enum TavroReading
  {
   TAVRO_ACT,        // a fresh word other than the last one taken: work towards it
   TAVRO_REPEAT,     // the last word taken, again
   TAVRO_FIRST_WORD, // the word found at the very first start, with nothing kept: taken, not acted on
   TAVRO_STALE,      // a word the advisor cannot hold for fresh
   TAVRO_NOT_A_WORD, // the first line is not BUY, SELL or HOLD
   TAVRO_NO_FILE     // the file is missing or cannot be read
  };

// Which word the advisor holds to; set up by tavro_watch_reset.
struct TavroWatch
  {
   bool              started;      // the first reading has been taken
   string            word;         // the last word taken: acted on, kept from before, or found at the first start
   int               last_reading; // the reading before, -1 for none
  };

// `kept_word` is the word reached before a restart, "" when nothing is kept.
void tavro_watch_reset(TavroWatch &state, const string &kept_word)
  {
   state.started = false;
   state.word = kept_word;
   state.last_reading = -1;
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

// The word as a terminal global variable keeps it, and back; 0 and "" for none.
double tavro_word_code(const string &word)
  {
   if(word == TAVRO_BUY)
      return 1.0;
   if(word == TAVRO_SELL)
      return 2.0;
   if(word == TAVRO_HOLD)
      return 3.0;
   return 0.0;
  }

string tavro_word_of_code(double code)
  {
   if(code == 1.0)
      return TAVRO_BUY;
   if(code == 2.0)
      return TAVRO_SELL;
   if(code == 3.0)
      return TAVRO_HOLD;
   return "";
  }

// A file time more than `max_age` seconds from `now`, either way. A time far in the future
// says the clocks disagree, and then the file's age cannot be judged either.
bool tavro_is_stale(datetime modified, datetime now, int max_age)
  {
   if(modified > now)
      return modified - now > max_age;
   return now - modified > max_age;
  }

// The file's modification time as the advisor has seen it. Which clock the terminal's
// file times follow is not documented, so once the advisor has seen the time change it
// judges freshness by its own clock alone: the file is fresh while it saw it change
// within the stale age. Set up by tavro_file_clock_reset.
struct TavroFileClock
  {
   bool              seen;          // a modification time has been read
   datetime          modified;      // the last one read
   bool              change_seen;   // the advisor has seen it change
   ulong             changed_at_ms; // when, by the advisor's own clock (GetTickCount64)
  };

void tavro_file_clock_reset(TavroFileClock &clock)
  {
   clock.seen = false;
   clock.modified = 0;
   clock.change_seen = false;
   clock.changed_at_ms = 0;
  }

void tavro_note_modified(TavroFileClock &clock, datetime modified, ulong now_ms)
  {
   if(clock.seen && modified != clock.modified)
     {
      clock.change_seen = true;
      clock.changed_at_ms = now_ms;
     }
   clock.seen = true;
   clock.modified = modified;
  }

// Fresh: seen to change within `max_age` seconds. Before any change has been seen (at
// start-up), the file time is compared with the local clock instead.
bool tavro_is_fresh(const TavroFileClock &clock, datetime local_now, ulong now_ms,
                    int max_age)
  {
   if(clock.change_seen)
      return now_ms - clock.changed_at_ms <= (ulong)max_age * 1000;
   return !tavro_is_stale(clock.modified, local_now, max_age);
  }

// Takes one reading: `readable` false when the file could not be opened or read, else
// `word` is its word ("" for none) and `fresh` whether it is fresh. Only the very first
// reading, with nothing kept from before, takes a fresh word without acting on it, so
// that attaching the advisor for the first time never acts on a word written before.
TavroReading tavro_observe(TavroWatch &state, bool readable, const string &word, bool fresh)
  {
   bool first = !state.started;
   state.started = true;
   if(!readable)
      return TAVRO_NO_FILE;
   if(word == "")
      return TAVRO_NOT_A_WORD;
   if(!fresh)
      return TAVRO_STALE;
   if(first && state.word == "")
     {
      state.word = word;
      return TAVRO_FIRST_WORD;
     }
   if(word == state.word)
      return TAVRO_REPEAT;
   state.word = word;
   return TAVRO_ACT;
  }

// After a word is dropped unreached, the next fresh word is acted on whatever it is: the
// positions may be anywhere between the word before and the one dropped.
void tavro_watch_forget(TavroWatch &state)
  {
   state.word = "";
  }

// Whether a reading goes to the log: every action, never a repeat, and any other reading
// only when it differs from the one before, so that a file that stays stale or missing
// takes one line rather than one per timer event.
bool tavro_worth_logging(TavroWatch &state, TavroReading reading)
  {
   bool news = reading == TAVRO_ACT || (reading != TAVRO_REPEAT && reading != state.last_reading);
   state.last_reading = reading;
   return news;
  }

// Positions of this advisor are those on the chart's symbol with its magic number.
bool tavro_is_ours(string position_symbol, long position_magic, string symbol, long magic)
  {
   return position_symbol == symbol && position_magic == magic;
  }

// Decimals of the volume step, for writing volumes: 2 for 0.01, 0 for 1.
int tavro_volume_digits(double step)
  {
   int digits = 0;
   double scaled = step;
   while(digits < 8 && MathAbs(scaled - MathRound(scaled)) > 1e-7)
     {
      scaled *= 10.0;
      digits++;
     }
   return digits;
  }

// Whole steps of `step` within `lots`, to the step's decimals. Lots are decimal and doubles
// binary: 0.03 / 0.01 comes to 2.9999999999999996, which is three steps, and three steps of
// 0.01 to 0.030000000000000002, which is 0.03.
double tavro_round_down(double lots, double step)
  {
   double whole = lots;
   if(step > 0.0)
      whole = MathFloor(lots / step + 1e-7) * step;
   return NormalizeDouble(whole, tavro_volume_digits(step));
  }

// The lot size rounded down to the symbol's step, or 0 where that cannot be traded:
// below the minimum or above the maximum.
double tavro_fit_volume(double lot, double min_lots, double max_lots, double step_lots)
  {
   double fitted = tavro_round_down(lot, step_lots);
   if(fitted < min_lots - 1e-9 || fitted > max_lots + 1e-9)
      return 0.0;
   return fitted;
  }

// What `held` lacks of `wanted`, rounded down to the step; 0 when less than the symbol's
// minimum is missing (after a partial fill, say).
double tavro_volume_to_open(double wanted, double held, double min_lots, double step_lots)
  {
   double missing = tavro_round_down(wanted - held, step_lots);
   if(missing < min_lots - 1e-9)
      return 0.0;
   return missing;
  }

// What `held` has beyond `wanted`, rounded down to the step: 0 within a step of it.
double tavro_volume_beyond(double wanted, double held, double step_lots)
  {
   if(held <= wanted)
      return 0.0;
   return tavro_round_down(held - wanted, step_lots);
  }

// How much of a position of `position_lots` to close to take `excess` off: the excess, or
// the whole position where it holds no more, or where closing only the excess would close
// or leave less than the symbol's minimum (then the lot is opened again afterwards).
double tavro_volume_to_close(double excess, double position_lots, double min_lots,
                             double step_lots)
  {
   double part = tavro_round_down(excess, step_lots);
   if(position_lots <= part + 1e-9 || part < min_lots - 1e-9 ||
      position_lots - part < min_lots - 1e-9)
      return position_lots;
   return part;
  }

// The next order towards a word, given this advisor's positions on the symbol: BUY wants
// none of its shorts and a long of exactly the lot size (within the volume step), SELL the
// mirror; HOLD asks for nothing; FLAT for none of either. Closes come first, so that the two sides are never held
// at once, and more than the lot (after a duplicate) is closed down to it.
enum TavroStep
  {
   TAVRO_REACHED,      // the positions show the word
   TAVRO_CLOSE_LONG,   // close one of the longs
   TAVRO_CLOSE_SHORT,  // close one of the shorts
   TAVRO_OPEN_LONG,    // open a long of what is missing
   TAVRO_OPEN_SHORT,   // open a short of what is missing
   TAVRO_REDUCE_LONG,  // close what the longs hold beyond the lot
   TAVRO_REDUCE_SHORT  // close what the shorts hold beyond the lot
  };

TavroStep tavro_next_step(const string &word, double long_volume, double short_volume,
                          double wanted, double min_lots, double step_lots)
  {
   if(word == TAVRO_FLAT)
     {
      if(long_volume > 0.0)
         return TAVRO_CLOSE_LONG;
      if(short_volume > 0.0)
         return TAVRO_CLOSE_SHORT;
     }
   if(word == TAVRO_BUY)
     {
      if(short_volume > 0.0)
         return TAVRO_CLOSE_SHORT;
      if(tavro_volume_beyond(wanted, long_volume, step_lots) > 0.0)
         return TAVRO_REDUCE_LONG;
      if(tavro_volume_to_open(wanted, long_volume, min_lots, step_lots) > 0.0)
         return TAVRO_OPEN_LONG;
     }
   if(word == TAVRO_SELL)
     {
      if(long_volume > 0.0)
         return TAVRO_CLOSE_LONG;
      if(tavro_volume_beyond(wanted, short_volume, step_lots) > 0.0)
         return TAVRO_REDUCE_SHORT;
      if(tavro_volume_to_open(wanted, short_volume, min_lots, step_lots) > 0.0)
         return TAVRO_OPEN_SHORT;
     }
   return TAVRO_REACHED;
  }

bool tavro_is_open(TavroStep step)
  {
   return step == TAVRO_OPEN_LONG || step == TAVRO_OPEN_SHORT;
  }

// A stop loss (`is_stop`) or take profit `points` points from `open`, for a long or a short.
double tavro_stop_price(bool is_long, bool is_stop, double open, int points, double point)
  {
   double distance = points * point;
   if(is_long == is_stop)
      return open - distance;
   return open + distance;
  }

// A stop loss or take profit moved, where need be, to at least `min_distance` from `close`,
// the price at which the position closes (the bid for a long, the ask for a short), on the
// side where it belongs.
double tavro_stop_kept_away(bool is_long, bool is_stop, double price, double close,
                            double min_distance)
  {
   if(is_long == is_stop && price > close - min_distance)
      return close - min_distance;
   if(is_long != is_stop && price < close + min_distance)
      return close + min_distance;
   return price;
  }

// A stop loss or take profit on a whole number of ticks, rounded away from the price, at
// the symbol's digits.
double tavro_stop_on_tick(bool is_long, bool is_stop, double price, double tick, int digits)
  {
   double kept = price;
   if(tick > 0.0 && is_long == is_stop)
      kept = MathFloor(price / tick + 1e-7) * tick;
   if(tick > 0.0 && is_long != is_stop)
      kept = MathCeil(price / tick - 1e-7) * tick;
   return NormalizeDouble(kept, digits);
  }

// The lot that loses `percent` of `balance` when a stop loss `points` points away is
// reached: rounded down to the step and held to the maximum; 0 below the minimum or where
// the symbol gives no tick value.
double tavro_risk_volume(double balance, double percent, int points, double point,
                         double tick_size, double tick_value, double min_lots, double max_lots,
                         double step_lots)
  {
   if(balance <= 0.0 || percent <= 0.0 || points <= 0 || tick_size <= 0.0 || tick_value <= 0.0)
      return 0.0;
   double loss_per_lot = points * point / tick_size * tick_value;
   double lots = tavro_round_down(balance * percent / 100.0 / loss_per_lot, step_lots);
   if(lots > max_lots)
      lots = tavro_round_down(max_lots, step_lots);
   if(lots < min_lots - 1e-9)
      return 0.0;
   return lots;
  }

// An instrument's name as compared: its letters in capitals and its digits, nothing else
// ("eur/usd" and "EURUSD" are both EURUSD).
string tavro_instrument_key(const string &name)
  {
   string key = "";
   int length = StringLen(name);
   for(int i = 0; i < length; i++)
     {
      ushort c = StringGetCharacter(name, i);
      if(c >= 'a' && c <= 'z')
         c = (ushort)(c - 'a' + 'A');
      if((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
         key += ShortToString(c);
     }
   return key;
  }

// Neither a letter nor a digit: what a broker puts between a name and its own addition.
bool tavro_is_sign(ushort c)
  {
   return !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9');
  }

// Whether the letters and digits of `name` from `from` to `to`, beside an instrument's name
// up to a sign, are what a broker adds: none (".ecn", "m.", "#"), or small letters beside a
// name in capitals ("m", "pro", "Cash"). Capitals alone ("EUR" of EURUSD, "T" of BTCUSDT)
// name another instrument.
bool tavro_is_affix(const string &name, int from, int to, bool capitals_beside)
  {
   if(from >= to)
      return true;
   for(int i = from; i < to && capitals_beside; i++)
     {
      ushort c = StringGetCharacter(name, i);
      if(c >= 'a' && c <= 'z')
         return true;
     }
   return false;
  }

// Whether `name` is the instrument whose letters and digits in capitals are `key`, with a
// broker's prefix or suffix.
bool tavro_name_with_affix(const string &name, const string &key)
  {
   int length = StringLen(name);
   int wanted = StringLen(key);
   for(int start = 0; start < length; start++)
     {
      int matched = 0;
      int end = start;
      bool capitals = false;
      while(end < length && matched < wanted)
        {
         ushort c = StringGetCharacter(name, end);
         if(tavro_is_sign(c) && matched == 0)
            break;
         if(!tavro_is_sign(c))
           {
            ushort upper = c;
            if(c >= 'a' && c <= 'z')
               upper = (ushort)(c - 'a' + 'A');
            if(upper != StringGetCharacter(key, matched))
               break;
            if(c >= 'A' && c <= 'Z')
               capitals = true;
            matched++;
           }
         end++;
        }
      int before = start;
      while(before > 0 && !tavro_is_sign(StringGetCharacter(name, before - 1)))
         before--;
      int after = end;
      while(after < length && !tavro_is_sign(StringGetCharacter(name, after)))
         after++;
      if(matched == wanted && tavro_is_affix(name, before, start, capitals) &&
         tavro_is_affix(name, end, after, capitals))
         return true;
     }
   return false;
  }

// Whether two names are the same instrument, a broker's prefix or suffix allowed on either:
// EURUSD is EURUSD.ecn, EURUSDm and m.EURUSD; USD alone is not EURUSD.
bool tavro_same_instrument(string a, string b)
  {
   string ka = tavro_instrument_key(a);
   string kb = tavro_instrument_key(b);
   if(ka == "" || kb == "")
      return false;
   if(ka == kb)
      return true;
   if(StringLen(ka) < StringLen(kb))
      return tavro_name_with_affix(b, ka);
   return tavro_name_with_affix(a, kb);
  }

// The value of `key` in one line of blank-separated key=value fields, "" when it has none.
string tavro_info_value(const string &text, string key)
  {
   int length = StringLen(text);
   int end = 0;
   while(end < length && !tavro_ends_line(StringGetCharacter(text, end)))
      end++;
   int at = 0;
   while(at < end)
     {
      while(at < end && tavro_is_blank(StringGetCharacter(text, at)))
         at++;
      int field_end = at;
      while(field_end < end && !tavro_is_blank(StringGetCharacter(text, field_end)))
         field_end++;
      string field = StringSubstr(text, at, field_end - at);
      string head = key + "=";
      if(StringLen(field) >= StringLen(head) && StringSubstr(field, 0, StringLen(head)) == head)
         return StringSubstr(field, StringLen(head));
      at = field_end;
     }
   return "";
  }

// What an answer of the trade server calls for.
enum TavroAnswer
  {
   TAVRO_ACCEPTED,      // done, placed or partly done: read the positions again
   TAVRO_PASSING,       // try again after a back-off; also no answer at all (0)
   TAVRO_MARKET_CLOSED, // try again when the symbol's next session opens
   TAVRO_NOT_ALLOWED,   // try again once trading is allowed
   TAVRO_LASTING        // give up until the word changes: the trader has to change something
  };

TavroAnswer tavro_answer_kind(uint retcode)
  {
   switch(retcode)
     {
      case TRADE_RETCODE_PLACED:
      case TRADE_RETCODE_DONE:
      case TRADE_RETCODE_DONE_PARTIAL:
         return TAVRO_ACCEPTED;
      case TRADE_RETCODE_REQUOTE:
      case TRADE_RETCODE_REJECT:
      case TRADE_RETCODE_CANCEL:
      case TRADE_RETCODE_ERROR:
      case TRADE_RETCODE_TIMEOUT:
      case TRADE_RETCODE_INVALID_PRICE:
      case TRADE_RETCODE_PRICE_CHANGED:
      case TRADE_RETCODE_PRICE_OFF:
      case TRADE_RETCODE_ORDER_CHANGED:
      case TRADE_RETCODE_TOO_MANY_REQUESTS:
      case TRADE_RETCODE_LOCKED:
      case TRADE_RETCODE_FROZEN:
      case TRADE_RETCODE_CONNECTION:
      case TRADE_RETCODE_POSITION_CLOSED:
      case TRADE_RETCODE_INVALID_CLOSE_VOLUME:
      case TRADE_RETCODE_CLOSE_ORDER_EXIST:
      // OrderSend without a return code: the request did not reach the server or its
      // answer was lost. Nothing says it lasts; the advisor first waits to see whether it
      // went through after all.
      case 0:
         return TAVRO_PASSING;
      case TRADE_RETCODE_MARKET_CLOSED:
         return TAVRO_MARKET_CLOSED;
      case TRADE_RETCODE_CLIENT_DISABLES_AT:
         return TAVRO_NOT_ALLOWED;
      default:
         return TAVRO_LASTING;
     }
   return TAVRO_LASTING;
  }

// Seconds before the next try after `count` passing refusals in a row: 1, 2, 4, ...
// up to TAVRO_MAX_BACKOFF_SECONDS.
int tavro_backoff_seconds(int count)
  {
   int seconds = 1;
   for(int i = 1; i < count && seconds < TAVRO_MAX_BACKOFF_SECONDS; i++)
      seconds *= 2;
   if(seconds > TAVRO_MAX_BACKOFF_SECONDS)
      seconds = TAVRO_MAX_BACKOFF_SECONDS;
   return seconds;
  }

// The code and its description in the MQL5 reference's words, shortened where long.
string tavro_retcode_text(uint retcode)
  {
   string text = "unknown return code";
   switch(retcode)
     {
      case 0: text = "no answer"; break;
      case TRADE_RETCODE_REQUOTE: text = "Requote"; break;
      case TRADE_RETCODE_REJECT: text = "Request rejected"; break;
      case TRADE_RETCODE_CANCEL: text = "Request canceled by trader"; break;
      case TRADE_RETCODE_PLACED: text = "Order placed"; break;
      case TRADE_RETCODE_DONE: text = "Request completed"; break;
      case TRADE_RETCODE_DONE_PARTIAL: text = "Only part of the request was completed"; break;
      case TRADE_RETCODE_ERROR: text = "Request processing error"; break;
      case TRADE_RETCODE_TIMEOUT: text = "Request canceled by timeout"; break;
      case TRADE_RETCODE_INVALID: text = "Invalid request"; break;
      case TRADE_RETCODE_INVALID_VOLUME: text = "Invalid volume in the request"; break;
      case TRADE_RETCODE_INVALID_PRICE: text = "Invalid price in the request"; break;
      case TRADE_RETCODE_INVALID_STOPS: text = "Invalid stops in the request"; break;
      case TRADE_RETCODE_TRADE_DISABLED: text = "Trade is disabled"; break;
      case TRADE_RETCODE_MARKET_CLOSED: text = "Market is closed"; break;
      case TRADE_RETCODE_NO_MONEY: text = "There is not enough money to complete the request"; break;
      case TRADE_RETCODE_PRICE_CHANGED: text = "Prices changed"; break;
      case TRADE_RETCODE_PRICE_OFF: text = "There are no quotes to process the request"; break;
      case TRADE_RETCODE_INVALID_EXPIRATION: text = "Invalid order expiration date in the request"; break;
      case TRADE_RETCODE_ORDER_CHANGED: text = "Order state changed"; break;
      case TRADE_RETCODE_TOO_MANY_REQUESTS: text = "Too frequent requests"; break;
      case TRADE_RETCODE_NO_CHANGES: text = "No changes in request"; break;
      case TRADE_RETCODE_SERVER_DISABLES_AT: text = "Autotrading disabled by server"; break;
      case TRADE_RETCODE_CLIENT_DISABLES_AT: text = "Autotrading disabled by client terminal"; break;
      case TRADE_RETCODE_LOCKED: text = "Request locked for processing"; break;
      case TRADE_RETCODE_FROZEN: text = "Order or position frozen"; break;
      case TRADE_RETCODE_INVALID_FILL: text = "Invalid order filling type"; break;
      case TRADE_RETCODE_CONNECTION: text = "No connection with the trade server"; break;
      case TRADE_RETCODE_ONLY_REAL: text = "Operation is allowed only for live accounts"; break;
      case TRADE_RETCODE_LIMIT_ORDERS: text = "The number of pending orders has reached the limit"; break;
      case TRADE_RETCODE_LIMIT_VOLUME: text = "The volume of orders and positions for the symbol has reached the limit"; break;
      case TRADE_RETCODE_INVALID_ORDER: text = "Incorrect or prohibited order type"; break;
      case TRADE_RETCODE_POSITION_CLOSED: text = "Position has already been closed"; break;
      case TRADE_RETCODE_INVALID_CLOSE_VOLUME: text = "A close volume exceeds the current position volume"; break;
      case TRADE_RETCODE_CLOSE_ORDER_EXIST: text = "A close order already exists for the position"; break;
      case TRADE_RETCODE_LIMIT_POSITIONS: text = "The number of open positions has reached the server's limit"; break;
      case TRADE_RETCODE_REJECT_CANCEL: text = "The pending order activation request is rejected"; break;
      case TRADE_RETCODE_LONG_ONLY: text = "Only long positions are allowed for the symbol"; break;
      case TRADE_RETCODE_SHORT_ONLY: text = "Only short positions are allowed for the symbol"; break;
      case TRADE_RETCODE_CLOSE_ONLY: text = "Only position closing is allowed for the symbol"; break;
      case TRADE_RETCODE_FIFO_CLOSE: text = "Position closing is allowed only by FIFO rule"; break;
      case TRADE_RETCODE_HEDGE_PROHIBITED: text = "Opposite positions on a single symbol are disabled"; break;
     }
   return IntegerToString((long)retcode) + " " + text;
  }

// What the trader can change after a lasting refusal.
string tavro_advice(uint retcode)
  {
   switch(retcode)
     {
      case TRADE_RETCODE_INVALID_VOLUME:
         return "set a lot size within the symbol's volume limits";
      case TRADE_RETCODE_NO_MONEY:
         return "lower the lot size or add funds";
      case TRADE_RETCODE_TRADE_DISABLED:
         return "the broker does not allow trading this symbol; attach the advisor to another";
      case TRADE_RETCODE_LONG_ONLY:
      case TRADE_RETCODE_SHORT_ONLY:
      case TRADE_RETCODE_CLOSE_ONLY:
         return "the broker restricts this symbol; close or open by hand, or attach the advisor to another";
      case TRADE_RETCODE_LIMIT_VOLUME:
      case TRADE_RETCODE_LIMIT_POSITIONS:
      case TRADE_RETCODE_LIMIT_ORDERS:
         return "close other positions or orders, or lower the lot size";
      case TRADE_RETCODE_INVALID_FILL:
         return "the server accepts none of the filling modes the symbol lists; ask the broker";
      case TRADE_RETCODE_SERVER_DISABLES_AT:
         return "the broker does not allow automated trading on this account";
      case TRADE_RETCODE_HEDGE_PROHIBITED:
      case TRADE_RETCODE_FIFO_CLOSE:
         return "the account's rules refuse this order; close the positions by hand";
      default:
         return "see the trade server return codes in the MQL5 reference";
     }
   return "see the trade server return codes in the MQL5 reference";
  }

// The reference's limit on the name of a terminal global variable.
#define TAVRO_GLOBAL_NAME_MAX 63

// Sixteen hexadecimal digits of a 64-bit FNV-1a hash of the text's characters.
string tavro_hash_text(const string &text)
  {
   ulong hash = 0xcbf29ce484222325;
   int length = StringLen(text);
   for(int i = 0; i < length; i++)
     {
      hash ^= (ulong)StringGetCharacter(text, i);
      hash *= 1099511628211;
     }
   string digits = "";
   for(int shift = 60; shift >= 0; shift -= 4)
      digits += StringSubstr("0123456789abcdef", (int)((hash >> shift) & 15), 1);
   return digits;
  }

// The name of a terminal global variable for `identity`: the identity itself where it fits
// the terminal's limit, else as much of it as fits with a hash of the whole, so that every
// symbol, magic number and login gets a name of its own that the terminal accepts.
string tavro_global_name(string identity)
  {
   if(StringLen(identity) <= TAVRO_GLOBAL_NAME_MAX)
      return identity;
   return StringSubstr(identity, 0, TAVRO_GLOBAL_NAME_MAX - 17) + "#" + tavro_hash_text(identity);
  }

// An age as the chart shows it: "45 s", "12 min", "5 h", "3 days".
string tavro_age_text(long seconds)
  {
   if(seconds < 0)
      seconds = 0;
   if(seconds < 120)
      return IntegerToString(seconds) + " s";
   if(seconds < 120 * 60)
      return IntegerToString(seconds / 60) + " min";
   if(seconds < 48 * 3600)
      return IntegerToString(seconds / 3600) + " h";
   return IntegerToString(seconds / 86400) + " days";
  }

// A number as the log writes lots: up to eight decimals, no trailing zeros.
string tavro_decimal(double value)
  {
   string text = DoubleToString(value, 8);
   int end = StringLen(text);
   while(end > 0 && StringGetCharacter(text, end - 1) == '0')
      end--;
   if(end > 0 && StringGetCharacter(text, end - 1) == '.')
      end--;
   return StringSubstr(text, 0, end);
  }

#endif
