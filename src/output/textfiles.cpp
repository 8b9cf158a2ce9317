// Per-variant text files (solver log, monitor, two sensor histories), the
// result table "opti.txt" and the closing of every file at shutdown.
#include "output/textfiles.h"

#include <string>

#include "output/monitor.h"

Array1<VarFiles> TxtFiles;
OutFile CommonInf;

namespace {

const char* const SensorColumns =
    "    Time,   x,    y,       t,   Strain StrainY StrainRate Psi      Sm";
const char* const SensorLayout = "(F10.2,2(' ',F6.2),' ',F7.1,5(' ',F7.4),' ',F8.1)";
// Characters of one sensor record, carriage-control column included.
constexpr std::size_t SensorRecordLength = 81;

void OpenWithHeader(OutFile& file, const std::string& name60, const char* header)
{
    OpenOutFile(file, FileNameOf(name60));
    WriteFree(file, {header});
}

// One history line of a sensor node: time, position, temperature, strains,
// damage, recrystallised fraction and mean stress after the step.
void WriteSensorLine(OutFile& file, const Var& v, int sensor)
{
    if (sensor < 1 || sensor > v.NNode) {
        // No node qualified for this sensor (e.g. a mesh with only end rings
        // along the axis): the time stands in its column, the node columns
        // stay blank, so the history keeps one line per step.
        std::string rec = FieldF(v.Tau, 10, 2);
        rec.resize(SensorRecordLength, ' ');
        WriteRecord(file, rec);
        return;
    }
    const Node& n = v.Node(sensor);
    WriteFormatted(file, SensorLayout,
                   {v.Tau, n.X, n.Y, n.T, n.Strain, n.StrainBlk(2), n.StrainRate, n.Psi, n.Xst, n.P});
}

// One row of the result table; a measure that no node gave holds no value.
void WriteOptiRow(OutFile& opti, int iVar, const Var& v)
{
    WriteFormatted(opti, "(I4,'   ',F7.1,' ',F6.1,' ',7(F6.2,' '))",
                   {iVar, v.Load, v.Tmax, MeasureItem(v.DinMin, v.InnerNodes),
                    MeasureItem(v.DoutMin, v.OuterNodes), v.Dmax, MeasureItem(v.Din05, v.Band05Inner),
                    MeasureItem(v.Dout05, v.Band05Outer), MeasureItem(v.Eps05, v.Band05Nodes), v.EpsMax});
}

}  // namespace

void OpenTxtFiles(int iVar)
{
    VarFiles& files = TxtFiles(iVar);
    OpenWithHeader(files.Solver, FileSolver(iVar), " Solver information ");
    OpenWithHeader(files.Monitor, FileMonitor(iVar),
                   "     Time   intDiameter  outDiameter   maxPsi   Tmax,C  Vtop  Vdown");
    OpenWithHeader(files.Sensor1, FileSensor1(iVar), " Sensor 1 ");
    WriteFree(files.Sensor1, {SensorColumns});
    OpenWithHeader(files.Sensor2, FileSensor2(iVar), " Sensor 2 ");
    WriteFree(files.Sensor2, {SensorColumns});
}

void WriteSensors(int iVar, const Var& v)
{
    WriteSensorLine(TxtFiles(iVar).Sensor1, v, v.Sensor1);
    WriteSensorLine(TxtFiles(iVar).Sensor2, v, v.Sensor2);
}

void FlushTxtFiles(int iVar)
{
    VarFiles& files = TxtFiles(iVar);
    FlushOutFiles({&files.Solver, &files.Monitor, &files.Sensor1, &files.Sensor2});
}

void WriteOpti()
{
    // Written whole, as a result file: a stop while it is written leaves no
    // table that is empty or lacks variants.
    OutFile opti;
    OpenWholeOutFile(opti, ResultTableName);
    WriteFree(opti, {"iVar Load,N   Tmax DinMin DoutMin Dmax Din05 Dout05 Eps05 EpsMax "});
    for (int iVar = 1; iVar <= nVar; ++iVar) WriteOptiRow(opti, iVar, Vars(iVar));
    CloseOutFile(opti);
    for (int iVar = 1; iVar <= nVar; ++iVar)
        if (Vars(iVar).Band05Nodes == 0)
            StderrRecord("Warning: variant " + std::to_string(iVar) +
                         ": no node lies within the mid-length band at the end, so Din05, Dout05 and Eps05 in " +
                         ResultTableName + " hold no value; more nodes along the axis (ny) keep one in the band");
}

void CloseTxtFiles()
{
    for (int iVar = 1; iVar <= nVar && iVar <= TxtFiles.size(); ++iVar) {
        VarFiles& files = TxtFiles(iVar);
        CloseOutFile(files.Solver);
        CloseOutFile(files.Monitor);
        CloseOutFile(files.Sensor1);
        CloseOutFile(files.Sensor2);
    }
    CloseOutFile(CommonInf);
}
