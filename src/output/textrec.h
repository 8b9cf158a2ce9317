// Text records: every line the program writes goes through this layer.
// Free-form records (list of items, fixed number fields), formatted records
// (I, F and E edit fields, literals, repeat groups), fixed-length text
// operations, the console and standard error (CR LF, one whole record per
// write even from several threads) and output files with first-character
// carriage control.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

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

// One item of a formatted write: an integer for I fields, a real for F and E.
struct FmtItem {
    bool isInt;
    std::int64_t i = 0;
    double d = 0;

    FmtItem(std::int32_t v) : isInt(true), i(v) {}
    FmtItem(std::int64_t v) : isInt(true), i(v) {}
    FmtItem(double v) : isInt(false), d(v) {}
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

// Edit fields of exactly w characters (asterisks when the value does not fit;
// NaN, Infinity or Inf right-aligned for values that are not finite).
std::string FieldI(std::int64_t v, int w);
std::string FieldF(double v, int w, int d);
std::string FieldE(double v, int w, int d);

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

// An output file with first-character carriage control.
struct OutFileState;
struct OutFile {
    std::FILE* f = nullptr;
    bool lineOpen = false;
    std::string name;
    OutFileState* state = nullptr;  // owned by the layer while the file is open
};
// Creates the file or replaces an existing one (trailing blanks of the name
// are dropped); a file that cannot be created ends the program with an error
// message, as does a write that fails (for example on a full disk). Every
// open file is registered, so that a stop by an error or the normal end of
// the program closes it the same way as CloseOutFile; a stop by a signal
// leaves it as its last flush left it.
void OpenOutFile(OutFile& file, const std::string& name);
// The same for a file that must never stand incomplete under its name: it is
// written under the name followed by ".part" in the same folder and renamed
// by CloseOutFile once whole. A failed write and a stop remove the
// temporary file; an earlier file of the name stays until the rename.
void OpenWholeOutFile(OutFile& file, const std::string& name);
void WriteRecord(OutFile& file, const std::string& record);
void WriteFree(OutFile& file, const FreeList& items);
void WriteFormatted(OutFile& file, const std::string& layout, const FmtList& items);
// Hands every record written so far to the system. A regular file written in
// place then also holds the line end of its open line, which the next record
// or the close writes over with the same or its own first byte: what stands
// on disk is a whole file at every moment, even if the process is killed
// before the next flush. A write that fails cuts the file back to what the
// last flush left and ends the program with an error message.
void FlushOutFile(OutFile& file);
// Ends the open line with LF and releases the file; a file opened by
// OpenWholeOutFile takes its name once its close has succeeded, and is
// removed when the close fails. Nothing when not open.
void CloseOutFile(OutFile& file);

// Stop with code 1: the record "1" on standard error, every open output file
// closed, exit status 1.
[[noreturn]] void StopCode1();
// A failure the run cannot go on from (bad input, an output error): the
// message on standard error, every open output file closed, exit status 2.
[[noreturn]] void FatalError(const std::string& message);
// A failed allocation, in the program or in the sparse solver: the
// out-of-memory message, exit status 2.
[[noreturn]] void FatalOutOfMemory();

// The line on standard error after a stop by the signal sig, from the part of
// the program that knows how far the run came; called on a thread of the
// stop's own, never in a signal handler.
using SignalStopLine = std::string (*)(int sig);
// SIGINT, SIGTERM and SIGHUP stop the run: every file written in place keeps
// what its last flush left, every file not yet whole is removed, line(sig)
// goes to standard error and the exit status is 128 + sig. A further signal
// while that or any other stop is under way ends the program at once with
// its own status. A signal ignored when the program started stays ignored.
// SIGPIPE and SIGXFSZ are ignored, so that a closed pipe and a file-size
// limit show as write errors. Called at start-up before the program starts
// any thread.
void InstallStopSignals(SignalStopLine line);
