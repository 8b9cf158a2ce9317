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
// A file that cannot be read, a file that ends before a read has its values
// and a value of the wrong form end the run with a message that names the
// file, the line and the field; a value echoed there is cut to
// ListEchoLength characters and "...".
#pragma once

#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <string>

// Length of a text field (a file name).
constexpr int ListTextLength = 60;
// Characters of a bad value that a message echoes.
constexpr std::size_t ListEchoLength = 60;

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
// at each CR.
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

// `value` as a message shows it: the first ListEchoLength characters and
// "..." when it is longer (a UTF-8 character is never split).
std::string ListEcho(const std::string& value);

// Ends the run with "<file>, line <n>: <message>".
[[noreturn]] void ListError(const ListFile& file, int line, const std::string& message);
