// Per-variant text files (solver log, monitor, two sensor histories), the
// result table "opti.txt" and the closing of every file at shutdown.
#include "output/textfiles.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

// Why a measure column of the result table holds no value: the fact, and
// what changes it where that is known.
struct NoValue {
    std::string fact, advice;
    bool operator==(const NoValue&) const = default;
};

// A measure of the result table, the nodes behind it and, when none is, why.
struct MeasureColumn {
    const char* name;
    double value;
    int nodes;
    NoValue why;
};

const NoValue EmptyBand{"no node lies within the mid-length band at the end",
                        "the elements at mid-length have grown longer than the band, which reaches one mean axial "
                        "node spacing to each side of mid-length; an odd ny starts a node row there"};

// Why a diameter of the inner (false) or outer (true) surface, over the whole
// tube or in the band, has no node: the diameters take neither the end rings
// nor the outer nodes under the heat spot.
NoValue NoDiameter(const Var& v, bool outer, bool band)
{
    if (band && v.Band05Nodes == 0) return EmptyBand;
    const std::string surface = outer ? "outer" : "inner";
    const int heated = band ? v.Band05Heated : v.HeatedNodes;
    if (outer && heated > 0)
        return {std::string("every node of the outer surface ") +
                    (band ? "within the mid-length band" : "outside the end rings") +
                    " lies under the heat spot at the end, and no diameter takes heated nodes",
                band ? "" : "a smaller SpotDiameter leaves some outside it"};
    if ((outer ? v.OuterNodes + v.HeatedNodes : v.InnerNodes) == 0)
        return {"no node of the " + surface + " surface lies outside the end rings, which no diameter takes",
                "an ny of 3 or more gives it such nodes"};
    return {"no node of the " + surface + " surface lies within the mid-length band at the end",
            EmptyBand.advice};
}

std::vector<MeasureColumn> MeasureColumns(const Var& v)
{
    return {{"DinMin", v.DinMin, v.InnerNodes, NoDiameter(v, false, false)},
            {"DoutMin", v.DoutMin, v.OuterNodes, NoDiameter(v, true, false)},
            {"Din05", v.Din05, v.Band05Inner, NoDiameter(v, false, true)},
            {"Dout05", v.Dout05, v.Band05Outer, NoDiameter(v, true, true)},
            {"Eps05", v.Eps05, v.Band05Nodes, EmptyBand}};
}

FmtItem ColumnItem(const MeasureColumn& c)
{
    return MeasureItem(c.value, c.nodes);
}

// One row of the result table; a measure that no node gave holds no value.
void WriteOptiRow(OutFile& opti, int iVar, const Var& v)
{
    const std::vector<MeasureColumn> c = MeasureColumns(v);
    WriteFormatted(opti, "(I4,'   ',F7.1,' ',F6.1,' ',7(F6.2,' '))",
                   {iVar, v.Load, v.Tmax, ColumnItem(c[0]), ColumnItem(c[1]), v.Dmax, ColumnItem(c[2]),
                    ColumnItem(c[3]), ColumnItem(c[4]), v.EpsMax});
}

// "A", "A and B", "A, B and C".
std::string NameList(const std::vector<std::string>& names)
{
    std::string list;
    for (std::size_t k = 0; k < names.size(); ++k)
        list += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
    return list;
}

// One line on standard error per reason for which columns of the variant's
// row hold no value, naming the columns, in the order of the row.
void WarnEmptyColumns(int iVar, const Var& v)
{
    std::vector<std::pair<NoValue, std::vector<std::string>>> reasons;
    for (const MeasureColumn& c : MeasureColumns(v)) {
        if (c.nodes > 0) continue;
        auto same = std::find_if(reasons.begin(), reasons.end(), [&c](const auto& r) { return r.first == c.why; });
        if (same == reasons.end()) same = reasons.insert(reasons.end(), {c.why, {}});
        same->second.push_back(c.name);
    }
    for (const auto& [why, columns] : reasons)
        StderrRecord("Warning: variant " + std::to_string(iVar) + ": " + why.fact + ", so " + NameList(columns) +
                     " in " + ResultTableName + (columns.size() == 1 ? " holds" : " hold") + " no value" +
                     (why.advice.empty() ? "" : "; " + why.advice));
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
    for (int iVar = 1; iVar <= nVar; ++iVar) WarnEmptyColumns(iVar, Vars(iVar));
    // The variant number's I4 field gives its first column to the carriage
    // control: from 1000 on the file shows only its last three digits.
    if (nVar >= 1000)
        StderrRecord("Warning: variants 1000 to " + std::to_string(nVar) + ": the iVar column of " +
                     ResultTableName + " shows only the last three digits of their numbers" +
                     (nVar >= 10000 ? ", asterisks from 10000 on" : "") +
                     ", as the first column of every row is its carriage control; the rows stand in variant "
                     "order");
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
