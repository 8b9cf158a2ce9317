// Text records: every line the program writes goes through this layer.
// Free-form records (list of items, fixed number fields), formatted records
// (I, F and E edit fields, literals, repeat groups), fixed-length text
// operations, the console and standard error (CR LF, one whole record per
// write even from several threads) and records written into output files.
// The output files themselves and the stops have units of their own; every
// writer of records uses them, so they come with this header.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "output/outfile.h"
#include "output/stop.h"

// One item of a free-form write.
struct FreeItem {
    enum Kind { Text, Int32, Int64, Double, Single } kind;
    std::string text;
    std::int64_t i = 0;
    double d = 0;
    float f = 0;

    FreeItem(const char* s) : kind(Text), text(s) {}
    FreeItem(const std::string& s) : kind(Text), text(s) {}
    FreeItem(std::int32_t v) : kind(Int32), i(v) {}
    FreeItem(std::int64_t v) : kind(Int64), i(v) {}
    FreeItem(double v) : kind(Double), d(v) {}
    FreeItem(float v) : kind(Single), f(v) {}
};
using FreeList = std::vector<FreeItem>;

// One item of a formatted write: an integer for I fields, a real for F and E,
// or no value, whose field of any kind is filled with asterisks.
struct FmtItem {
    bool isInt;
    bool none = false;
    std::int64_t i = 0;
    double d = 0;

    FmtItem(std::int32_t v) : isInt(true), i(v) {}
    FmtItem(std::int64_t v) : isInt(true), i(v) {}
    FmtItem(double v) : isInt(false), d(v) {}
    static FmtItem None()
    {
        FmtItem item(0);
        item.none = true;
        return item;
    }
};
using FmtList = std::vector<FmtItem>;

// The record(s) of one free-form write: one record unless the items overflow
// the 80-character record width.
std::vector<std::string> FreeFormRecords(const FreeList& items);

// The record of one formatted write. The layout is written as usual, e.g.
// "(I6,3(' ',F10.3),' ',I2)": literals in apostrophes (a doubled apostrophe
// stands for one), Iw, Fw.d, Ew.d, each with an optional repeat count, and
// repeat groups n(...). Once the items are used up, the literals up to the
// next edit field are still written. A malformed layout, an integer for an F
// or E field, a real for an I field or more items than edit fields end the
// program with an error message.
std::string FormattedRecord(const std::string& layout, const FmtList& items);

// Edit fields of exactly w characters; NaN, Infinity or Inf right-aligned for
// values that are not finite. An F field too narrow for its value writes it
// in exponent form with as many significant digits as the w columns hold,
// and in the narrowest fields, where a two-digit exponent would leave fewer
// than three digits, with a one-digit exponent that keeps one more (F7.1 of
// 138918.8 gives 1.39E+5, F9.3 gives 1.389E+05), so that the columns stay
// aligned and no value is lost; I and E fields, and an F field too narrow
// even for that (below four columns, five when negative), give w asterisks.
// A count is never shown rounded, so I fields stay asterisks.
std::string FieldI(std::int64_t v, int w);
std::string FieldF(double v, int w, int d);
std::string FieldE(double v, int w, int d);

// A text as a message shows it: every control character (C0, DEL, C1), the
// byte-order mark and every byte that is not part of a UTF-8 character
// written as \xhh (the mark as \xef\xbb\xbf), so that no terminal control
// sequence or NUL reaches the terminal and no value looks empty; longer than
// `limit` bytes, its first `limit` bytes and "..." (a UTF-8 character is
// never split).
std::string ShownText(const std::string& text, std::size_t limit = std::string::npos);
// A number as a message shows it: the shortest text that reads back the same.
std::string ShownNumber(double x);

// Fixed-length texts.
std::string Fixed(const std::string& s, int n);             // cut or blank-pad to n
std::string TextBuild(int n, const std::string& field);     // field into n blanks
std::string AdjustL(const std::string& s);                  // leading blanks to the end
std::string Trim(const std::string& s);                     // trailing blanks dropped

// Console (standard output) and standard error: each record ends with CR LF.
void ConsoleWrite(const FreeList& items);
void ConsoleFormatted(const std::string& layout, const FmtList& items);
void ConsoleRecords(const std::vector<std::string>& records);
void StderrRecord(const std::string& record);
// A stop's line: waits for a write to the console or standard error under
// way to end (at once when it is this thread's), flushes standard output and
// writes the line with CR LF on standard error, allocating nothing. The
// console stays taken, so that nothing is written behind the line.
void EndConsoleForStop(const char* line, std::size_t size);

// The system's text for the error err of a call that failed, or for EIO when
// the call set none (the caller clears errno before the call).
std::string SystemErrorText(int err);

// Free-form and formatted records into an output file.
void WriteFree(OutFile& file, const FreeList& items);
void WriteFormatted(OutFile& file, const std::string& layout, const FmtList& items);
