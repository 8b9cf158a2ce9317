// Text records: number fields, free-form and formatted records, fixed-length
// texts, the console and standard error, and records written into output
// files (whose lifecycle is in outfile.cpp).
//
// All decimal rounding is done by std::to_chars with a precision, which
// converts like printf's %.*e and %.*f: the exact binary value goes to the
// nearest decimal output and an exact tie to the even digit. It is several
// times faster than snprintf, and the VTK writer formats millions of fields.
#include "output/textrec.h"

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Width of a free-form record, its leading blank included.
constexpr int RecordWidth = 80;

// Longest F or E field part after the point that the fields accept; keeps
// every conversion inside a stack buffer.
constexpr int MaxDecimals = 150;

std::string Stars(int w) { return std::string(w > 0 ? w : 0, '*'); }

// Right-aligns body in w columns, or w asterisks when it does not fit.
std::string RightAligned(const char* body, int len, int w)
{
    if (len > w) return Stars(w);
    std::string out(w, ' ');
    std::memcpy(out.data() + (w - len), body, len);
    return out;
}

// Decimal digits and exponent of |v| rounded to nDigits significant digits:
// digits receives nDigits characters, the result is the decimal exponent X of
// the leading digit (|v| ~ d.ddd * 10^X). v must be finite and nonzero.
int SignificantDigits(double v, int nDigits, char* digits)
{
    char buf[MaxDecimals + 32];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, nDigits - 1);
    // buf holds "d.ddddde+XX" (no point when nDigits == 1).
    int n = 0;
    const char* p = buf;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    int x = 0;
    std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, x);
    return x;
}

// Scientific form of a finite nonzero v into body: minus sign when negative,
// one digit, the point and `decimals` further digits (no point when there are
// none), E, the exponent's sign and at least expDigits exponent digits.
// Returns the length; body needs room for decimals + 10 characters.
int ScientificText(double v, int decimals, int expDigits, char* body)
{
    char digits[MaxDecimals + 2];
    const int x = SignificantDigits(v, decimals + 1, digits);
    int len = 0;
    if (v < 0) body[len++] = '-';
    body[len++] = digits[0];
    if (decimals > 0) {
        body[len++] = '.';
        std::memcpy(body + len, digits + 1, decimals);
        len += decimals;
    }
    body[len++] = 'E';
    body[len++] = x < 0 ? '-' : '+';
    char ex[16];  // room for any int, so the compiler sees no truncation
    std::snprintf(ex, sizeof ex, "%0*d", expDigits, x < 0 ? -x : x);
    const int exLen = static_cast<int>(std::strlen(ex));
    std::memcpy(body + len, ex, exLen);
    return len + exLen;
}

// Significant digits a double can carry: 17 read back to the same value, so
// an exponent field shows no more than that however wide it is.
constexpr int MaxExponentDecimals = 16;

// A finite value too wide for its fixed-point field, in scientific form within
// the same w columns, with as many significant digits as fit. One digit before
// the point holds as many digits as the E field's .ddd form and one more than
// its 0.ddd form, which counts in columns of six or seven; it is also the
// exponent form of the free-form records. In the narrowest columns, where
// E+05 would leave fewer than three digits, a one-digit exponent keeps one
// more: in the seven columns of a load, 138918.8 reads 1.39E+5 rather than
// 1.4E+05, and -13891.8 reads -1.4E+4 rather than -1E+04 (every reader of
// numbers takes both forms). Asterisks when not even one digit fits (fewer
// than four columns, five when negative).
std::string ExponentInWidth(double v, int w)
{
    if (v == 0) return Stars(w);
    const int sign = v < 0 ? 1 : 0;
    char body[MaxExponentDecimals + 16];
    // With a point, sign + digit + point + decimals + E+XX; rounding can
    // lengthen the exponent (9.99E+99 to 1.0E+100), so fewer decimals are
    // tried until the form fits.
    int k = std::clamp(w - sign - 6, 0, MaxExponentDecimals);
    int len = 0;
    for (; k >= 0; --k) {
        len = ScientificText(v, k, 2, body);
        if (len <= w) break;
    }
    if (k < 2) {
        char shortBody[MaxExponentDecimals + 16];
        const int shortLen = ScientificText(v, k + 1, 1, shortBody);
        if (shortLen <= w) return RightAligned(shortBody, shortLen, w);
    }
    if (k >= 0) return RightAligned(body, len, w);
    return Stars(w);
}

// Infinity and not-a-number in a field of w columns; the formats of finite
// values have no room for them.
std::string NonFinite(double v, int w)
{
    if (std::isnan(v)) return RightAligned("NaN", 3, w);
    const char* longForm = v < 0 ? "-Infinity" : "Infinity";
    const char* shortForm = v < 0 ? "-Inf" : "Inf";
    int longLen = static_cast<int>(std::strlen(longForm));
    if (longLen <= w) return RightAligned(longForm, longLen, w);
    return RightAligned(shortForm, static_cast<int>(std::strlen(shortForm)), w);
}

// A number of a free-form record (w columns, d significant digits, e
// exponent digits): fixed form with e + 2 trailing blanks when the rounded
// magnitude lies in [0.1, 10^d), exponent form otherwise.
std::string FreeReal(double v, int w, int d, int e)
{
    char body[64];
    int len = 0;
    if (!std::isfinite(v)) return NonFinite(v, w);
    if (v == 0) {
        // Zero and minus zero: exponent form without sign.
        body[len++] = '0';
        body[len++] = '.';
        for (int k = 0; k < d; ++k) body[len++] = '0';
        body[len++] = 'E';
        body[len++] = '+';
        for (int k = 0; k < e; ++k) body[len++] = '0';
        return RightAligned(body, len, w);
    }
    char digits[MaxDecimals + 2];
    int x = SignificantDigits(v, d, digits);
    if (x >= -1 && x < d) {
        if (v < 0) body[len++] = '-';
        if (x < 0) {
            body[len++] = '0';
            body[len++] = '.';
            std::memcpy(body + len, digits, d);
            len += d;
        } else {
            int k = x + 1;  // digits before the point
            std::memcpy(body + len, digits, k);
            len += k;
            body[len++] = '.';
            std::memcpy(body + len, digits + k, d - k);
            len += d - k;
        }
        std::string out = RightAligned(body, len, w - e - 2);
        out.append(e + 2, ' ');
        return out;
    }
    // Exponent form: one digit before the point and d after it.
    len = ScientificText(v, d, e, body);
    return RightAligned(body, len, w);
}

std::string FreeInt(std::int64_t v, int w)
{
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return RightAligned(buf, static_cast<int>(res.ptr - buf), w);
}

std::string FreeField(const FreeItem& item)
{
    switch (item.kind) {
    case FreeItem::Int32: return FreeInt(item.i, 12);
    case FreeItem::Int64: return FreeInt(item.i, 22);
    case FreeItem::Double: return FreeReal(item.d, 24, 15, 3);
    case FreeItem::Single: return FreeReal(item.f, 15, 7, 2);
    case FreeItem::Text: break;
    }
    return std::string();
}

// ---- Formatted layouts ---------------------------------------------------

struct FmtNode {
    enum Kind { Literal, EditI, EditF, EditE, Group } kind = Literal;
    std::string text;  // Literal
    int repeat = 1;    // edit field or group
    int w = 0, d = 0;  // edit field
    std::vector<FmtNode> body;  // Group
};

struct LayoutParser {
    const std::string& s;
    std::size_t pos = 0;

    [[noreturn]] void Fail(const char* what)
    {
        FatalError("Bad record layout " + s + ": " + what);
    }
    void SkipBlanks()
    {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    }
    bool Digit() const { return pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; }
    int Number()
    {
        if (!Digit()) Fail("number expected");
        int n = 0;
        while (Digit()) {
            n = n * 10 + (s[pos++] - '0');
            if (n > 100000) Fail("number too large");
        }
        return n;
    }
    // Items up to the closing parenthesis of the current group.
    std::vector<FmtNode> List()
    {
        std::vector<FmtNode> list;
        for (;;) {
            SkipBlanks();
            if (pos >= s.size()) Fail("missing )");
            char c = s[pos];
            if (c == ')') { ++pos; return list; }
            if (c == ',') { ++pos; continue; }
            list.push_back(Element());
        }
    }
    FmtNode Element()
    {
        FmtNode node;
        char c = s[pos];
        if (c == '\'' || c == '"') {
            // A literal; the quote doubled stands for itself.
            char q = c;
            ++pos;
            for (;;) {
                if (pos >= s.size()) Fail("unterminated literal");
                if (s[pos] == q) {
                    if (pos + 1 < s.size() && s[pos + 1] == q) {
                        node.text += q;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                node.text += s[pos++];
            }
            node.kind = FmtNode::Literal;
            return node;
        }
        if (Digit()) {
            node.repeat = Number();
            if (node.repeat < 1) Fail("repeat count below 1");
            SkipBlanks();
        }
        if (pos >= s.size()) Fail("edit field expected");
        c = s[pos];
        if (c == '(') {
            ++pos;
            node.kind = FmtNode::Group;
            node.body = List();
            return node;
        }
        ++pos;
        SkipBlanks();
        switch (c) {
        case 'I': case 'i':
            node.kind = FmtNode::EditI;
            node.w = Number();
            break;
        case 'F': case 'f':
        case 'E': case 'e':
            node.kind = (c == 'F' || c == 'f') ? FmtNode::EditF : FmtNode::EditE;
            node.w = Number();
            if (pos >= s.size() || s[pos] != '.') Fail("Fw.d or Ew.d expected");
            ++pos;
            node.d = Number();
            if (node.d > MaxDecimals) Fail("too many decimals");
            if (node.kind == FmtNode::EditE && node.d < 1) Fail("Ew.0 not supported");
            break;
        default:
            Fail("unknown edit field");
        }
        if (node.w < 1) Fail("field width below 1");
        return node;
    }
};

std::vector<FmtNode> ParseLayout(const std::string& layout)
{
    LayoutParser p{layout};
    p.SkipBlanks();
    if (p.pos >= layout.size() || layout[p.pos] != '(') p.Fail("must begin with (");
    ++p.pos;
    std::vector<FmtNode> list = p.List();
    p.SkipBlanks();
    if (p.pos != layout.size()) p.Fail("text after the closing )");
    return list;
}

struct FmtRun {
    const std::string& layout;
    const FmtList& items;
    std::size_t next = 0;
    std::string out;
};

// Works through a list of layout elements; false once an edit field finds
// the items used up (the record then ends).
bool RunLayout(const std::vector<FmtNode>& list, FmtRun& run)
{
    for (const FmtNode& node : list) {
        if (node.kind == FmtNode::Literal) {
            run.out += node.text;
            continue;
        }
        for (int r = 0; r < node.repeat; ++r) {
            if (node.kind == FmtNode::Group) {
                if (!RunLayout(node.body, run)) return false;
                continue;
            }
            if (run.next >= run.items.size()) return false;
            const FmtItem& item = run.items[run.next++];
            if (item.none) {
                run.out += Stars(node.w);
                continue;
            }
            bool wantsInt = node.kind == FmtNode::EditI;
            if (item.isInt != wantsInt)
                FatalError("Record layout " + run.layout + ": item " + std::to_string(run.next) +
                           (wantsInt ? " is a real for an I field" : " is an integer for an F or E field"));
            if (node.kind == FmtNode::EditI)
                run.out += FieldI(item.i, node.w);
            else if (node.kind == FmtNode::EditF)
                run.out += FieldF(item.d, node.w, node.d);
            else
                run.out += FieldE(item.d, node.w, node.d);
        }
    }
    return true;
}

// ---- Channels ------------------------------------------------------------

// Serialises the console and standard error: one write's records stay
// together.
StopLock& ConsoleLock()
{
    static StopLock m;
    return m;
}

void WriteStream(std::FILE* stream, const char* what, const std::vector<std::string>& records)
{
    std::string buf;
    std::size_t total = 0;
    for (const std::string& r : records) total += r.size() + 2;
    buf.reserve(total);
    for (const std::string& r : records) {
        buf += r;
        buf += "\r\n";
    }
    bool ok;
    int err;
    {
        std::lock_guard<StopLock> lock(ConsoleLock());
        errno = 0;
        ok = std::fwrite(buf.data(), 1, buf.size(), stream) == buf.size();
        ok = (std::fflush(stream) == 0) && ok;
        err = errno;
    }
    if (!ok && stream != stderr) FatalError(std::string("Cannot write to ") + what + ": " + SystemErrorText(err));
}

}  // namespace

// ---- Number fields -------------------------------------------------------

std::string FieldI(std::int64_t v, int w)
{
    return FreeInt(v, w);
}

std::string FieldF(double v, int w, int d)
{
    if (!std::isfinite(v)) return NonFinite(v, w);
    if (d < 0 || d > MaxDecimals) FatalError("F field with " + std::to_string(d) + " decimals");
    // The integer part of a finite double has at most 309 digits.
    char buf[MaxDecimals + 320];
    char* p = buf + 1;
    auto res = std::to_chars(p, buf + sizeof buf - 1, std::fabs(v), std::chars_format::fixed, d);
    int n = static_cast<int>(res.ptr - p);
    if (d == 0) p[n++] = '.';
    // A value that rounds to zero is written without sign.
    bool zero = true;
    for (int k = 0; k < n; ++k)
        if (p[k] >= '1' && p[k] <= '9') { zero = false; break; }
    bool negative = std::signbit(v) && !zero;
    int len = n + (negative ? 1 : 0);
    if (len > w && p[0] == '0') {
        // The 0 before the point goes first when the field is short.
        ++p;
        --len;
    }
    if (negative) *--p = '-';
    if (len > w) return ExponentInWidth(v, w);
    return RightAligned(p, len, w);
}

std::string FieldE(double v, int w, int d)
{
    if (!std::isfinite(v)) return NonFinite(v, w);
    if (d < 1 || d > MaxDecimals) FatalError("E field with " + std::to_string(d) + " decimals");
    char body[MaxDecimals + 16];
    int len = 0;
    bool negative = std::signbit(v) && v != 0;
    if (negative) body[len++] = '-';
    body[len++] = '0';
    body[len++] = '.';
    int x = 0;
    if (v == 0) {
        std::memset(body + len, '0', d);
    } else {
        x = SignificantDigits(v, d, body + len) + 1;  // 0.ddd form
    }
    len += d;
    int ax = x < 0 ? -x : x;
    if (ax <= 99) {
        body[len++] = 'E';
        body[len++] = x < 0 ? '-' : '+';
        body[len++] = static_cast<char>('0' + ax / 10);
        body[len++] = static_cast<char>('0' + ax % 10);
    } else {
        // Three exponent digits take the place of the E.
        body[len++] = x < 0 ? '-' : '+';
        body[len++] = static_cast<char>('0' + ax / 100);
        body[len++] = static_cast<char>('0' + ax / 10 % 10);
        body[len++] = static_cast<char>('0' + ax % 10);
    }
    if (len > w) {
        // Drop the 0 before the point when the field is short.
        int zeroAt = negative ? 1 : 0;
        std::memmove(body + zeroAt, body + zeroAt + 1, len - zeroAt - 1);
        --len;
    }
    return RightAligned(body, len, w);
}

// ---- Records -------------------------------------------------------------

std::vector<std::string> FreeFormRecords(const FreeList& items)
{
    std::vector<std::string> records;
    std::string rec;              // empty: only the pending blank so far
    bool prevNumber = false;
    for (const FreeItem& item : items) {
        if (item.kind != FreeItem::Text) {
            std::string field = FreeField(item);
            if (!rec.empty() && rec.size() + field.size() > std::size_t(RecordWidth)) {
                records.push_back(std::move(rec));
                rec.clear();
            }
            rec += field;
            prevNumber = true;
            continue;
        }
        const std::string& text = item.text;
        std::size_t sep = (rec.empty() || prevNumber) ? 1 : 0;
        if (!rec.empty() && rec.size() + sep + text.size() > std::size_t(RecordWidth)) {
            records.push_back(std::move(rec));
            rec.clear();
        }
        if (rec.empty()) {
            // A text longer than a record is cut into records, each with its
            // leading blank.
            std::size_t at = 0;
            std::size_t room = RecordWidth - 1;
            while (text.size() - at > room) {
                records.push_back(' ' + text.substr(at, room));
                at += room;
            }
            rec = ' ';
            rec.append(text, at, std::string::npos);
        } else {
            if (sep) rec += ' ';
            rec += text;
        }
        prevNumber = false;
    }
    if (rec.empty()) rec = " ";
    records.push_back(std::move(rec));
    return records;
}

std::string FormattedRecord(const std::string& layout, const FmtList& items)
{
    std::vector<FmtNode> list = ParseLayout(layout);
    FmtRun run{layout, items, 0, std::string()};
    RunLayout(list, run);
    if (run.next < items.size())
        FatalError("Record layout " + layout + " has fewer edit fields than the " +
                   std::to_string(items.size()) + " items written with it");
    return std::move(run.out);
}

// ---- Texts shown in messages ------------------------------------------------

namespace {

// The length of the UTF-8 character that starts at s[p], 0 when no
// well-formed one does (a stray continuation byte, an overlong form, a
// surrogate, a cut sequence).
std::size_t Utf8Length(const std::string& s, std::size_t p)
{
    auto byte = [&](std::size_t k) {
        return p + k < s.size() ? static_cast<unsigned char>(s[p + k]) : 0u;
    };
    const unsigned lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t n = 0;
    unsigned low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned b = byte(k);
        if (b < (k == 1 ? low : 0x80u) || b > (k == 1 ? high : 0xBFu))
            return 0;
    }
    return n;
}

}  // namespace

std::string ShownNumber(double x)
{
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
}

std::string ShownText(const std::string& value, std::size_t limit)
{
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    for (std::size_t p = 0; p < value.size();) {
        const std::size_t n = Utf8Length(value, p);
        const std::size_t width = n == 0 ? 1 : n;
        if (p + width > limit && value.size() > limit)
            return shown + "...";
        const unsigned char lead = static_cast<unsigned char>(value[p]);
        // C0 controls and DEL, C1 controls (U+0080..U+009F), bytes that
        // start no character, and the byte-order mark U+FEFF, which a
        // terminal shows as nothing.
        const bool control = n == 0 || (n == 1 && (lead < 0x20 || lead == 0x7F)) ||
                             (n == 2 && lead == 0xC2 && static_cast<unsigned char>(value[p + 1]) < 0xA0) ||
                             (n == 3 && value.compare(p, 3, "\xef\xbb\xbf") == 0);
        for (std::size_t k = 0; k < width; ++k) {
            const unsigned char b = static_cast<unsigned char>(value[p + k]);
            if (control) {
                shown += "\\x";
                shown += hex[b >> 4];
                shown += hex[b & 15];
            } else {
                shown += static_cast<char>(b);
            }
        }
        p += width;
    }
    return shown;
}

// ---- Fixed-length texts --------------------------------------------------

std::string Fixed(const std::string& s, int n)
{
    if (n <= 0) return std::string();
    std::string out = s.substr(0, n);
    out.resize(n, ' ');
    return out;
}

std::string TextBuild(int n, const std::string& field)
{
    return Fixed(field, n);
}

std::string AdjustL(const std::string& s)
{
    std::size_t k = 0;
    while (k < s.size() && s[k] == ' ') ++k;
    return s.substr(k) + std::string(k, ' ');
}

std::string Trim(const std::string& s)
{
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}

// ---- Console and standard error -----------------------------------------

void ConsoleWrite(const FreeList& items)
{
    ConsoleRecords(FreeFormRecords(items));
}

void ConsoleFormatted(const std::string& layout, const FmtList& items)
{
    ConsoleRecords({FormattedRecord(layout, items)});
}

void ConsoleRecords(const std::vector<std::string>& records)
{
    WriteStream(stdout, "standard output", records);
}

void StderrRecord(const std::string& record)
{
    WriteStream(stderr, "standard error", {record});
}

void EndConsoleForStop(const char* line, std::size_t size)
{
    ConsoleLock().LockForStop();
    std::fflush(stdout);
    std::fflush(stderr);
    // The record and its line end in one write, as every record goes.
    char lineEnd[] = "\r\n";
    iovec parts[2] = {{const_cast<char*>(line), size}, {lineEnd, 2}};
    while (::writev(fileno(stderr), parts, 2) < 0 && errno == EINTR) {
    }
}

std::string SystemErrorText(int err)
{
    return std::strerror(err != 0 ? err : EIO);
}

// ---- Records into output files -----------------------------------------

void WriteFree(OutFile& file, const FreeList& items)
{
    for (const std::string& r : FreeFormRecords(items)) WriteRecord(file, r);
}

void WriteFormatted(OutFile& file, const std::string& layout, const FmtList& items)
{
    WriteRecord(file, FormattedRecord(layout, items));
}
