// Output files with first-character carriage control: their opening,
// records, flushes and close. Every open file is known to the layer, so that
// a stop, whichever thread it comes from, and the normal end of the program
// finish what the owners left open.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

// An output file with first-character carriage control.
struct OutFileState;
struct OutFile {
    std::FILE* f = nullptr;
    bool lineOpen = false;
    std::string name;
    OutFileState* state = nullptr;  // owned by the layer while the file is open
};
// Creates the file or replaces an existing one (trailing blanks of the name
// are dropped); a file held open since ReplaceEarlierRun is taken from
// there. A file that cannot be created ends the program with an error
// message, as does a write that fails (for example on a full disk). Every
// open file is registered, so that a stop by an error or the normal end of
// the program closes it the same way as CloseOutFile; a stop by a signal
// leaves it as its last flush left it.
void OpenOutFile(OutFile& file, const std::string& name);
// The same for a file that must never stand incomplete under its name: it is
// written under its temporary name (TemporaryName) and renamed by
// CloseOutFile once whole. The temporary file is always created new: what
// stood under that name before (a file left by a killed run, a link) is
// removed, never written through. A failed write and a stop remove the
// temporary file; an earlier file of the name stays until the rename.
void OpenWholeOutFile(OutFile& file, const std::string& name);
// One record: its first character is the carriage control (0: after an
// empty line; 1: after a form feed; +: over the line before; any other: on a
// line of its own), the rest is the line.
void WriteRecord(OutFile& file, const std::string& record);
// Hands every record written so far to the system. A regular file written in
// place then also holds the line end of its open line, which the next record
// or the close writes over with the same or its own first byte: what stands
// on disk is a whole file at every moment, even if the process is killed
// before the next flush. A write that fails cuts the file back to what the
// last flush left and ends the program with an error message.
void FlushOutFile(OutFile& file);
// Flushes the files as one: a stop finds either all of them or none of them
// flushed, so that files whose lines belong together (a variant's step in
// its four text files) do not end at different steps. Only a write that
// fails (a full disk) leaves the files before it flushed and ends the run
// as FlushOutFile does.
void FlushOutFiles(std::initializer_list<OutFile*> files);
// Ends the open line with LF and releases the file; a file opened by
// OpenWholeOutFile takes its name once its close has succeeded, and is
// removed when the close fails. Nothing when not open.
void CloseOutFile(OutFile& file);

// What a stop does with the files: every file not yet whole is removed
// first; every file written in place keeps what its last flush left (the
// finished steps), except the one that the stopping thread named with
// KeepOnErrorStop, which gets every record written to it and the closing
// line end (cut back to what its last flush left when it cannot take them).
// The files stay locked until the process ends.
void EndOutFilesForStop();
// The file that a stop by an error on this thread keeps up to the error: the
// solver log of the variant whose steps run here, whose lines show how the
// failed step came to fail. Null for none, as on a thread of its own, such
// as a stop by a signal.
void KeepOnErrorStop(const OutFile* file);
// For a further stop signal, which ends the program at once: removes the
// temporary file of every file written whole. It waits for no write; it
// waits a moment at most for an opening or close under way, and removes
// nothing when that does not end in time.
void RemoveTemporaryFilesAtOnce();

// ---- Names of the files written whole -----------------------------------
// The run writes two kinds of file whole into the working folder: the result
// table and the result files, one per variant and output step. No other file
// of a run may have one of their names, nor one of their temporary names.
extern const char* const ResultTableName;  // "opti.txt"
// "Var_<iVar>_Quenvart_<step>.vtu"; a number wider than 6 digits shows as
// "******".
std::string ResultFileName(int iVar, int step);
// The name under which a file written whole stands until it is whole, in the
// same folder: its name followed by ".part".
std::string TemporaryName(const std::string& name);
// What a name in the working folder (without its folder) is to the run:
// `file` says, as a message names it, which file written whole the name
// belongs to ("the result table opti.txt", "a result file
// Var_<variant>_Quenvart_<step>.vtu"), empty for a name of no such file;
// `temporary` whether it is that file's temporary name.
struct WrittenWholeName {
    std::string file;
    bool temporary = false;
};
WrittenWholeName WrittenWholeNameOf(const std::string& leaf);

// A name of the working folder that the run gives a file written whole, or
// the temporary name of one, with the numbers exactly as ResultFileName
// writes them (no leading zero, no sign): what an earlier run left there.
// For a result file its numbers, -1 for one too wide ("******").
struct ResultName {
    bool table = false;
    bool temporary = false;
    long long iVar = 0;
    long long step = 0;
};
bool ParseResultName(const std::string& leaf, ResultName& name);
// The result files this run writes: variant iVar of 1..nVar at step 0, at
// every multiple of |nOut| up to its NSteps, and at NSteps.
struct ResultSteps {
    int nOut = 1;
    std::vector<int> nSteps;  // of variants 1, 2, ...
    // Whether the run writes the result file of this variant and step; -1
    // stands for any number of seven digits or more, as in the file's name.
    bool Writes(long long iVar, long long step) const;
    // Whether the run writes the file of this name whole, or under this
    // temporary name.
    bool Writes(const ResultName& name) const;
};

// ---- Before the run changes any file ------------------------------------
// A file the run will write in place or read: its name as the program opens
// it, and how a message names it, as the start of a sentence
// ("ParametersConst.txt, line 11: the monitor file of variant 1 'x.txt'",
// "The run summary CommmonInf.txt").
struct PlannedOutFile {
    std::string name;
    std::string shown;
};
// Makes sure, changing nothing, that the run can write every one of `files`
// and the files it writes whole into the working folder, and that nothing it
// reads or writes is lost as an earlier run's result:
// - descriptors for all of them at once, the result file of every variant
//   and the result table included (the soft limit on open files is raised to
//   the hard one when it is too low);
// - each existing file opened for writing without being cut, and the folder
//   of each new one, at the end of its links;
// - no output whose name or link leads to a result name in the working
//   folder;
// - one pass over the working folder's listing: what stands under a name
//   the run writes whole (or its temporary name) must be a regular file or a
//   link, which it replaces; the earlier run's results are noted for
//   ReplaceEarlierRun, less every file that an input or output is (a link on
//   the way to it, or another name of it); such a file under a name the run
//   writes whole is refused.
// The first failure ends the program with its message, every file as it was.
// The existing files stay open, uncut, until OpenOutFile takes them.
void ReserveOutFiles(const std::vector<PlannedOutFile>& files, const std::vector<PlannedOutFile>& inputs,
                     const ResultSteps& steps);
// The change from the earlier run to this one, all or none: the earlier run's
// results that ReserveOutFiles found go, and the new files of `files` are
// created empty. The results are first moved into a private folder of the
// working folder; should a move or a creation fail, everything goes back,
// the files created are removed, and the program ends with the message
// ("Cannot remove Var_1_Quenvart_10.vtu of an earlier run: Operation not
// permitted"). Only when every step succeeded are the moved files deleted;
// the console then says how many. A stop signal meanwhile waits for the
// end of the change.
void ReplaceEarlierRun();
