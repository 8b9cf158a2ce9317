// Output files with first-character carriage control: opening, records,
// flushes and the close, and the registry of every open file, through which
// a stop or the normal end of the program finishes what the owners left open.
//
// A file is written in place (a text file, whole on disk after every flush)
// or written whole (a result file, under a temporary name until its close has
// succeeded).
#include "output/outfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include "output/stop.h"
#include "output/textrec.h"

// What the layer keeps of an open output file.
struct OutFileState {
    // Null once the close of a file written whole has taken the stream.
    std::FILE* f = nullptr;
    std::unique_ptr<char[]> buffer;
    std::size_t bufferSize = 0;
    // A regular file written in place: between flushes the line end of its
    // open line stands on disk already (FlushOutFile).
    bool lineEndWrittenAhead = false;
    // Size of the whole file that the last flush left on disk, the line end
    // written ahead included; changed and read under the stream's lock.
    off_t flushedSize = 0;
    // A file written whole: its temporary name.
    std::string tempPath;
};

namespace {

// Buffer of a file written in place: such a file is flushed after every
// time step, and a step adds well under a kilobyte to any of them, so one
// page holds it; a run keeps four such files open per variant.
constexpr std::size_t InPlaceBuffer = 4096;
// Buffer of a file written whole in one go (a VTK file, millions of lines):
// large enough that the system calls cost nothing beside the formatting.
constexpr std::size_t WholeBuffer = std::size_t(64) << 10;

// The temporary file of a file written whole, as a new file of this run's
// own: whatever stands under the name goes first (no file of the run has that
// name, so it is a leftover of a killed run or was put there), and the file
// is created exclusively and without following a link, so that neither an
// existing file nor a link's target is ever written. Mode 0666 as with
// fopen, so the umask gives the same permissions. Null with errno set when
// it cannot be created.
std::FILE* CreateTemporaryFile(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return nullptr;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = err;
    }
    return f;
}

// Every open output file, so that a stop can end their lines and flush them
// whichever thread stops, and knows every temporary file. Lock order: the
// registry, the flush group, a stream.
struct FileRegistry {
    StopLock m;
    // Held while files that belong together are flushed (FlushOutFiles).
    StopLock flushGroup;
    std::vector<std::unique_ptr<OutFileState>> files;
    // Set once a stop holds the registry for good: the table changes no more.
    std::atomic<bool> heldByStop{false};

    // A normal end closes what the owners left open, the same way as a close;
    // a file that was to be written whole was never finished.
    void CloseAllAtExit()
    {
        std::lock_guard<StopLock> lock(m);
        for (auto& s : files) {
            if (s->f && s->tempPath.empty()) EndOpenLine(s->f);
            if (s->f) std::fclose(s->f);
            if (!s->tempPath.empty()) ::unlink(s->tempPath.c_str());
        }
        files.clear();
    }

    void Add(std::unique_ptr<OutFileState> s)
    {
        std::lock_guard<StopLock> lock(m);
        files.push_back(std::move(s));
    }

    // Creates the temporary file of a file written whole and registers it in
    // one step under the lock, and not at all once a stop has begun: a stop
    // either finds it registered or comes before it exists. False, with s
    // still the caller's, when the file cannot be created.
    bool CreateRegistered(std::unique_ptr<OutFileState>& s)
    {
        std::unique_lock<StopLock> lock(m);
        if (StopUnderWay()) {
            lock.unlock();
            for (;;) ::pause();  // the stop ends the program
        }
        // Room in the table first: an allocation that fails there stops the
        // run before the file exists, never with it unregistered.
        files.reserve(files.size() + 1);
        s->f = CreateTemporaryFile(s->tempPath);
        if (!s->f) return false;
        files.push_back(std::move(s));
        return true;
    }

    // The stream of a file written whole, handed over for its close; the file
    // stays registered, so that a stop still removes it until it has its name.
    std::FILE* TakeStream(OutFileState& s)
    {
        std::lock_guard<StopLock> lock(m);
        return std::exchange(s.f, nullptr);
    }

    std::unique_ptr<OutFileState> Remove(OutFileState* s)
    {
        std::lock_guard<StopLock> lock(m);
        for (auto& entry : files) {
            if (entry.get() == s) {
                std::unique_ptr<OutFileState> owned = std::move(entry);
                entry = std::move(files.back());
                files.pop_back();
                return owned;
            }
        }
        return nullptr;
    }

    // The files' part of a stop (EndOutFilesForStop). The registry stays
    // locked until the exit, so that no file is opened, closed or renamed any
    // more. Every temporary file goes first, before anything below can wait.
    // Then the flush group, so that a group flush under way ends whole, and
    // each file written in place is locked, which waits for a write under
    // way, so that the exit cuts none; it stays locked, so no owner writes
    // behind it. What is still buffered then is dropped, except
    // in the file kept up to the error: an exit that flushes every stream
    // without its lock (a checker's clean-up of the C library at the process
    // end does) must not add the records of an unfinished step, nor write
    // again behind a file cut back.
    void EndAllForStop(const OutFileState* kept)
    {
        m.LockForStop();
        heldByStop.store(true);
        RemoveTemporaryFiles();
        flushGroup.LockForStop();
        for (auto& s : files) {
            if (!s->tempPath.empty()) continue;
            flockfile(s->f);
            if (s.get() == kept) {
                EndOpenLine(s->f);
                if (fflush_unlocked(s->f) != 0 && s->lineEndWrittenAhead) {
                    [[maybe_unused]] int rc = ::ftruncate(fileno(s->f), s->flushedSize);
                }
            }
            __fpurge(s->f);
        }
    }

    void RemoveTemporaryFiles() const
    {
        for (const auto& s : files)
            if (!s->tempPath.empty()) ::unlink(s->tempPath.c_str());
    }

    // The table may be read once the stop holds it for good, or under the
    // lock; the lock is otherwise held only while a file is opened, closed or
    // renamed, well under the time allowed here. The lock is kept: the
    // process ends next.
    void RemoveTemporaryFilesAtOnce()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (!heldByStop.load() && !m.try_lock()) {
            if (std::chrono::steady_clock::now() > deadline) return;
            std::this_thread::yield();
        }
        RemoveTemporaryFiles();
    }

    // A line is open once anything was written since the file was created
    // empty; the owner's flag may belong to another thread, the stream's
    // position does not.
    static void EndOpenLine(std::FILE* f)
    {
        flockfile(f);
        if (ftello(f) != 0) putc_unlocked('\n', f);
        funlockfile(f);
    }
};

// Lives until the process ends, so that a stop during the exit still finds
// it; the normal end closes what is left open.
FileRegistry& Registry()
{
    static FileRegistry* r = [] {
        auto* registry = new FileRegistry;
        std::atexit([] { Registry().CloseAllAtExit(); });
        return registry;
    }();
    return *r;
}

// The file a stop by an error on this thread keeps up to the error.
thread_local const OutFile* KeptOnErrorStop = nullptr;

// The caller's record of a file that is no longer open.
void Detach(OutFile& file)
{
    file.f = nullptr;
    file.state = nullptr;
    file.lineOpen = false;
}

// A write or the close of a file written whole failed: what the file holds
// is cut back to what the last flush left (a file written whole is
// removed), the file is released, and the program ends with the error.
[[noreturn]] void FailedWrite(OutFile& file, int err)
{
    std::unique_ptr<OutFileState> s = Registry().Remove(file.state);
    if (s) {
        if (s->f) __fpurge(s->f);
        if (!s->tempPath.empty()) {
            ::unlink(s->tempPath.c_str());
        } else if (s->lineEndWrittenAhead) {
            [[maybe_unused]] int rc = ::ftruncate(fileno(s->f), s->flushedSize);
        }
        if (s->f) std::fclose(s->f);
    }
    Detach(file);
    FatalError("Cannot write output file " + file.name + ": " + SystemErrorText(err));
}

// Gives a newly opened stream its buffer and the caller's record its state.
void Attach(OutFile& file, const std::string& path, OutFileState& s)
{
    s.buffer = std::make_unique_for_overwrite<char[]>(s.bufferSize);
    std::setvbuf(s.f, s.buffer.get(), _IOFBF, s.bufferSize);
    file.f = s.f;
    file.state = &s;
    file.lineOpen = false;
    file.name = path;
}

// ---- Files held open from the checks until the run writes them ----------

// Descriptors that the checks opened or ReplaceEarlierRun created, by the
// name OpenOutFile gets; the set-up of the variants takes them from several
// threads.
struct Reservations {
    std::mutex m;
    std::vector<std::pair<std::string, int>> files;
};

Reservations& Reserved()
{
    static Reservations r;
    return r;
}

// The held descriptor of `path`, no longer held; -1 when none is.
int TakeReserved(const std::string& path)
{
    Reservations& r = Reserved();
    std::lock_guard<std::mutex> lock(r.m);
    for (auto& entry : r.files) {
        if (entry.first != path) continue;
        const int fd = entry.second;
        entry = std::move(r.files.back());
        r.files.pop_back();
        return fd;
    }
    return -1;
}

}  // namespace

void OpenOutFile(OutFile& file, const std::string& name)
{
    if (file.f) CloseOutFile(file);
    // Trailing blanks of a fixed-length name are not part of the file name.
    std::string path = Trim(name);
    // Created empty, or an existing file cut to nothing: the file then holds
    // only what this opening writes.
    errno = 0;
    std::FILE* f = nullptr;
    if (const int fd = TakeReserved(path); fd >= 0) {
        struct stat st;
        if ((::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) ||
            !(f = ::fdopen(fd, "wb"))) {
            const int err = errno;
            ::close(fd);
            errno = err;
        }
    } else {
        f = std::fopen(path.c_str(), "wb");
    }
    if (!f) FatalError("Cannot create output file " + path + ": " + SystemErrorText(errno));
    auto s = std::make_unique<OutFileState>();
    s->f = f;
    s->bufferSize = InPlaceBuffer;
    // A pipe or a device cannot have its line end written ahead and then
    // written over.
    struct stat st;
    s->lineEndWrittenAhead = ::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    Attach(file, path, *s);
    Registry().Add(std::move(s));
}

void OpenWholeOutFile(OutFile& file, const std::string& name)
{
    if (file.f) CloseOutFile(file);
    std::string path = Trim(name);
    auto s = std::make_unique<OutFileState>();
    s->tempPath = TemporaryName(path);
    s->bufferSize = WholeBuffer;
    OutFileState* state = s.get();
    errno = 0;
    if (!Registry().CreateRegistered(s)) {
        const int err = errno;
        FatalError("Cannot create output file " + path + ": " + SystemErrorText(err));
    }
    Attach(file, path, *state);
}

void WriteRecord(OutFile& file, const std::string& record)
{
    if (!file.f) FatalError("Write to an output file that is not open: " + file.name);
    thread_local std::string bytes;
    bytes.clear();
    char control = record.empty() ? ' ' : record[0];
    switch (control) {
    case '0':
        if (file.lineOpen) bytes += '\n';
        bytes += '\n';
        break;
    case '1':
        bytes += '\f';
        break;
    case '+':
        break;
    default:
        if (file.lineOpen) bytes += '\n';
        break;
    }
    if (!record.empty()) bytes.append(record, 1, std::string::npos);
    bytes += '\r';
    // A file whose line end is written ahead reaches the disk in whole records
    // only: stdio would cut a record that does not fit into what is left of
    // the buffer.
    const OutFileState& s = *file.state;
    if (s.lineEndWrittenAhead && __fpending(file.f) > 0 && __fpending(file.f) + bytes.size() > s.bufferSize)
        FlushOutFile(file);
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.f) != bytes.size()) FailedWrite(file, errno);
    file.lineOpen = true;
}

namespace {

// The flush of FlushOutFile: false, with err set, when a write failed.
bool Flushed(OutFile& file, int& err)
{
    std::FILE* f = file.f;
    OutFileState& s = *file.state;
    // Under the stream's lock, so that a stop sees the file and its flushed
    // size together.
    flockfile(f);
    bool ok;
    errno = 0;
    if (s.lineEndWrittenAhead && file.lineOpen) {
        // The records and the open line's LF in one write, then back onto
        // that LF, which the next record or the close writes over.
        ok = putc_unlocked('\n', f) != EOF && fflush_unlocked(f) == 0 && fseeko(f, -1, SEEK_CUR) == 0;
        if (ok) s.flushedSize = ftello(f) + 1;
    } else {
        ok = fflush_unlocked(f) == 0;
    }
    err = errno;
    funlockfile(f);
    return ok;
}

}  // namespace

void FlushOutFile(OutFile& file)
{
    int err = 0;
    if (file.f && !Flushed(file, err)) FailedWrite(file, err);
}

void FlushOutFiles(std::initializer_list<OutFile*> files)
{
    OutFile* failed = nullptr;
    int err = 0;
    {
        // A failed write ends the run after the group is let go: its
        // registry lock comes before the group's in a stop.
        std::lock_guard<StopLock> group(Registry().flushGroup);
        for (OutFile* file : files) {
            if (file->f && !Flushed(*file, err)) {
                failed = file;
                break;
            }
        }
    }
    if (failed) FailedWrite(*failed, err);
}

void CloseOutFile(OutFile& file)
{
    if (!file.f) return;
    std::FILE* f = file.f;
    OutFileState* s = file.state;
    errno = 0;
    if (file.lineOpen && std::fputc('\n', f) == EOF) FailedWrite(file, errno);
    if (!s->tempPath.empty()) {
        // The close writes what is still buffered; only once it has succeeded
        // does the file take its name (replacing an earlier file at once), so
        // a file under the name is always whole.
        Registry().TakeStream(*s);
        errno = 0;
        if (std::fclose(f) != 0 || std::rename(s->tempPath.c_str(), file.name.c_str()) != 0)
            FailedWrite(file, errno);
        Registry().Remove(s);
        Detach(file);
        return;
    }
    if (std::fflush(f) != 0) FailedWrite(file, errno);
    std::unique_ptr<OutFileState> owned = Registry().Remove(s);  // the buffer outlives the stream
    errno = 0;
    const bool closed = std::fclose(f) == 0;
    const int err = errno;
    Detach(file);
    if (!closed) FatalError("Cannot write output file " + file.name + ": " + SystemErrorText(err));
}

void EndOutFilesForStop()
{
    Registry().EndAllForStop(KeptOnErrorStop ? KeptOnErrorStop->state : nullptr);
}

void KeepOnErrorStop(const OutFile* file)
{
    KeptOnErrorStop = file;
}

void RemoveTemporaryFilesAtOnce()
{
    Registry().RemoveTemporaryFilesAtOnce();
}

const char* const ResultTableName = "opti.txt";

namespace {

constexpr const char* TemporarySuffix = ".part";

}  // namespace

std::string ResultFileName(int iVar, int step)
{
    std::string stepText = Trim(AdjustL(TextBuild(6, FieldI(step, 6))));
    std::string varText = Trim(AdjustL(TextBuild(6, FieldI(iVar, 6))));
    return Trim(Fixed("Var_" + varText + "_Quenvart_" + stepText + ".vtu", 120));
}

namespace {

// Takes the temporary ending off `name`; whether it had one.
bool DropTemporarySuffix(std::string& name)
{
    const std::size_t suffix = std::strlen(TemporarySuffix);
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, TemporarySuffix) != 0) return false;
    name.resize(name.size() - suffix);
    return true;
}

}  // namespace

std::string TemporaryName(const std::string& name)
{
    return name + TemporarySuffix;
}

WrittenWholeName WrittenWholeNameOf(const std::string& leaf)
{
    // Every name ResultFileName makes: the numbers as 6-digit fields, left
    // aligned, asterisks for one too wide.
    static const std::regex resultFile(R"(Var_([0-9]+|\*{6})_Quenvart_([0-9]+|\*{6})\.vtu)");
    WrittenWholeName w;
    std::string name = leaf;
    w.temporary = DropTemporarySuffix(name);
    if (name == ResultTableName)
        w.file = std::string("the result table ") + ResultTableName;
    else if (std::regex_match(name, resultFile))
        w.file = "a result file Var_<variant>_Quenvart_<step>.vtu";
    else
        w.temporary = false;
    return w;
}

bool ParseResultName(const std::string& leaf, ResultName& name)
{
    ResultName r;
    std::string base = leaf;
    r.temporary = DropTemporarySuffix(base);
    // A number as ResultFileName writes it: up to six digits without a
    // leading zero (a variant from 1, a step from 0), or six asterisks.
    const auto number = [&base](std::size_t& at, bool zero, long long& value) {
        if (base.compare(at, 6, "******") == 0) {
            at += 6;
            value = -1;
            return true;
        }
        std::size_t end = at;
        while (end < base.size() && end - at < 7 && base[end] >= '0' && base[end] <= '9') ++end;
        const std::size_t digits = end - at;
        if (digits == 0 || digits > 6 || (base[at] == '0' && (digits > 1 || !zero))) return false;
        value = std::stoll(base.substr(at, digits));
        at = end;
        return true;
    };
    if (base == ResultTableName) {
        r.table = true;
        name = r;
        return true;
    }
    const std::string varPart = "Var_", stepPart = "_Quenvart_", ending = ".vtu";
    std::size_t at = varPart.size();
    if (base.compare(0, at, varPart) != 0 || !number(at, false, r.iVar) || base.compare(at, stepPart.size(), stepPart) != 0)
        return false;
    at += stepPart.size();
    if (!number(at, true, r.step) || base.size() != at + ending.size() || base.compare(at, ending.size(), ending) != 0)
        return false;
    name = r;
    return true;
}

bool ResultSteps::Writes(long long iVar, long long step) const
{
    constexpr long long Wide = 1000000;  // the first number that shows as "******"
    const long long nVar = static_cast<long long>(nSteps.size());
    if (iVar < 0) {
        for (long long v = Wide; v <= nVar; ++v)
            if (Writes(v, step)) return true;
        return false;
    }
    if (iVar < 1 || iVar > nVar) return false;
    const long long last = nSteps[iVar - 1];
    // A step of seven digits or more: the last one is among them if any is.
    if (step < 0) return last >= Wide;
    const long long every = nOut < 0 ? -static_cast<long long>(nOut) : nOut;
    return step == 0 || step == last || (step <= last && step % every == 0);
}

bool ResultSteps::Writes(const ResultName& name) const
{
    return name.table || Writes(name.iVar, name.step);
}

// ---- Before the run changes any file ------------------------------------

namespace {

// Links the system follows in one name before it gives up with ELOOP.
constexpr int LinkDepth = 40;

// Descriptors the run may hold beside its output files at its busiest: the
// ones open now (the standard streams, the folder lock) are counted apart;
// these are for what the libraries and the run open for a moment (the
// OpenMP runtime's look at the processors, the memory figures from /proc).
constexpr int MomentaryDescriptors = 8;

// What a check found for one planned file: an error, or the descriptor of an
// existing file opened without being cut, or where a new file is to be made.
struct FileCheck {
    int err = 0;
    bool exists = false;
    int fd = -1;
    std::string create;  // the path the new file will have, links followed
};

// The names a path goes through: the path itself, then the target of each
// symbolic link in turn, each taken from its link's folder, up to the first
// name that is no link (or does not exist). errno is set, and `whole` false,
// when the chain is too long or a link cannot be read.
std::vector<std::string> LinkChain(const std::string& path, bool& whole)
{
    namespace fs = std::filesystem;
    std::vector<std::string> chain{path};
    whole = true;
    for (int links = 0;; ++links) {
        const fs::path p(chain.back());
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return chain;
        if (links == LinkDepth) {
            errno = ELOOP;
            whole = false;
            return chain;
        }
        std::error_code ec;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) {
            errno = ec.value();
            whole = false;
            return chain;
        }
        chain.push_back((target.is_absolute() ? target : p.parent_path() / target).string());
    }
}

// Where writing `path`, which does not exist, creates the file: the path
// itself, or at the end of its chain of symbolic links. Empty with errno
// set when the chain is too long or a link cannot be read.
std::string CreationPath(const std::string& path)
{
    bool whole = false;
    const std::vector<std::string> chain = LinkChain(path, whole);
    return whole ? chain.back() : "";
}

// Whether the run can write `path` in place, changing nothing: an existing
// file is opened for writing without being cut; a FIFO is only checked, since
// opening it waits for a reader, as the set-up does; for a new file, its
// folder must exist and take new files.
FileCheck CheckOutFile(const std::string& path)
{
    FileCheck c;
    struct stat st;
    errno = 0;
    if (::stat(path.c_str(), &st) == 0) {
        c.exists = true;
        if (S_ISDIR(st.st_mode))
            c.err = EISDIR;
        else if (S_ISFIFO(st.st_mode))
            c.err = ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
        else if ((c.fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0)
            c.err = errno;
        return c;
    }
    if (errno != ENOENT) {
        c.err = errno;
        return c;
    }
    c.create = CreationPath(path);
    if (c.create.empty()) {
        c.err = errno;
        return c;
    }
    std::string folder = std::filesystem::path(c.create).parent_path().string();
    if (folder.empty()) folder = ".";
    errno = 0;
    if (::stat(folder.c_str(), &st) != 0)
        c.err = errno;
    else if (!S_ISDIR(st.st_mode))
        c.err = ENOTDIR;
    else if (::access(folder.c_str(), W_OK | X_OK) != 0)
        c.err = errno;
    return c;
}

// Descriptors open in this process now.
int OpenDescriptors()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
        return n - 1;  // the listing's own
    }
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    for (rlim_t fd = 0; fd < lim.rlim_cur && fd < (rlim_t{1} << 20); ++fd)
        if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++n;
    return n;
}

// Room for `needed` descriptors at once: the soft limit is raised up to the
// hard one when it is lower. False when even the hard limit is lower; `limit`
// is then the highest the process may have.
bool RoomForDescriptors(rlim_t needed, rlim_t& limit)
{
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return true;
    limit = lim.rlim_cur;
    if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= needed) return true;
    limit = lim.rlim_max;
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < needed) return false;
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return true;
    // The hard limit may lie above what the kernel allows (fs.nr_open).
    raised.rlim_cur = needed;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return true;
    limit = lim.rlim_cur;
    return false;
}

// A file as the system knows it, whatever name leads to it.
using FileId = std::pair<dev_t, ino_t>;

// Whether `path` names an entry of the working folder `here`: its folder is
// that folder, by whatever name; the leaf is returned.
bool InWorkingFolder(const std::string& path, const FileId& here, std::string& leaf)
{
    const std::filesystem::path p(path);
    leaf = p.filename().string();
    std::string folder = p.parent_path().string();
    if (folder.empty()) folder = ".";
    struct stat st;
    return !leaf.empty() && leaf != "." && leaf != ".." && ::stat(folder.c_str(), &st) == 0 &&
           FileId(st.st_dev, st.st_ino) == here;
}

std::string WhatStands(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "a file of unknown type";
}

// How a message names the file written whole under `leaf`.
std::string WrittenWholeFile(const ResultName& name, const std::string& leaf)
{
    std::string file = leaf;
    if (name.temporary) file.resize(file.size() - std::strlen(TemporarySuffix));
    return (name.table ? "the result table " : "the result file ") + file;
}

// What the checks found, kept for ReplaceEarlierRun.
struct RerunPlan {
    std::vector<PlannedOutFile> files;
    std::vector<FileCheck> checks;  // one per file
    std::vector<std::string> earlier;  // the earlier run's results to remove
};

RerunPlan& Plan()
{
    static RerunPlan p;
    return p;
}

// Closes what the checks hold, so that a refusal leaves the folder as it was.
[[noreturn]] void RefuseOutFiles(std::vector<FileCheck>& checks, const std::string& message)
{
    for (FileCheck& c : checks)
        if (c.fd >= 0) ::close(std::exchange(c.fd, -1));
    FatalError(message);
}

std::string WorkingFolderShown()
{
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string();
    return ec ? std::string(".") : here;
}

}  // namespace

void ReserveOutFiles(const std::vector<PlannedOutFile>& files, const std::vector<PlannedOutFile>& inputs,
                     const ResultSteps& steps)
{
    RerunPlan& plan = Plan();
    plan = RerunPlan{};
    plan.files = files;
    std::vector<FileCheck>& checks = plan.checks;
    // Every file the run holds open at its busiest, before any is opened
    // here, so that no check fails for want of a descriptor: the text files,
    // and one result file per variant with the result table after them.
    const rlim_t wholeAtOnce = steps.nSteps.size() + 1;
    const rlim_t needed = static_cast<rlim_t>(OpenDescriptors()) + files.size() + wholeAtOnce + MomentaryDescriptors;
    rlim_t limit = 0;
    if (!RoomForDescriptors(needed, limit))
        FatalError("Too many files to hold open at once: the run needs " + std::to_string(needed) +
                   " file descriptors (" + std::to_string(files.size()) + " text files, " +
                   std::to_string(wholeAtOnce) + " files written whole at one time, the standard streams and " +
                   "what the libraries open), more than the limit on open files (ulimit -n) of " +
                   std::to_string(limit));
    // The result files and the result table are made in the working folder.
    errno = 0;
    if (::access(".", W_OK | X_OK) != 0) {
        const int err = errno;
        FatalError("The working folder " + WorkingFolderShown() + " cannot take the result files and " +
                   ResultTableName + ": " + SystemErrorText(err));
    }
    struct stat st;
    if (::stat(".", &st) != 0) FatalError("Cannot read the working folder: " + SystemErrorText(errno));
    const FileId here(st.st_dev, st.st_ino);

    for (const PlannedOutFile& file : files) {
        checks.push_back(CheckOutFile(file.name));
        const FileCheck& c = checks.back();
        if (c.err != 0)
            RefuseOutFiles(checks, file.shown + (c.exists ? " cannot be written: " : " cannot be created: ") +
                                       SystemErrorText(c.err));
    }

    // Every file of the run, known by each name on its way (the name, each
    // link, the file at the end): none of them is removed as an earlier
    // result. An output led into a result name would be replaced or removed
    // by the run itself, as one named so directly is.
    std::map<FileId, std::string> runFiles;
    const auto note = [&](const PlannedOutFile& file, bool output) {
        bool whole = false;
        for (const std::string& hop : LinkChain(file.name, whole)) {
            std::string leaf;
            if (output && InWorkingFolder(hop, here, leaf)) {
                const WrittenWholeName w = WrittenWholeNameOf(leaf);
                if (!w.file.empty())
                    RefuseOutFiles(checks, file.shown + " leads to " + leaf + " in the working folder, the " +
                                               (w.temporary ? "temporary name" : "name") + " of " + w.file +
                                               ", which the run writes itself");
            }
            if (::lstat(hop.c_str(), &st) == 0) runFiles.emplace(FileId(st.st_dev, st.st_ino), file.shown);
        }
    };
    for (const PlannedOutFile& file : files) note(file, true);
    for (const PlannedOutFile& file : inputs) note(file, false);

    // One pass over the folder: what stands under the names of results.
    DIR* d = ::opendir(".");
    if (!d) {
        const int err = errno;
        RefuseOutFiles(checks, "Cannot read the working folder " + WorkingFolderShown() + ": " + SystemErrorText(err));
    }
    std::string refusal;
    int listErr = 0;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) {
            listErr = errno;
            break;
        }
        const std::string leaf = e->d_name;
        ResultName name;
        if (!ParseResultName(leaf, name)) continue;
        if (::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            refusal = "Cannot read " + leaf + " in the working folder: " + SystemErrorText(errno);
            break;
        }
        const bool written = steps.Writes(name);
        if (const auto run = runFiles.find(FileId(st.st_dev, st.st_ino)); run != runFiles.end()) {
            if (written) {
                refusal = run->second + " is the file " + leaf +
                          " in the working folder, which the run replaces with a file of its own";
                break;
            }
            continue;  // a file of this run, never an earlier result
        }
        // A link is the link itself, whatever it leads to.
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            plan.earlier.push_back(leaf);
        } else if (written) {
            refusal = "Cannot write " + WrittenWholeFile(name, leaf) + ": " + WhatStands(st.st_mode) +
                      " stands under " + (name.temporary ? "its temporary name " + leaf : std::string("its name")) +
                      " in the working folder";
            break;
        }
    }
    ::closedir(d);
    if (listErr != 0) refusal = "Cannot read the working folder " + WorkingFolderShown() + ": " + SystemErrorText(listErr);
    if (!refusal.empty()) RefuseOutFiles(checks, refusal);
    // In the order of their names, so that a refusal names the same file
    // whatever order the folder lists them in.
    std::sort(plan.earlier.begin(), plan.earlier.end());
}

namespace {

// Moves `name` from one folder to another, never over a file there.
bool MoveEntry(int fromDir, const std::string& name, int toDir)
{
    return ::renameat2(fromDir, name.c_str(), toDir, name.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

void ReplaceEarlierRun()
{
    RerunPlan& plan = Plan();
    std::vector<FileCheck>& checks = plan.checks;
    // A stop signal waits for the registry: the change is done or undone
    // before the stop ends the program.
    std::unique_lock<StopLock> lock(Registry().m);
    std::string failure;
    std::string stage;
    int stageDir = -1;
    std::vector<std::string> moved;
    if (!plan.earlier.empty()) {
        // Hidden, and private to this run: nothing else writes into it.
        std::string templ = "./.tubestretch_earlier_XXXXXX";
        errno = 0;
        const bool made = ::mkdtemp(templ.data()) != nullptr;
        if (made) stageDir = ::open(templ.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (stageDir < 0) {
            const int err = errno;
            if (made) ::rmdir(templ.c_str());
            failure = "Cannot remove the result files of an earlier run: no folder to move them into: " +
                      SystemErrorText(err);
        } else {
            stage = templ.substr(2);
        }
    }
    for (const std::string& name : plan.earlier) {
        if (!failure.empty()) break;
        errno = 0;
        if (MoveEntry(AT_FDCWD, name, stageDir))
            moved.push_back(name);
        else if (errno != ENOENT)  // gone meanwhile: nothing to remove
            failure = "Cannot remove " + name + " of an earlier run: " + SystemErrorText(errno);
    }
    // The new files, each empty. One that the system refuses even so (a race,
    // a quota) undoes the change.
    std::vector<std::size_t> created;
    for (std::size_t k = 0; k < checks.size() && failure.empty(); ++k) {
        FileCheck& c = checks[k];
        if (c.create.empty()) continue;
        errno = 0;
        c.fd = ::open(c.create.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (c.fd >= 0) {
            created.push_back(k);
            continue;
        }
        if (errno == EEXIST) c.fd = ::open(c.create.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (c.fd < 0) failure = plan.files[k].shown + " cannot be created: " + SystemErrorText(errno);
    }
    if (!failure.empty()) {
        for (std::size_t k : created) ::unlink(checks[k].create.c_str());
        for (FileCheck& c : checks)
            if (c.fd >= 0) ::close(std::exchange(c.fd, -1));
        bool allBack = true;
        for (const std::string& name : moved) allBack = MoveEntry(stageDir, name, AT_FDCWD) && allBack;
        if (stageDir >= 0) ::close(stageDir);
        if (allBack && !stage.empty())
            ::rmdir(stage.c_str());
        else if (!allBack)
            failure += "; the earlier run's files that could not be put back are in " + stage;
        lock.unlock();
        FatalError(failure);
    }
    for (const std::string& name : moved) ::unlinkat(stageDir, name.c_str(), 0);
    if (stageDir >= 0) {
        ::close(stageDir);
        ::rmdir(stage.c_str());
    }
    {
        Reservations& r = Reserved();
        std::lock_guard<std::mutex> held(r.m);
        for (std::size_t k = 0; k < checks.size(); ++k)
            if (checks[k].fd >= 0) r.files.emplace_back(plan.files[k].name, std::exchange(checks[k].fd, -1));
    }
    lock.unlock();
    const std::size_t removed = moved.size();
    if (removed > 0)
        ConsoleWrite({"Removed " + std::to_string(removed) + (removed == 1 ? " result file" : " result files") +
                      " of an earlier run"});
}
