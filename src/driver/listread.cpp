#include "driver/listread.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "output/textrec.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Characters that end an unquoted value.
bool EndsValue(char c) { return IsBlank(c) || c == ',' || c == '/'; }

// What an editor may write before UTF-8 text; it is not part of the first
// value.
const std::string ByteOrderMark = "\xef\xbb\xbf";

// One more line of the file into t.lines, without its line end; false, with
// t.end saying why, when there is none. At most ListLineLength characters
// are taken (and a CR right before the LF): a longer line ends the reading
// after ListLineLength + 1 of its characters, however long it goes on. A
// carriage return before the line end belongs to the line end, so files
// written with CR LF read the same as files with LF. A file with carriage
// returns but no line feed at all has its lines ended by CR alone: every
// read starts on a line of its own, so no case file is valid as one line and
// no LF or CR LF file reads differently. In those, a CR inside a line (even
// in a quoted name) stays part of the line.
bool ReadLine(ListText& t)
{
    if (t.end != ListText::Open)
        return false;
    const bool first = t.lines.empty();
    std::string line;
    bool any = false, markChecked = !first;
    for (int c; (c = t.in.get()) != std::char_traits<char>::eof();) {
        any = true;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            t.lines.push_back(std::move(line));
            return true;
        }
        if (line.size() == ListLineLength && !(c == '\r' && t.in.peek() == '\n')) {
            // Before the first line feed a CR-only file is one line.
            t.tooLongCrOnly = first && line.find('\r') != std::string::npos;
            t.end = ListText::TooLong;
            return false;
        }
        line.push_back(static_cast<char>(c));
        if (!markChecked && line.size() == ByteOrderMark.size()) {
            markChecked = true;
            if (line == ByteOrderMark)
                line.clear();
        }
    }
    if (t.in.bad()) {
        t.end = ListText::Unreadable;
        return false;
    }
    t.end = ListText::Ended;
    if (!any)
        return false;
    if (first && line.find('\r') != std::string::npos) {
        for (std::size_t next = 0; next < line.size();) {
            std::size_t end = line.find('\r', next);
            if (end == std::string::npos)
                end = line.size();
            t.lines.push_back(line.substr(next, end - next));
            next = end + 1;
        }
        return true;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    t.lines.push_back(std::move(line));
    return true;
}

// The next line of the parse into `text`; false at the end of the file.
// Lines another parse has read already are replayed.
bool NextLine(ListFile& file, std::string& text)
{
    ListText& t = *file.text;
    ListText::End end = ListText::Open;
    bool tooLongCrOnly = false;
    {
        const std::lock_guard<std::mutex> lock(t.mutex);
        const std::size_t k = static_cast<std::size_t>(file.line);
        if (k < t.lines.size() || ReadLine(t))
            text = t.lines[k];
        else
            end = t.end;
        tooLongCrOnly = t.tooLongCrOnly;
    }
    switch (end) {
    case ListText::Open:
        break;
    case ListText::Ended:
        return false;
    case ListText::TooLong:
        ListError(file, file.line + 1,
                  "the line is longer than " + std::to_string(ListLineLength) + " characters" +
                      (tooLongCrOnly ? " (a file whose lines end in CR alone is taken whole as one line first)"
                                     : ""));
    case ListText::Unreadable:
        ListError(file, file.line + 1, "the file cannot be read");
    }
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

// What a name holds that no file name of a case may hold, or "" when it is
// sound. The system cuts a name at a NUL; a byte-order mark or a control
// character (C0, DEL, C1; a tab too, which looks like blanks) does not show in
// an editor, so the file written would not be the one the user sees named;
// and a quote in an unquoted name (`x'a.txt'`, or a quote behind a
// byte-order mark) was meant to enclose it.
std::string NameFault(const std::string& text, bool quoted)
{
    if (text.find('\0') != std::string::npos)
        return "a NUL byte, which no file name can hold";
    if (text.find(ByteOrderMark) != std::string::npos)
        return "a byte-order mark (" + ListEcho(ByteOrderMark) + "), which an editor does not show";
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    for (std::size_t p = 0; p < text.size(); ++p) {
        std::size_t n = 0;
        if (byte(p) < 0x20 || byte(p) == 0x7f)
            n = 1;
        else if (byte(p) == 0xc2 && p + 1 < text.size() && byte(p + 1) >= 0x80 && byte(p + 1) < 0xa0)
            n = 2;  // U+0080..U+009F
        if (n > 0)
            return "a control character (" + ListEcho(text.substr(p, n)) + "), which an editor does not show";
    }
    if (!quoted)
        if (const std::size_t q = text.find_first_of("'\""); q != std::string::npos)
            return std::string("a quote (") + text[q] +
                   ") outside quotes; a name in quotes is quoted whole, as 'my file.txt' or \"it's.txt\"";
    return "";
}

// A text into its field of ListTextLength characters; a cut that drops more
// than blanks is said, since the name then used is not the one written.
void ToText(const ListFile& file, const std::string& text, bool quoted, const ListField& field)
{
    // A text is a file name.
    if (const std::string fault = NameFault(text, quoted); !fault.empty())
        ListError(file, file.line, "the name '" + ListEcho(text) + "' holds " + fault + " (" + field.name + ")");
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
        ToText(file, quoted ? text : value, quoted, field);
        break;
    }
}

// A line as a message quotes it: without the blanks around it.
std::string QuotedLine(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "\"\"";
    const std::size_t last = text.find_last_not_of(" \t");
    return "\"" + ListEcho(text.substr(first, last + 1 - first)) + "\"";
}

// A line that a read reaches must hold its next value: taken over, a blank
// line would move every later value of the file up by one line, and a name
// or number would be read from a line meant for something else.
void RefuseBlankLine(const ListFile& file, const std::string& text, const ListField& field)
{
    if (text.find_first_not_of(" \t") == std::string::npos)
        ListError(file, file.line, "the line is blank where " + field.name + " belongs; every value is required");
}

// A field left without a value: every field of a read is required.
[[noreturn]] void NoValue(const ListFile& file, const std::string& text, const ListField& field,
                          const std::string& why)
{
    ListError(file, file.line,
              QuotedLine(text) + " leaves " + field.name + " without a value: " + why + "; every value is required");
}

// Where the values on both sides of the comma at `p` start and end.
std::pair<std::size_t, std::size_t> ValuesBeside(const std::string& text, std::size_t p)
{
    std::size_t left = p, right = p + 1;
    while (left > 0 && !EndsValue(text[left - 1]))
        --left;
    while (right < text.size() && !EndsValue(text[right]))
        ++right;
    return {left, right};
}

// [+-]digits, the whole part of a number written with a decimal comma.
bool WholePart(const std::string& s)
{
    std::size_t p = s.empty() || (s[0] != '+' && s[0] != '-') ? 0 : 1;
    return p < s.size() && s.find_first_not_of("0123456789", p) == std::string::npos;
}

// digits[(E|D)[+-]digits], the fraction of a number written with a decimal
// comma, with the exponent it may carry.
bool FractionPart(const std::string& s)
{
    std::size_t p = 0;
    while (p < s.size() && IsDigit(s[p]))
        ++p;
    if (p == 0)
        return false;
    if (p == s.size())
        return true;
    if (s[p] != 'E' && s[p] != 'e' && s[p] != 'D' && s[p] != 'd')
        return false;
    if (++p < s.size() && (s[p] == '+' || s[p] == '-'))
        ++p;
    return p < s.size() && s.find_first_not_of("0123456789", p) == std::string::npos;
}

// Whether the comma at `p` may be a decimal comma: the word it stands in (up
// to the blanks around it, or a comma with a blank beside it) is one whole
// part and one fraction joined by it, as `20,5` or `4,0E-13`. A comma beside
// a number that holds a point, or one of a chain of values joined by commas
// (`0,0.5,0.2,60,300`), separates values as written.
bool DecimalComma(const std::string& text, std::size_t p)
{
    if (p >= text.size() || text[p] != ',')
        return false;
    const auto [left, right] = ValuesBeside(text, p);
    // A bare comma on either side joins a further value to the word.
    const bool joinedBefore = left > 1 && text[left - 1] == ',' && !IsBlank(text[left - 2]);
    const bool joinedAfter = right + 1 < text.size() && text[right] == ',' && !IsBlank(text[right + 1]);
    return !joinedBefore && !joinedAfter && WholePart(text.substr(left, p - left)) &&
           FractionPart(text.substr(p + 1, right - p - 1));
}

// A possible decimal comma among the values of a read: where it stands, and
// the line that holds it, which need not be the read's last.
struct CommaSeen {
    std::size_t at = std::string::npos;
    int line = 0;
    std::string text;
};

// The end of a read at `p` in its last line `text`. A possible decimal comma
// among the values of any line of the read (`comma`, or right after the last
// value), and a remark that starts with a number: a decimal comma has split a
// number in two, so the read took one value more than meant, and the last
// value meant is ignored as the remark. On a line before the last the read
// simply went on to the next line, so only the last line has a remark.
void RefuseDecimalComma(const ListFile& file, const std::string& text, std::size_t p, CommaSeen comma,
                        const std::vector<std::string>& values)
{
    if (comma.at == std::string::npos && DecimalComma(text, p))
        comma = {p, file.line, text};
    if (comma.at == std::string::npos)
        return;
    std::size_t r = p;
    while (r < text.size() && IsBlank(text[r]))
        ++r;
    if (r < text.size() && text[r] == ',')
        for (++r; r < text.size() && IsBlank(text[r]);)
            ++r;
    std::size_t n = r;
    if (n < text.size() && (text[n] == '+' || text[n] == '-'))
        ++n;
    if (n < text.size() && text[n] == '.')
        ++n;
    if (n == text.size() || !IsDigit(text[n]))
        return;

    std::string read;
    for (const std::string& v : values)
        read += (read.empty() ? "" : ", ") + v;
    // The lines read, from the one that holds the comma to the last.
    std::string lines = QuotedLine(comma.text);
    if (comma.line + 1 == file.line)
        lines += " and line " + std::to_string(file.line) + ", " + QuotedLine(text) + ", are";
    else if (comma.line < file.line)
        lines += " and lines " + std::to_string(comma.line + 1) + " to " + std::to_string(file.line) +
                 ", the last " + QuotedLine(text) + ", are";
    else
        lines += " is";
    // The number as meant.
    const auto [left, right] = ValuesBeside(comma.text, comma.at);
    const std::string meant = " (" + ListEcho(comma.text.substr(left, comma.at - left) + "." +
                                              comma.text.substr(comma.at + 1, right - comma.at - 1)) +
                              " for " + ListEcho(comma.text.substr(left, right - left)) + ")";
    ListError(file, comma.line,
              lines + " read as " + read + " followed by the remark \"" +
                  ListEcho(text.substr(r, text.find_last_not_of(" \t") + 1 - r)) +
                  "\": a comma separates values, so a decimal comma splits a number in two; write a decimal "
                  "point" + meant);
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

std::shared_ptr<ListText> ListOpenText(const std::string& path, const std::string& label)
{
    auto text = std::make_shared<ListText>();
    errno = 0;
    text->in.open(path, std::ios::in | std::ios::binary);
    if (!text->in.is_open()) {
        std::string why = errno != 0 ? " (" + std::generic_category().message(errno) + ")" : "";
        FatalError(ListEcho(label) + ": the file cannot be opened for reading" + why);
    }
    return text;
}

void ListOpen(ListFile& file, std::shared_ptr<ListText> text, const std::string& label)
{
    file.text = std::move(text);
    file.name = ListEcho(label);
    file.line = 0;
    file.innerCrLine = 0;
}

void ListOpen(ListFile& file, const std::string& path, const std::string& label)
{
    ListOpen(file, ListOpenText(path, label), label);
}

void ListClose(ListFile& file)
{
    if (!file.text)
        return;
    {
        ListText& t = *file.text;
        const std::lock_guard<std::mutex> lock(t.mutex);
        t.in.close();
        if (t.end == ListText::Open)
            t.end = ListText::Ended;
    }
    file.text.reset();
}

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
    // What stands between the last value and here: a comma after a comma, or
    // at the start of the read, stands after an empty value.
    enum { Start, AfterValue, AfterComma } state = Start;
    std::string text;
    std::size_t p = 0;
    // The first possible decimal comma among the values of the read, on any
    // of its lines, and the values read, for the message on a decimal comma.
    CommaSeen comma;
    std::vector<std::string> values;
    if (!NextLine(file, text))
        EndedBefore(file, next->name);
    RefuseBlankLine(file, text, *next);
    while (true) {
        while (p < text.size() && IsBlank(text[p]))
            ++p;
        if (p == text.size()) {
            // A line end separates like a blank; the values go on below.
            if (!NextLine(file, text))
                EndedBefore(file, next->name);
            RefuseBlankLine(file, text, *next);
            p = 0;
            continue;
        }
        char c = text[p];
        if (c == '/')
            NoValue(file, text, *next, "the slash ends the values before it");
        if (c == ',') {
            if (state != AfterValue)
                NoValue(file, text, *next,
                        state == Start ? "an empty value before the first comma" : "an empty value between two commas");
            if (comma.at == std::string::npos && DecimalComma(text, p))
                comma = {p, file.line, text};
            ++p;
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

        // The value itself; after an asterisk nothing stands for empty values.
        if (p == text.size() || EndsValue(text[p]))
            NoValue(file, text, *next, "a repeat count without a value stands for empty values");
        bool quoted = false;
        std::string value, quotedText;
        {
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
            Assign(file, value, quoted, quotedText, *next);
            values.push_back(next->name + " = " + ListEcho(value));
            if (++next == fields.end()) {
                RefuseDecimalComma(file, text, p, comma, values);
                return;
            }
        }
        state = AfterValue;
    }
}
