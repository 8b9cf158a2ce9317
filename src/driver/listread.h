// List-directed reading of the case input files.
//
// Every read starts at the beginning of the next line and takes a fixed number
// of values. Values are separated by blanks or tabs, or by a comma with
// optional blanks around it; whatever follows the last value a read takes is
// a remark and is ignored; a read that finds too few values on its line goes
// on with the following lines. Every line a read reaches holds a value: a
// blank one (nothing but blanks and tabs) ends the run, naming the line and
// the field it should hold. A read of no values consumes one line, whatever
// it holds.
// `r*c` stands for r copies of c. A text is either quoted with apostrophes or
// quotation marks (a doubled quote stands for one) or ends at the first
// blank, comma or slash; it is blank-padded or cut to 60 characters. Every
// text is a file name, so one that holds a NUL byte, a byte-order mark, a
// control character (a tab included) or, unquoted, a quote ends the run. A
// UTF-8 byte-order mark at the start of a file is skipped.
//
// Every field of a read is required: a field left without a value (nothing
// between two commas or before a comma that starts the values, `r*` for r
// nulls, a slash before the last field) ends the run rather than leaving
// the field as it was.
//
// Since the comma separates values, a decimal comma splits a number in two
// (`0,35` is 0 and 35) and the second part falls into the remark. A comma
// that joins a whole number and a run of digits (with an exponent, if any)
// into one word, `20,5` or `4,0E-13`, may be such a comma; one beside a
// number with a point, or in a chain of values joined by commas alone, is
// not. A read with a possible decimal comma among its values, on any of its
// lines, or right after the last one, whose remark then starts with a
// number, is taken for that mistake and ends the run: the split made the
// read take one value more than meant and left the last one to the remark.
//
// A line holds at most ListLineLength characters before its line end.
//
// A file that cannot be read, a line that is too long, a file that ends
// before a read has its values and a value of the wrong form end the run with
// a message that names the file, the line and the field; a value echoed there
// is cut to ListEchoLength characters and "...", and its control characters
// are shown escaped. A text cut to its 60 characters is said in a warning on
// standard error; the read goes on with the cut text.
#pragma once

#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Length of a text field (a file name).
constexpr int ListTextLength = 60;
// Characters of a bad value that a message echoes.
constexpr std::size_t ListEchoLength = 60;
// Characters of one line, far beyond any real line of a case file: what an
// endless input (a device, a file of one huge line) holds beyond it is never
// read.
constexpr std::size_t ListLineLength = 1 << 20;

// One field of a read: where the value goes and the name used in messages.
struct ListField {
    enum Kind { Int, Double, Text } kind;
    int* i = nullptr;
    double* d = nullptr;
    std::string* s = nullptr;  // ListTextLength characters, blank-padded
    std::string name;

    ListField(int& v, std::string n) : kind(Int), i(&v), name(std::move(n)) {}
    ListField(double& v, std::string n) : kind(Double), d(&v), name(std::move(n)) {}
    ListField(std::string& v, std::string n) : kind(Text), s(&v), name(std::move(n)) {}
};

// The text of one input file, read from disk once. Its lines are read as a
// parse asks for them and kept, so that every later parse of the file
// replays them without reading again: a pipe or FIFO reads as a regular file
// does, and an endless input is read no further than a parse asks. Lines end
// in LF or CR LF; a file without any line feed whose lines end in CR alone is
// read whole and split at each CR (so its whole text is bound by
// ListLineLength). Parses of one text may run on several threads at once.
struct ListText {
    enum End { Open, Ended, TooLong, Unreadable };

    std::mutex mutex;
    std::ifstream in;
    std::vector<std::string> lines;  // read so far
    End end = Open;                  // what follows the lines read, once known
    bool tooLongCrOnly = false;      // the too-long line is a whole CR-only file
};

// An input file being parsed: a text and how far this parse has come.
struct ListFile {
    std::shared_ptr<ListText> text;
    std::string name;     // as it appears in messages
    int line = 0;         // lines consumed so far
    int innerCrLine = 0;  // first line that holds a CR before its end, 0 if none
};

// Opens `path` for reading; `label` names the file in messages. A file that
// cannot be opened ends the run.
std::shared_ptr<ListText> ListOpenText(const std::string& path, const std::string& label);

// Starts a parse of `text` from its first line.
void ListOpen(ListFile& file, std::shared_ptr<ListText> text, const std::string& label);
// Starts a parse of the file at `path`, read afresh.
void ListOpen(ListFile& file, const std::string& path, const std::string& label);
// Ends the parse and closes the text's file, so that no descriptor stays
// open for the run: a later parse replays the lines read and finds the text
// ending after them, which is all that a parse asking for the same values
// as this one needs.
void ListClose(ListFile& file);

// One read of the given fields, starting at the next line.
void ListRead(ListFile& file, std::initializer_list<ListField> fields);

// A read of no values: consumes the next line, whatever it holds.
void ListSkip(ListFile& file);

// A value or name of the input as a message shows it: the first
// ListEchoLength bytes and "..." when it is longer (a UTF-8 character is
// never split), with every control character (C0, DEL, C1), a byte-order
// mark and every byte that is not part of a UTF-8 character written as
// \xhh, so that no terminal control sequence or NUL of the input reaches
// the terminal.
std::string ListEcho(const std::string& value);

// Ends the run with "<file>, line <n>: <message>".
[[noreturn]] void ListError(const ListFile& file, int line, const std::string& message);
