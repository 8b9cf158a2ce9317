/*
 * Defines the shared case parameters, file-name lists and variant table, each starting at zero or
 * empty until read.
 */
#include "base/records.h"

int nx = 0, ny = 0, nz = 0;
int nOut = 0;
double KritGs0 = 0;
int nVar = 0;
int nKernels = 0;
std::string FileNameConst;
Array1<std::string> FileDataVar, FileSolver, FileMonitor, FileSensor1, FileSensor2;

Array1<Var> Vars;

std::string FileNameOf(const std::string& name60)
{
    // A name of blanks alone, or an empty one, yields npos and so an empty path; "ab  " becomes
    // "ab".
    std::string::size_type end = name60.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : name60.substr(0, end + 1);
}
