#include "driver/input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/listread.h"
#include "output/outfile.h"
#include "output/textrec.h"

namespace {

constexpr double TwoPi = 6.283185005187988;  // 2 pi as a single-precision literal
constexpr double Pi = 3.141592502593994;     // pi as a single-precision literal

// The flow system has 3 velocities per node and one pressure per element, and
// its size and counts are 4-byte integers.
constexpr std::int64_t LargestSystem = 2147483647;

std::string Str(std::int64_t n) { return std::to_string(n); }

// Grid counts that every later stage depends on: at least one element across
// the wall and along the axis, a ring of at least three layers, and a flow
// system whose size fits a 4-byte count.
void CheckGrid(const std::string& file)
{
    std::string counts = " (nx = " + Str(nx) + ", ny = " + Str(ny) + ", nz = " + Str(nz) + ")";
    if (nx < 2)
        FatalError(file + ": nx must be at least 2, the wall needs one element" + counts);
    if (ny < 2)
        FatalError(file + ": ny must be at least 2, the axis needs one element" + counts);
    if (nz < 3)
        FatalError(file + ": nz must be at least 3 for a closed ring of elements" + counts);
    std::int64_t layer = std::int64_t{nx} * ny;  // below 2^62
    bool tooLarge = layer > LargestSystem / nz;
    if (!tooLarge) {
        std::int64_t dof = 3 * layer * nz + std::int64_t{nz} * (nx - 1) * (ny - 1);
        tooLarge = dof > LargestSystem;
    }
    if (tooLarge)
        FatalError(file + ": the grid is too large, 3*nx*ny*nz + nz*(nx-1)*(ny-1) exceeds " +
                   Str(LargestSystem) + counts);
}

// The remark for a value that a message shows but the arithmetic takes as 0:
// below the smallest normal double (denormals are zero).
std::string AsZero(double x)
{
    return x != 0 && std::fabs(x) < std::numeric_limits<double>::min() ? ", which counts as 0" : "";
}

[[noreturn]] void OutOfMemory(const std::string& file, const std::string& what)
{
    FatalError(file + ": out of memory creating " + what);
}

// ---- Files of one run that would be one file ------------------------------

// A file that the run reads or writes, as ParametersConst.txt names it.
struct RunFile {
    std::string name;  // as the program opens it
    std::string what;  // "the solver log of variant 2", "the run summary CommmonInf.txt"
    int line;          // its line in ParametersConst.txt, 0 for the program's own names
    bool written;
    // A standard stream's descriptor: the file is the one it writes already,
    // whatever leads to it; the name is where that file stands, if known.
    int stream = -1;
};

// Where a name leads: the absolute path with "." and ".." taken out and the
// folders and links that exist now resolved, including a link to a file not
// there yet, which writing creates where the link points; and, for a file
// that exists, its device and inode, which also join hard links and the
// names that a case-folding file system takes as one.
struct FileIdentity {
    std::string path;
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    // False for what cannot be overwritten or shared by mistake: a
    // character device, a FIFO or a socket (each opening writes into a
    // stream of its own), and a chain of links too long to be opened at all.
    bool mayClash = true;
};

// Links the system follows in one name before it gives up; a chain that is
// longer (or a loop) fails when it is opened, so it meets no other file.
constexpr int LinkDepth = 40;

FileIdentity IdentityOf(const std::string& name)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(name), ec);
    if (ec)
        p = fs::path(name);
    FileIdentity id;
    // What exists resolves at once; a link left at the end leads nowhere yet,
    // and its text, taken from the link's folder, says where the file will be.
    for (int links = 0;; ++links) {
        fs::path resolved = fs::weakly_canonical(p, ec);
        p = (ec ? p : resolved).lexically_normal();
        if (!fs::is_symlink(fs::symlink_status(p, ec)))
            break;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec)
            break;
        if (links == LinkDepth) {
            id.mayClash = false;
            break;
        }
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    id.path = p.string();
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) {
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
            id.mayClash = false;
    }
    return id;
}

// The file a standard stream writes, known by its descriptor.
FileIdentity StreamIdentity(const RunFile& f)
{
    FileIdentity id;
    struct stat st;
    if (::fstat(f.stream, &st) != 0) {
        id.mayClash = false;
        return id;
    }
    id.path = f.name;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return id;
}

// The file behind standard output or error when it is a regular file, which
// the console or the messages write already (a terminal, a pipe or /dev/null
// takes any number of writers); its name as the system tells it, shown as in
// the working folder `here` when it lies there.
std::optional<RunFile> StandardStreamFile(int fd, const std::string& what, const std::string& here)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    RunFile f{"", what, 0, true, fd};
    std::error_code ec;
    // A file without a name any more (st_nlink 0) has none to meet.
    const std::filesystem::path where =
        st.st_nlink > 0 ? std::filesystem::read_symlink("/proc/self/fd/" + Str(fd), ec) : std::filesystem::path();
    if (!ec && where.is_absolute()) {
        f.name = where.lexically_normal().string();
        const std::filesystem::path p(f.name);
        f.what += " (" + ListEcho(p.parent_path().string() == here ? p.filename().string() : f.name) + ")";
    }
    return f;
}

// The start of a message about a file: where the case file names it, or,
// for a file the case file does not name, its description as a sentence.
std::string Capitalised(const std::string& from, std::string shown)
{
    if (from.empty() && !shown.empty() && shown[0] >= 'a' && shown[0] <= 'z')
        shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
    return from + shown;
}

// Refuses a case in which a file the run writes is also another file of the
// run, read or written: one of them would be destroyed.
void RefuseSharedFiles(const std::string& caseFile, const std::vector<RunFile>& files)
{
    const std::string here = IdentityOf(".").path;
    std::map<std::string, std::size_t> byPath;
    std::map<std::pair<dev_t, ino_t>, std::size_t> byInode;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const RunFile& f = files[k];
        // The system sees a name up to its first NUL; an empty name fails
        // when it is opened, with its own message.
        const std::string name(f.name.c_str());
        if (name.empty() && f.stream < 0)
            continue;
        const FileIdentity id = f.stream >= 0 ? StreamIdentity(f) : IdentityOf(name);
        // How a message names the file: the name as written in the case
        // file with its line, or the program's own description.
        const std::string shown = f.stream >= 0 ? f.what : f.what + " '" + ListEcho(f.name) + "'";
        const std::string from = f.line > 0 ? caseFile + ", line " + Str(f.line) + ": " : "";
        // A name the run writes whole, or stands under while it writes one:
        // the run would replace or remove the file of that name.
        const std::filesystem::path where(id.path);
        if ((f.line > 0 || f.stream >= 0) && !id.path.empty() && where.parent_path().string() == here) {
            const WrittenWholeName reserved = WrittenWholeNameOf(where.filename().string());
            if (!reserved.file.empty())
                FatalError(Capitalised(from, shown) + " has the " + (reserved.temporary ? "temporary " : "") +
                           "name of " + reserved.file + (reserved.temporary ? " (its name followed by .part)" : "") +
                           ", which the run writes itself");
        }
        if (!id.mayClash)
            continue;

        auto samePath = id.path.empty() ? byPath.end() : byPath.find(id.path);
        std::size_t other = files.size();
        if (samePath != byPath.end()) {
            other = samePath->second;
        } else if (id.exists) {
            auto sameInode = byInode.find({id.dev, id.ino});
            if (sameInode != byInode.end())
                other = sameInode->second;
        }
        if (other == files.size()) {
            if (!id.path.empty())
                byPath.emplace(id.path, k);
            if (id.exists)
                byInode.emplace(std::make_pair(id.dev, id.ino), k);
            continue;
        }
        const RunFile& o = files[other];
        if (!o.written && !f.written)
            continue;  // two readings of one input
        if (o.stream >= 0 && f.stream >= 0)
            continue;  // standard output and error into one file, as with 2>&1
        const std::string why = o.written && f.written ? "one would overwrite the other"
                                                       : "the run would overwrite the input";
        if (o.line > 0)
            FatalError(caseFile + ", lines " + Str(o.line) + " and " + Str(f.line) + ": " + o.what +
                       " '" + ListEcho(o.name) + "' and " + f.what + " '" + ListEcho(f.name) +
                       "' are the same file; " + why);
        FatalError(Capitalised(from, shown) + " and " + o.what + " are the same file; " + why);
    }
}

// The text files of the run and the files it reads, as ReadParametersConst
// found them.
std::vector<PlannedOutFile> PlannedOutputs;
std::vector<PlannedOutFile> PlannedInputs;
// Each variant's NSteps, as CheckDataVars read it.
std::vector<int> CheckedSteps;

}  // namespace

void ReadParametersConst()
{
    FileNameConst = Fixed("ParametersConst.txt", ListTextLength);
    const std::string name = FileNameOf(FileNameConst);
    ListFile f;
    ListOpen(f, name, name);

    ListRead(f, {{nx, "nx"}});
    ListRead(f, {{ny, "ny"}});
    ListRead(f, {{nz, "nz"}});
    ListSkip(f);
    ListRead(f, {{nOut, "nOut"}});
    ListRead(f, {{KritGs0, "KritGs0"}});
    ListSkip(f);
    ListRead(f, {{nVar, "nVar"}});

    CheckGrid(name);
    // The time loop writes result files every nOut steps (a negative interval
    // counts as well); there is no interval of zero steps.
    if (nOut == 0)
        FatalError(name + ": nOut must not be 0, it is the result-file interval in steps");
    if (nVar < 1)
        FatalError(name + ": nVar must be at least 1 (nVar = " + Str(nVar) + ")");

    // Every file of the run: the program's own first, then each variant's
    // names with their lines, so that a clash names the earlier line first.
    std::vector<RunFile> files = {
        {name, "the case file " + name, 0, false},
        {"CommmonInf.txt", "the run summary CommmonInf.txt", 0, true},
        {ResultTableName, std::string("the result table ") + ResultTableName, 0, true},
    };
    // The files that the console and the messages write already.
    const std::string here = IdentityOf(".").path;
    for (const auto& [fd, what] : {std::pair<int, const char*>{1, "the standard output"}, {2, "the standard error"}})
        if (std::optional<RunFile> stream = StandardStreamFile(fd, what, here))
            files.push_back(*stream);
    // The name lists grow with the lines read, so a wrong count meets the end
    // of the file before it can ask for memory the file cannot fill.
    try {
        const std::string blank(ListTextLength, ' ');
        Array1<std::string>* lists[] = {&FileDataVar, &FileSolver, &FileMonitor, &FileSensor1,
                                        &FileSensor2};
        const char* fields[] = {"FileDataVar", "FileSolver", "FileMonitor", "FileSensor1",
                                "FileSensor2"};
        const char* roles[] = {"the input file", "the solver log", "the monitor file",
                               "the sensor-1 file", "the sensor-2 file"};
        for (Array1<std::string>* list : lists)
            list->clear();
        for (int v = 1; v <= nVar; ++v) {
            std::string n = "(" + Str(v) + ")";
            for (int k = 0; k < 5; ++k) {
                Array1<std::string>& list = *lists[k];
                list.v.push_back(blank);
                ListRead(f, {{list(v), fields[k] + n}});
                // A name of blanks alone names no file: the value is missing.
                if (FileNameOf(list(v)).empty())
                    ListError(f, f.line, std::string(fields[k]) + n + " is empty, which leaves " + roles[k] +
                                             " of variant " + Str(v) + " without a name; every value is required");
                files.push_back({FileNameOf(list(v)), std::string(roles[k]) + " of variant " + Str(v),
                                 f.line, k > 0});
            }
            ListSkip(f);
        }
    } catch (const std::bad_alloc&) {
        OutOfMemory(name, "the file-name lists");
    }
    // Before anything of a variant is opened for writing.
    RefuseSharedFiles(name, files);
    PlannedOutputs.clear();
    PlannedInputs.clear();
    for (const RunFile& file : files) {
        if (file.stream >= 0 || file.name == ResultTableName) continue;
        (file.written ? PlannedOutputs : PlannedInputs)
            .push_back({file.name, Capitalised(file.line > 0 ? name + ", line " + Str(file.line) + ": " : "",
                                               file.what + (file.line > 0 ? " '" + ListEcho(file.name) + "'" : ""))});
    }

    try {
        Vars = Array1<Var>(nVar);
    } catch (const std::bad_alloc&) {
        OutOfMemory(name, "the variant records");
    }
    ListClose(f);
}

namespace {

// ---- Variant input files, read once ---------------------------------------

// The text of every variant input file, read from disk once and parsed at
// each reading of the variant: the check before the run, the set-up and the
// time loop. Names that lead to one file (one name for two variants, a
// link) share its text, so that a FIFO is opened and read only once.
struct VariantTexts {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ListText>> byName;
    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<ListText>> byFile;
};

VariantTexts& Texts()
{
    static VariantTexts texts;
    return texts;
}

std::shared_ptr<ListText> VariantText(const std::string& name)
{
    VariantTexts& texts = Texts();
    const std::lock_guard<std::mutex> lock(texts.mutex);
    if (auto known = texts.byName.find(name); known != texts.byName.end())
        return known->second;
    struct stat st;
    const bool exists = ::stat(name.c_str(), &st) == 0;
    std::shared_ptr<ListText> text;
    if (exists)
        if (auto known = texts.byFile.find({st.st_dev, st.st_ino}); known != texts.byFile.end())
            text = known->second;
    if (!text)
        text = ListOpenText(name, name);
    texts.byName.emplace(name, text);
    if (exists)
        texts.byFile.emplace(std::make_pair(st.st_dev, st.st_ino), text);
    return text;
}

// A derived time as a message shows it: six significant digits.
std::string ShownTime(double t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", t);
    return text;
}

// The step count cuts the quotient of the last table time by the time step
// toward zero. A last time that is a whole number of steps gives a quotient
// off that number by a few roundings (the two single-precision pi cancel, but
// 2 pi / nz, rpm pi / 30, their quotient, the typed decimal and the division
// each round): measured over nz 3..400, 0.5..10000 rev/min and counts up to
// 1.2e8, at most 3e-16 of the count below it. A quotient within 1e-12 of the
// count below a whole number is that shortfall; a last time typed inside a
// step would have to match a step boundary to twelve digits to land there.
// The warning names the end the run reaches and a last time that keeps the
// step: the fewest decimals at most a tenth of a step beyond the full count,
// so that a ramp in the last row barely bends, checked by the count itself.
std::string LostStepWarning(const ListFile& f, int row, int iVar, const Var& v, double end, double steps)
{
    const double full = std::floor(steps) + 1;
    if (!(full - steps <= 1e-12 * full)) return "";
    const double fullEnd = full * v.dTau;
    std::string keep;
    // Candidates stop where a last decimal no longer changes the double.
    for (int decimals = 0; decimals <= 17 && keep.empty(); ++decimals) {
        const double scale = std::pow(10.0, decimals);
        if (!(fullEnd * scale < 0x1p52)) break;
        for (int up = 0; up <= 1 && keep.empty(); ++up) {
            char text[64];
            std::snprintf(text, sizeof text, "%.*f", decimals, (std::ceil(fullEnd * scale) + up) / scale);
            const double t = std::strtod(text, nullptr);
            if (static_cast<double>(static_cast<std::int64_t>(t / v.dTau)) == full && t - fullEnd <= 0.1 * v.dTau)
                keep = text;
        }
    }
    const std::string last = "TabTime(" + Str(v.NTab) + ")";
    std::string m = "Warning: " + f.name + ", line " + Str(row) + ": " + last + " = " + ShownNumber(end) + " is " +
                    Str(static_cast<std::int64_t>(full)) + " time steps of " + ShownTime(v.dTau) +
                    " s, but rounding makes it " + ShownNumber(steps) + " steps, cut to " + Str(v.NSteps) +
                    ": variant " + Str(iVar) + " ends at " + ShownTime(v.NSteps * v.dTau) +
                    " s, one step short";
    if (!keep.empty()) m += "; " + last + " = " + keep + " keeps the last step";
    return m;
}

// A result file's name holds its variant and step numbers in 6 digits
// (ResultFileName); a larger number shows as ******, so two numbers past
// them give one name, and the later file would overwrite the earlier.
constexpr std::int64_t FirstNumberPastTheName = 1000000;

// The result files of a variant are written at step 0, at every multiple of
// |nOut| and at the last step (which may repeat the last multiple: the same
// step, the same data). Refuses a variant of which two different steps past
// the name's digits would write one, counting the multiples arithmetically.
void RefuseRepeatedResultNames(const ListFile& f, int row, int iVar, const Var& v)
{
    // nOut = 0 is refused with the case parameters.
    const std::int64_t n = std::abs(static_cast<std::int64_t>(nOut));
    const std::int64_t last = v.NSteps;
    if (n == 0 || last < FirstNumberPastTheName) return;
    const std::int64_t firstMultiple = (FirstNumberPastTheName + n - 1) / n * n;
    const std::int64_t multiples = last / n - (FirstNumberPastTheName - 1) / n;
    const std::int64_t files = multiples + (last % n != 0 ? 1 : 0);
    if (files < 2) return;
    const std::int64_t second = multiples >= 2 ? firstMultiple + n : last;
    const std::string name = ResultFileName(iVar, static_cast<int>(firstMultiple));
    const std::string which =
        files == 2 ? "the result files of steps " + Str(firstMultiple) + " and " + Str(second) +
                         " would both be named " + name + ", the later overwriting the earlier"
                   : "the " + Str(files) + " result files from step " + Str(firstMultiple) + " on (steps " +
                         Str(firstMultiple) + ", " + Str(second) + ", ...) would all be named " + name +
                         ", each overwriting the last";
    ListError(f, row,
              "the process takes " + Str(last) + " time steps, and with nOut = " + Str(nOut) + " (" +
                  FileNameOf(FileNameConst) + ") " + which + ": a step number above " +
                  Str(FirstNumberPastTheName - 1) + " does not fit the name's 6 digits; nOut = " + Str(last) +
                  " or more (past step " + Str(FirstNumberPastTheName - 1) +
                  " only the last step then writes one), or at most " + Str(firstMultiple) + " time steps of " +
                  ShownTime(v.dTau) + " s (a last table time up to about " +
                  ShownTime(static_cast<double>(firstMultiple) * v.dTau) + " s) keeps every result file apart");
}

// One reading of the variant's input file into v, without a word on the
// console. With lostStep given, it receives the warning for a last step lost
// to rounding, or an empty text.
void ParseDataVar(int iVar, Var& v, std::string* lostStep = nullptr)
{
    // The variant's input file.
    const std::string name = FileNameOf(FileDataVar(iVar));
    if (name.empty())
        FatalError(FileNameOf(FileNameConst) + ": the input file name of variant " + Str(iVar) +
                   " is empty");
    ListFile f;
    ListOpen(f, VariantText(name), name);

    // Tube geometry. The wall is swept about the axis from radius Rin to
    // Rout and along it from 0 to Length: the elements have a positive volume
    // everywhere only for 0 <= Rin < Rout and Length > 0 (Rin = 0 is a solid
    // bar, whose inner elements are wedges). A value or difference below the
    // smallest normal double is 0 to the arithmetic (denormals are zero).
    ListSkip(f);
    ListSkip(f);
    ListRead(f, {{v.Rin, "Rin"}});
    if (!(v.Rin > -std::numeric_limits<double>::min()))
        ListError(f, f.line,
                  "Rin, the inner radius, must not be below 0: the wall would cross the axis and its "
                  "elements there turn inside out (Rin = " + ShownNumber(v.Rin) + ")");
    ListRead(f, {{v.Rout, "Rout"}});
    if (!(v.Rout - v.Rin >= std::numeric_limits<double>::min()))
        ListError(f, f.line,
                  "Rout, the outer radius, must be above Rin: the elements across the wall would be "
                  "flat or inside out (Rin = " + ShownNumber(v.Rin) + ", Rout = " + ShownNumber(v.Rout) +
                      (v.Rout > v.Rin ? ", a wall that counts as 0)" : ")"));
    ListRead(f, {{v.Length, "Length"}});
    if (!(v.Length >= std::numeric_limits<double>::min()))
        ListError(f, f.line,
                  "Length, the tube length, must be above 0: the elements along the axis would be "
                  "flat or inside out (Length = " + ShownNumber(v.Length) + AsZero(v.Length) + ")");

    // The spot advances by one element layer per step.
    v.DPhi = TwoPi / static_cast<double>(nz);
    v.Nx2d = nx;
    v.Ny2d = ny;
    v.Nz = nz;

    // Number of table rows; row 1 and row NTab are used below.
    ListSkip(f);
    ListRead(f, {{v.NTab, "NTab"}});
    if (v.NTab < 1)
        ListError(f, f.line,
                  "NTab must be at least 1, the process table needs a row (NTab = " + Str(v.NTab) +
                      ")");

    // The process table, new arrays replacing those of an earlier
    // reading. The thresholds below take the end velocities of the row with
    // the largest top velocity (the later of equal ones); the spot turns at
    // the largest rotation speed of the table.
    //
    // The schedule interpolates between rows in ascending time; a row before
    // the one above it would make two intervals overlap, so the schedule
    // jumps back and the row above is never reached. Equal times are a step
    // change. Only the last row's time may lie earlier: it ends the process
    // inside the interval before it.
    Array1<double> time, top, down, rpm, power;
    v.Vtop = 0;
    double m = 0;
    const int firstRow = f.line + 1;
    try {
        for (int i = 1; i <= v.NTab; ++i) {
            // Grown row by row, so a wrong row count meets the end of the
            // file before it can ask for memory the file cannot fill.
            time.v.push_back(0);
            top.v.push_back(0);
            down.v.push_back(0);
            rpm.v.push_back(0);
            power.v.push_back(0);
            std::string n = "(" + Str(i) + ")";
            ListRead(f, {{time(i), "TabTime" + n},
                         {top(i), "TabVtop" + n},
                         {down(i), "TabVdown" + n},
                         {rpm(i), "TabRpm" + n},
                         {power(i), "TabPower" + n}});
            if (i > 1 && i < v.NTab && time(i) < time(i - 1))
                ListError(f, f.line,
                          "the process table runs backwards in time: TabTime" + n + " = " + ShownNumber(time(i)) +
                              " is before TabTime(" + Str(i - 1) + ") = " + ShownNumber(time(i - 1)) +
                              " (rows are interpolated in ascending time; only the last row's time, the "
                              "end of the process, may lie earlier)");
            if (top(i) >= v.Vtop) {
                v.Vtop = top(i);
                v.Vdown = down(i);
            }
            m = rpm(i) > m ? rpm(i) : m;
        }
    } catch (const std::bad_alloc&) {
        OutOfMemory(f.name, "the process table");
    }
    const int lastRow = f.line;
    const double end = time(v.NTab);
    v.TabTime = std::move(time);
    v.TabVtop = std::move(top);
    v.TabVdown = std::move(down);
    v.TabRpm = std::move(rpm);
    v.TabPower = std::move(power);

    // Time step and step count at the largest rotation speed (rev/min): a
    // step is the time the spot takes to advance one element layer. Without
    // rotation there is no step, and a process shorter than one step runs
    // none; either would report the undeformed tube as the result.
    if (!(m > 0)) {
        const std::string rows =
            lastRow > firstRow ? "lines " + Str(firstRow) + " to " + Str(lastRow) : "line " + Str(lastRow);
        FatalError(f.name + ", " + rows +
                   ": the process table has no rotation speed above 0, so there is no time step: a "
                   "step is the time the spot takes to advance one element layer at the largest "
                   "TabRpm (largest TabRpm = " + ShownNumber(*std::max_element(v.TabRpm.v.begin(), v.TabRpm.v.end())) +
                   ")");
    }
    v.OmegaMax = (m * Pi) / 30;
    v.dTau = v.DPhi / v.OmegaMax;
    v.Phi = 0;
    const double steps = end / v.dTau;
    // Cut toward zero. A count beyond a 4-byte integer is refused rather
    // than wrapped.
    if (!(steps < 2147483648.0))
        FatalError(f.name + ": the process needs more time steps than a 4-byte count holds (" +
                   "last table time / dTau is not below 2147483648)");
    if (!(steps >= 1))
        ListError(f, lastRow,
                  "the process is shorter than one time step: TabTime(" + Str(v.NTab) +
                      "), its end, must be at least dTau, the time the spot takes to advance one "
                      "element layer at the largest TabRpm (TabTime(" + Str(v.NTab) + ") = " + ShownNumber(end) +
                      ", dTau = " + ShownNumber(v.dTau) + ")");
    v.NSteps = static_cast<int>(steps);
    if (lostStep) *lostStep = LostStepWarning(f, lastRow, iVar, v, end, steps);
    RefuseRepeatedResultNames(f, lastRow, iVar, v);

    // Heat spot.
    ListSkip(f);
    ListSkip(f);
    ListRead(f, {{v.SpotDiameter, "SpotDiameter"}});

    // Recrystallisation thresholds from the fastest row: the strain of
    // the stretch and its rate while the spot passes a point.
    const double d = v.SpotDiameter;
    v.StrainCrit = (1 - v.Vdown / v.Vtop) * 0.5;
    v.RateCrit = (v.StrainCrit / ((2 * d) / (v.Vtop + v.Vdown))) * 0.5;

    // The run starts with the velocities of row 1.
    v.Vtop = v.TabVtop(1);
    v.Vdown = v.TabVdown(1);

    // The spot starts on the outer surface at angle 0.
    ListRead(f, {{v.SpotY0, "SpotY0"}});
    v.SpotX = v.Rout;
    v.SpotY = v.SpotY0;
    v.SpotZ = 0;

    // Heat exchange with the surroundings and absorption of the spot.
    ListRead(f, {{v.Alpha, "Alpha"}, {v.TAmb, "TAmb"}});
    ListRead(f, {{v.Eta, "Eta"}});

    // Hensel-Spittel flow stress law.
    ListSkip(f);
    ListSkip(f);
    ListSkip(f);
    for (int k = 1; k <= 10; ++k) {
        ListRead(f, {{v.HS(k), "HS(" + Str(k) + ")"}});
        // The flow stress is A times positive factors, and the triaxiality
        // divides by it; the law takes A in single precision, where a value
        // below the smallest normal number is flushed to zero.
        if (k == 1 && !(v.HS(1) >= std::numeric_limits<float>::min()))
            ListError(f, f.line,
                      "HS(1), the Hensel-Spittel constant A, must be above 0: the flow stress is "
                      "proportional to it and the triaxiality divides by the flow stress (HS(1) = " +
                          ShownNumber(v.HS(1)) +
                          (v.HS(1) > 0 ? ", which is 0 in the single precision the law uses)" : ")"));
    }

    // Ductility law.
    ListSkip(f);
    ListSkip(f);
    ListSkip(f);
    for (int k = 1; k <= 4; ++k)
        ListRead(f, {{v.Duct(k), "Duct(" + Str(k) + ")"}});

    // Density, heat capacity and conductivity, linear in temperature.
    ListSkip(f);
    ListSkip(f);
    ListSkip(f);
    ListRead(f, {{v.Rho0, "Rho0"}, {v.Rho1, "Rho1"}});
    ListRead(f, {{v.Cp0, "Cp0"}, {v.Cp1, "Cp1"}});
    ListRead(f, {{v.Lambda0, "Lambda0"}, {v.Lambda1, "Lambda1"}});

    // Static recrystallisation.
    ListSkip(f);
    ListSkip(f);
    ListRead(f, {{v.RxA, "RxA"}});
    ListRead(f, {{v.RxP, "RxP"}});
    ListRead(f, {{v.RxQ, "RxQ"}});
    // The time to 95 % recrystallisation is (ln 0.05 / RxK)^(1 / RxN) times
    // a positive factor: it needs RxK < 0 and RxN != 0. A value below the
    // smallest normal double is 0 to the arithmetic (denormals are zero).
    const std::string law = ": the time to 95 % recrystallisation takes (ln 0.05 / RxK)^(1/RxN)";
    ListRead(f, {{v.RxK, "RxK"}});
    if (!(v.RxK <= -std::numeric_limits<double>::min()))
        ListError(f, f.line, "RxK, the Avrami constant, must be below 0" + law + " (RxK = " +
                                 ShownNumber(v.RxK) + AsZero(v.RxK) + ")");
    ListRead(f, {{v.RxN, "RxN"}});
    if (!(std::fabs(v.RxN) >= std::numeric_limits<double>::min()))
        ListError(f, f.line, "RxN, the Avrami exponent, must not be 0" + law + " (RxN = " +
                                 ShownNumber(v.RxN) + AsZero(v.RxN) + ")");

    // Picard loop.
    v.KritGs = KritGs0;
    v.itMax = 5;
    ListClose(f);
}

}  // namespace

void CheckOutputFiles()
{
    // The steps whose result files each variant writes, as CheckDataVars
    // read them.
    ReserveOutFiles(PlannedOutputs, PlannedInputs, {nOut, CheckedSteps});
}

void ForgetVariantTexts()
{
    VariantTexts& texts = Texts();
    const std::lock_guard<std::mutex> lock(texts.mutex);
    texts.byName.clear();
    texts.byFile.clear();
}

void CheckDataVars()
{
    // Every variant writes a result file at step 0: two variant numbers past
    // the name's digits would write one.
    if (nVar > FirstNumberPastTheName)
        FatalError(FileNameOf(FileNameConst) + ": nVar = " + Str(nVar) + ", but the result files of variants " +
                   Str(FirstNumberPastTheName) + " and " + Str(FirstNumberPastTheName + 1) + " would both be named " +
                   ResultFileName(static_cast<int>(FirstNumberPastTheName), 0) +
                   ", the later overwriting the earlier: a variant number above " +
                   Str(FirstNumberPastTheName - 1) + " does not fit the name's 6 digits; at most " +
                   Str(FirstNumberPastTheName) + " variants keep every result file apart");
    // A warning is said once per variant, in variant order, here.
    CheckedSteps.clear();
    for (int iVar = 1; iVar <= nVar; ++iVar) {
        Var v;
        std::string lostStep;
        ParseDataVar(iVar, v, &lostStep);
        if (!lostStep.empty()) StderrRecord(lostStep);
        CheckedSteps.push_back(v.NSteps);
    }
}

void ReadDataVar(int iVar, Var& v)
{
    ParseDataVar(iVar, v);
    // Done: one line per reading on the console.
    ConsoleWrite({"ReadDataVar >> finish"});
}
