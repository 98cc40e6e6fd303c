//+------------------------------------------------------------------+
//| TavroBook.mqh                                                    |
//| This advisor's positions on the symbol, as one look finds them.  |
//+------------------------------------------------------------------+
#ifndef TAVRO_BOOK_MQH
#define TAVRO_BOOK_MQH

struct Book
  {
   double            long_volume;
   double            short_volume;
   ulong             long_ticket;         // one of the longs, 0 for none
   double            long_ticket_volume;
   ulong             short_ticket;        // one of the shorts, 0 for none
   double            short_ticket_volume;
   ulong             foreign_ticket;      // netting: the symbol's position when it is not this advisor's
   long              foreign_magic;
   string            signature;           // tickets and volumes, to see whether an order shows yet
   string            tickets;             // the tickets, each between blanks
   double            long_price;          // the open price of the newest long, 0 for none
   double            short_price;
   ulong             newest_ticket;       // the newest position, 0 for none
   double            stop_loss;           // its stop loss and take profit, 0 for none
   double            take_profit;
   bool              unprotected;         // one of the positions has no stop loss
  };

//+------------------------------------------------------------------+
void read_book(Book &book)
  {
   read_book_without(book, "");
  }

//+------------------------------------------------------------------+
// The positions less those whose tickets `skip` lists, each between blanks (" 12 34 "):
// the book as it would be once they are closed.
void read_book_without(Book &book, string skip)
  {
   book.long_volume = 0.0;
   book.short_volume = 0.0;
   book.long_ticket = 0;
   book.long_ticket_volume = 0.0;
   book.short_ticket = 0;
   book.short_ticket_volume = 0.0;
   book.foreign_ticket = 0;
   book.foreign_magic = 0;
   book.signature = "";
   book.tickets = " ";
   book.long_price = 0.0;
   book.short_price = 0.0;
   book.newest_ticket = 0;
   book.stop_loss = 0.0;
   book.take_profit = 0.0;
   book.unprotected = false;
   ulong newest_long = 0;
   ulong newest_short = 0;
   for(int i = PositionsTotal() - 1; i >= 0; i--)
     {
      ulong ticket = PositionGetTicket(i);
      if(ticket == 0 || StringFind(skip, " " + IntegerToString((long)ticket) + " ") >= 0)
         continue;
      string symbol = PositionGetString(POSITION_SYMBOL);
      long magic = PositionGetInteger(POSITION_MAGIC);
      if(!tavro_is_ours(symbol, magic, _Symbol, magic_number))
        {
         if(account.netting && symbol == _Symbol)
           {
            book.foreign_ticket = ticket;
            book.foreign_magic = magic;
           }
         continue;
        }
      double held = PositionGetDouble(POSITION_VOLUME);
      book.signature += IntegerToString((long)ticket) + ":" + DoubleToString(held, sizing.digits) + " ";
      book.tickets += IntegerToString((long)ticket) + " ";
      double price = PositionGetDouble(POSITION_PRICE_OPEN);
      double stop_loss = PositionGetDouble(POSITION_SL);
      if(stop_loss == 0.0)
         book.unprotected = true;
      if(ticket > book.newest_ticket)
        {
         book.newest_ticket = ticket;
         book.stop_loss = stop_loss;
         book.take_profit = PositionGetDouble(POSITION_TP);
        }
      if(PositionGetInteger(POSITION_TYPE) == POSITION_TYPE_BUY)
        {
         book.long_volume += held;
         book.long_ticket = ticket;
         book.long_ticket_volume = held;
         if(ticket > newest_long)
           {
            newest_long = ticket;
            book.long_price = price;
           }
        }
      else
        {
         book.short_volume += held;
         book.short_ticket = ticket;
         book.short_ticket_volume = held;
         if(ticket > newest_short)
           {
            newest_short = ticket;
            book.short_price = price;
           }
        }
     }
  }

//+------------------------------------------------------------------+
string foreign_position(const Book &book)
  {
   return("the " + _Symbol + " position #" + IntegerToString((long)book.foreign_ticket) +
          " on this " + account.kind + " account carries magic number " +
          IntegerToString(book.foreign_magic) + ", not " + IntegerToString(magic_number));
  }

//+------------------------------------------------------------------+
// Whether the ticket is among those the book lists.
bool book_has(const Book &book, ulong ticket)
  {
   return StringFind(book.tickets, " " + IntegerToString((long)ticket) + " ") >= 0;
  }

//+------------------------------------------------------------------+
// "long 0.02", "short 0.01", "long 0.01 and short 0.01", "nothing".
string holding_text(const Book &book)
  {
   if(book.long_volume > 0.0 && book.short_volume > 0.0)
      return("long " + tavro_decimal(book.long_volume) + " and short " +
             tavro_decimal(book.short_volume));
   if(book.long_volume > 0.0)
      return("long " + tavro_decimal(book.long_volume));
   if(book.short_volume > 0.0)
      return("short " + tavro_decimal(book.short_volume));
   return("nothing");
  }

//+------------------------------------------------------------------+
// What the positions hold towards the word, as the log says it: "short 0.01 lots".
string holding(const string &word, const Book &book)
  {
   if(word == TAVRO_BUY)
      return("long " + tavro_decimal(book.long_volume) + " lots");
   return("short " + tavro_decimal(book.short_volume) + " lots");
  }

#endif
