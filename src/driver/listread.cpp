#include "driver/listread.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "output/textrec.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Characters that end an unquoted value.
bool EndsValue(char c) { return IsBlank(c) || c == ',' || c == '/'; }

// The text up to the next LF into `text`, without it; false at the end of
// the file when nothing is left. At most ListLineLength characters are
// taken (and a CR right before the LF): a longer line ends the run after
// ListLineLength + 1 of its characters, however long it goes on.
bool ReadToLineFeed(ListFile& file, std::string& text)
{
    text.clear();
    bool any = false;
    for (int c; (c = file.in.get()) != std::char_traits<char>::eof();) {
        any = true;
        if (c == '\n')
            return true;
        if (text.size() == ListLineLength && !(c == '\r' && file.in.peek() == '\n')) {
            // Before the first line feed a CR-only file is one line.
            const std::string hint =
                file.line == 0 && text.find('\r') != std::string::npos
                    ? " (a file whose lines end in CR alone is taken whole as one line first)"
                    : "";
            ListError(file, file.line + 1,
                      "the line is longer than " + std::to_string(ListLineLength) + " characters" + hint);
        }
        text.push_back(static_cast<char>(c));
    }
    if (file.in.bad())
        ListError(file, file.line + 1, "the file cannot be read");
    return any;
}

// The next line of the file into `text`; false at the end of the file. A
// carriage return before the line end belongs to the line end, so files
// written with CR LF read the same as files with LF. A file with carriage
// returns but no line feed at all has its lines ended by CR alone: every
// read starts on a line of its own, so no case file is valid as one line and
// no LF or CR LF file reads differently. In those, a CR inside a line (even
// in a quoted name) stays part of the line.
bool NextLine(ListFile& file, std::string& text)
{
    if (file.crOnly) {
        if (file.crNext >= file.crText.size())
            return false;
        std::size_t end = file.crText.find('\r', file.crNext);
        if (end == std::string::npos)
            end = file.crText.size();
        text.assign(file.crText, file.crNext, end - file.crNext);
        file.crNext = end + 1;
        ++file.line;
        return true;
    }
    if (!ReadToLineFeed(file, text))
        return false;
    if (file.line == 0 && file.in.eof() && text.find('\r') != std::string::npos) {
        file.crOnly = true;
        file.crText = std::move(text);
        file.crNext = 0;
        return NextLine(file, text);
    }
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    ++file.line;
    if (file.innerCrLine == 0 && text.find('\r') != std::string::npos)
        file.innerCrLine = file.line;
    return true;
}

// The end of the file before `field` has its value. A line with carriage
// returns inside it suggests lines ended by CR alone in a file that also
// holds a line feed, which reads as fewer, longer lines.
[[noreturn]] void EndedBefore(const ListFile& file, const std::string& field)
{
    std::string hint;
    if (file.innerCrLine != 0)
        hint = " (line " + std::to_string(file.innerCrLine) +
               " holds carriage returns within it: CR alone ends a line only in a file without "
               "line feeds)";
    FatalError(file.name + ": the file ends after line " + std::to_string(file.line) + ", before " +
               field + " is read" + hint);
}

// [+-]digits as a 4-byte integer.
void ToInt(const ListFile& file, const std::string& value, const ListField& field)
{
    std::size_t p = 0;
    bool negative = false;
    if (p < value.size() && (value[p] == '+' || value[p] == '-'))
        negative = value[p++] == '-';
    if (p == value.size())
        ListError(file, file.line, "\"" + ListEcho(value) + "\" is not an integer (" + field.name + ")");
    std::int64_t magnitude = 0;
    bool tooLarge = false;
    for (; p < value.size(); ++p) {
        if (!IsDigit(value[p]))
            ListError(file, file.line, "\"" + ListEcho(value) + "\" is not an integer (" + field.name + ")");
        if (!tooLarge) {
            magnitude = magnitude * 10 + (value[p] - '0');
            tooLarge = magnitude > 2147483648LL;
        }
    }
    if (tooLarge || (!negative && magnitude > 2147483647LL))
        ListError(file, file.line,
                  "\"" + ListEcho(value) + "\" does not fit a 4-byte integer (" + field.name + ")");
    *field.i = static_cast<int>(negative ? -magnitude : magnitude);
}

// Integer, fixed-point or exponent form, the exponent letter E or D in either
// case: [+-](digits[.digits] | .digits)[(E|D)[+-]digits].
void ToDouble(const ListFile& file, const std::string& value, const ListField& field)
{
    auto notNumber = [&]() {
        ListError(file, file.line, "\"" + ListEcho(value) + "\" is not a number (" + field.name + ")");
    };
    std::string c = value;
    std::size_t p = 0;
    if (p < c.size() && (c[p] == '+' || c[p] == '-'))
        ++p;
    std::size_t digits = 0;
    for (; p < c.size() && IsDigit(c[p]); ++p)
        ++digits;
    if (p < c.size() && c[p] == '.')
        for (++p; p < c.size() && IsDigit(c[p]); ++p)
            ++digits;
    if (digits == 0)
        notNumber();
    if (p < c.size()) {
        char e = c[p];
        if (e != 'E' && e != 'e' && e != 'D' && e != 'd')
            notNumber();
        c[p++] = 'e';  // the C conversion knows no D exponent
        if (p < c.size() && (c[p] == '+' || c[p] == '-'))
            ++p;
        std::size_t expDigits = 0;
        for (; p < c.size() && IsDigit(c[p]); ++p)
            ++expDigits;
        if (expDigits == 0 || p != c.size())
            notNumber();
    }
    // The form is checked above, so the conversion reads the whole text; it
    // rounds correctly, and only an overflow is refused (an underflow gives
    // zero or a tiny value, as a compiler-generated reader would).
    double x = std::strtod(c.c_str(), nullptr);
    if (std::isinf(x))
        ListError(file, file.line,
                  "\"" + ListEcho(value) + "\" is too large for a double (" + field.name + ")");
    *field.d = x;
}

// A text into its field of ListTextLength characters; a cut that drops more
// than blanks is said, since the name then used is not the one written.
void ToText(const ListFile& file, const std::string& text, const ListField& field)
{
    *field.s = Fixed(text, ListTextLength);
    if (text.find_first_not_of(' ', ListTextLength) != std::string::npos)
        StderrRecord("Warning: " + file.name + ", line " + std::to_string(file.line) + ": " + field.name +
                     " is longer than " + std::to_string(ListTextLength) +
                     " characters and is cut to its first " + std::to_string(ListTextLength) + ", '" +
                     ListEcho(Trim(*field.s)) + "'");
}

void Assign(const ListFile& file, const std::string& value, bool quoted, const std::string& text,
            const ListField& field)
{
    switch (field.kind) {
    case ListField::Int:
        ToInt(file, value, field);
        break;
    case ListField::Double:
        ToDouble(file, value, field);
        break;
    case ListField::Text:
        ToText(file, quoted ? text : value, field);
        break;
    }
}

}  // namespace

std::string ListEcho(const std::string& value)
{
    return ShownText(value, ListEchoLength);
}

void ListError(const ListFile& file, int line, const std::string& message)
{
    FatalError(file.name + ", line " + std::to_string(line) + ": " + message);
}

void ListOpen(ListFile& file, const std::string& path, const std::string& label)
{
    file.name = ListEcho(label);
    file.line = 0;
    file.crOnly = false;
    file.crText.clear();
    file.crNext = 0;
    file.innerCrLine = 0;
    errno = 0;
    file.in.open(path, std::ios::in | std::ios::binary);
    if (!file.in.is_open()) {
        std::string why = errno != 0 ? " (" + std::generic_category().message(errno) + ")" : "";
        FatalError(file.name + ": the file cannot be opened for reading" + why);
    }
}

void ListClose(ListFile& file) { file.in.close(); }

void ListSkip(ListFile& file)
{
    // A read of no values wants nothing from the line, so a file that has
    // already ended is no error here.
    std::string text;
    NextLine(file, text);
}

void ListRead(ListFile& file, std::initializer_list<ListField> fields)
{
    const ListField* next = fields.begin();
    if (next == fields.end()) {
        ListSkip(file);
        return;
    }
    // What stands between the last value and here: a comma makes a following
    // comma a null; so does the start of the read.
    enum { Start, AfterValue, AfterComma } state = Start;
    std::string text;
    std::size_t p = 0;
    if (!NextLine(file, text))
        EndedBefore(file, next->name);
    while (true) {
        while (p < text.size() && IsBlank(text[p]))
            ++p;
        if (p == text.size()) {
            // A line end separates like a blank; the values go on below.
            if (!NextLine(file, text))
                EndedBefore(file, next->name);
            p = 0;
            continue;
        }
        char c = text[p];
        if (c == '/')
            return;
        if (c == ',') {
            ++p;
            if (state != AfterValue && ++next == fields.end())
                return;
            state = AfterComma;
            continue;
        }

        // A repeat count: digits directly followed by an asterisk.
        std::int64_t copies = 1;
        std::size_t q = p;
        while (q < text.size() && IsDigit(text[q]))
            ++q;
        if (q > p && q < text.size() && text[q] == '*') {
            // Counts beyond the fields of the read only need to stay large.
            const std::int64_t enough = static_cast<std::int64_t>(fields.size());
            copies = 0;
            for (std::size_t k = p; k < q && copies <= enough; ++k)
                copies = copies * 10 + (text[k] - '0');
            if (copies == 0)
                ListError(file, file.line, "\"" + ListEcho(text.substr(p, q + 1 - p)) +
                                               "\" is a repeat count of zero (" + next->name + ")");
            p = q + 1;
        }

        // The value itself; after an asterisk nothing stands for nulls.
        bool isNull = p == text.size() || EndsValue(text[p]);
        bool quoted = false;
        std::string value, quotedText;
        if (!isNull) {
            std::size_t start = p;
            if (text[p] == '\'' || text[p] == '"') {
                char quote = text[p++];
                quoted = true;
                while (true) {
                    if (p == text.size())
                        ListError(file, file.line,
                                  "the text " + ListEcho(text.substr(start)) + " has no closing " +
                                      (quote == '"' ? "quotation mark" : "apostrophe") + " (" +
                                      next->name + ")");
                    if (text[p] == quote) {
                        if (p + 1 < text.size() && text[p + 1] == quote) {
                            quotedText += quote;
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    quotedText += text[p++];
                }
                if (p < text.size() && !EndsValue(text[p]))
                    ListError(file, file.line, "\"" + ListEcho(text.substr(start, p + 1 - start)) +
                                                   "\" has text after its closing quote (" +
                                                   next->name + ")");
            } else {
                while (p < text.size() && !EndsValue(text[p]))
                    ++p;
            }
            value = text.substr(start, p - start);
        }
        for (std::int64_t k = 0; k < copies; ++k) {
            if (!isNull)
                Assign(file, value, quoted, quotedText, *next);
            if (++next == fields.end())
                return;
        }
        state = AfterValue;
    }
}
