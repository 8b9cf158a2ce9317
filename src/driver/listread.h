// List-directed reading of the case input files.
//
// Every read starts at the beginning of the next line and takes a fixed number
// of values. Values are separated by blanks or tabs, or by a comma with
// optional blanks around it; whatever follows the last value a read takes is
// a remark and is ignored; a read that finds too few values on its line goes
// on with the following lines. A read of no values consumes one line.
// A slash ends a read and leaves its remaining fields unchanged, `r*c` stands
// for r copies of c and `r*` for r nulls, and a null (nothing between two
// commas) leaves its field unchanged. A text is either quoted with
// apostrophes or quotation marks (a doubled quote stands for one) or ends at
// the first blank, comma or slash; it is blank-padded or cut to 60 characters.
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
#include <string>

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

// An input file being read line by line. Lines end in LF or CR LF; a file
// without any line feed whose lines end in CR alone is read whole and split
// at each CR (so its whole text is bound by ListLineLength).
struct ListFile {
    std::ifstream in;
    std::string name;  // as it appears in messages
    int line = 0;      // lines consumed so far
    bool crOnly = false;
    std::string crText;     // the whole text of a CR-only file
    std::size_t crNext = 0; // where its next line starts
    int innerCrLine = 0;    // first line that holds a CR before its end, 0 if none
};

// Opens `path` for reading; `label` names the file in messages. A file that
// cannot be opened ends the run.
void ListOpen(ListFile& file, const std::string& path, const std::string& label);
void ListClose(ListFile& file);

// One read of the given fields, starting at the next line.
void ListRead(ListFile& file, std::initializer_list<ListField> fields);

// A read of no values: consumes the next line, whatever it holds.
void ListSkip(ListFile& file);

// A value or name of the input as a message shows it: the first
// ListEchoLength bytes and "..." when it is longer (a UTF-8 character is
// never split), with every control character (C0, DEL, C1) and every byte
// that is not part of a UTF-8 character written as \xhh, so that no
// terminal control sequence or NUL of the input reaches the terminal.
std::string ListEcho(const std::string& value);

// Ends the run with "<file>, line <n>: <message>".
[[noreturn]] void ListError(const ListFile& file, int line, const std::string& message);
