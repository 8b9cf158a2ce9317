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

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// Descriptors that ReserveOutFiles opened, by the name OpenOutFile gets; the
// set-up of the variants takes them from several threads.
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
    const std::size_t suffix = std::strlen(TemporarySuffix);
    if (name.size() > suffix && name.compare(name.size() - suffix, suffix, TemporarySuffix) == 0) {
        name.resize(name.size() - suffix);
        w.temporary = true;
    }
    if (name == ResultTableName)
        w.file = std::string("the result table ") + ResultTableName;
    else if (std::regex_match(name, resultFile))
        w.file = "a result file Var_<variant>_Quenvart_<step>.vtu";
    else
        w.temporary = false;
    return w;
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

// Where writing `path`, which does not exist, creates the file: the path
// itself, or at the end of its chain of symbolic links. Empty with errno
// set when the chain is too long or a link cannot be read.
std::string CreationPath(const std::string& path)
{
    namespace fs = std::filesystem;
    fs::path p(path);
    for (int links = 0;; ++links) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p.string();
        if (links == LinkDepth) {
            errno = ELOOP;
            return "";
        }
        std::error_code ec;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) {
            errno = ec.value();
            return "";
        }
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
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

// Closes what the checks hold and removes the files they created, so that a
// refusal leaves the folder as it was.
[[noreturn]] void RefuseOutFiles(std::vector<FileCheck>& checks, const std::vector<bool>& created,
                                 const std::string& message)
{
    for (std::size_t k = 0; k < checks.size(); ++k) {
        if (checks[k].fd >= 0) ::close(checks[k].fd);
        if (k < created.size() && created[k]) ::unlink(checks[k].create.c_str());
    }
    FatalError(message);
}

}  // namespace

void ReserveOutFiles(const std::vector<PlannedOutFile>& files, int wholeAtOnce)
{
    std::vector<FileCheck> checks;
    // Every file the run holds open at its busiest, before any is opened
    // here, so that no check fails for want of a descriptor.
    const rlim_t needed = static_cast<rlim_t>(OpenDescriptors()) + files.size() + static_cast<rlim_t>(wholeAtOnce) +
                          MomentaryDescriptors;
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
        std::error_code ec;
        const std::string here = std::filesystem::current_path(ec).string();
        FatalError("The working folder " + (ec ? std::string(".") : here) +
                   " cannot take the result files and " + ResultTableName + ": " + SystemErrorText(err));
    }
    for (const PlannedOutFile& file : files) {
        checks.push_back(CheckOutFile(file.name));
        const FileCheck& c = checks.back();
        if (c.err != 0)
            RefuseOutFiles(checks, {},
                           file.shown + (c.exists ? " cannot be written: " : " cannot be created: ") +
                               SystemErrorText(c.err));
    }
    // Every check passed: the new files are made, each empty. One that the
    // system refuses even so (a race, a quota) undoes the ones made before.
    std::vector<bool> created(checks.size(), false);
    for (std::size_t k = 0; k < checks.size(); ++k) {
        FileCheck& c = checks[k];
        if (c.create.empty()) continue;
        errno = 0;
        c.fd = ::open(c.create.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (c.fd >= 0) {
            created[k] = true;
            continue;
        }
        if (errno == EEXIST) c.fd = ::open(c.create.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (c.fd < 0)
            RefuseOutFiles(checks, created, files[k].shown + " cannot be created: " + SystemErrorText(errno));
    }
    Reservations& r = Reserved();
    std::lock_guard<std::mutex> lock(r.m);
    for (std::size_t k = 0; k < checks.size(); ++k)
        if (checks[k].fd >= 0) r.files.emplace_back(files[k].name, checks[k].fd);
}

namespace {

// A name that the run itself gives a file written whole into the working
// folder, or the temporary name of one: the numbers exactly as
// ResultFileName writes them, so that no other file is taken for one.
bool IsEarlierResultName(std::string leaf)
{
    static const std::regex resultFile(
        R"(Var_([1-9][0-9]{0,5}|\*{6})_Quenvart_(0|[1-9][0-9]{0,5}|\*{6})\.vtu)");
    const std::size_t suffix = std::strlen(TemporarySuffix);
    if (leaf.size() > suffix && leaf.compare(leaf.size() - suffix, suffix, TemporarySuffix) == 0)
        leaf.resize(leaf.size() - suffix);
    return leaf == ResultTableName || std::regex_match(leaf, resultFile);
}

}  // namespace

void RemoveEarlierResults()
{
    DIR* d = ::opendir(".");
    if (!d) FatalError("Cannot read the working folder: " + SystemErrorText(errno));
    std::vector<std::string> earlier;
    while (const dirent* e = ::readdir(d)) {
        if (!IsEarlierResultName(e->d_name)) continue;
        struct stat st;
        // A link is the link, never what it leads to; a folder stays.
        if (::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            earlier.push_back(e->d_name);
    }
    ::closedir(d);
    int removed = 0;
    for (const std::string& name : earlier) {
        errno = 0;
        if (::unlink(name.c_str()) == 0)
            ++removed;
        else if (errno != ENOENT)
            FatalError("Cannot remove " + name + " of an earlier run: " + SystemErrorText(errno));
    }
    if (removed > 0)
        ConsoleWrite({"Removed " + std::to_string(removed) + (removed == 1 ? " result file" : " result files") +
                      " of an earlier run"});
}
