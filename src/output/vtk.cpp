// Legacy ASCII VTK result file of one variant at one step: an unstructured
// grid of 8-node hexahedra with 14 scalar and 4 vector fields on the nodes.
// The file carries a ".vtu" name, but its content is the legacy format.
#include "output/vtk.h"

#include <cmath>
#include <string>

#include "output/textrec.h"

const NodeScalarField NodeScalarFields[14] = {
    {"BC_status", false, [](const Node& n) { return static_cast<double>(n.Status); }},
    {"Temperature_C", false, [](const Node& n) { return n.T; }, AbsoluteZeroC},
    {"TemperatureRate_C/sek", true, [](const Node& n) { return n.TRate; }},
    {"Pressure_MPa", false, [](const Node& n) { return n.P; }},
    {"StrainRate", false, [](const Node& n) { return n.StrainRate; }},
    {"Strain", false, [](const Node& n) { return n.Strain; }},
    {"Gs", false, [](const Node& n) { return n.Gs; }},
    {"YeldStress", false, [](const Node& n) { return n.YeldStress; }},
    {"Ductility", false, [](const Node& n) { return n.Psi; }},
    {"DuctilityStrain", false, [](const Node& n) { return n.DuctilityStrain; }},
    // Entry 14 of the stress block is the triaxiality factor.
    {"TriaxilityFactor", false, [](const Node& n) { return n.StressBlk(14); }},
    {"Diameter", false, [](const Node& n) { return 2.0 * std::sqrt(n.X * n.X + n.Z * n.Z); }},
    {"Tau95", false, [](const Node& n) { return n.Tau95; }},
    {"Xst", false, [](const Node& n) { return n.Xst; }},
};

const NodeVectorField NodeVectorFields[4] = {
    {"velocity_mm/s", [](const Node& n, int c) { return n.V(c); }},
    {"LinearStrain", [](const Node& n, int c) { return n.StrainBlk(c); }},
    {"LinearStrainRate", [](const Node& n, int c) { return n.RateBlk(c); }},
    {"LinearStress", [](const Node& n, int c) { return n.StressBlk(c); }},
};

namespace {

// VTK cell type of the eight-node hexahedron.
constexpr int VtkHexahedron = 12;

// A line built to a fixed width: trailing blanks dropped, then blank-filled up
// to the width. A line that holds more (counts of a million or more) is kept
// whole rather than cut, so the file stays readable.
std::string FitLine(const std::string& s, std::size_t width)
{
    std::string line = Trim(s);
    if (line.size() < width) line.resize(width, ' ');
    return line;
}

// An integer count built with I8 and left-adjusted, as the header lines show it.
std::string CountText(int n)
{
    return AdjustL(TextBuild(20, FieldI(n, 8)));
}

// A number field appended to a line without its leading blanks (the field built
// into a blank text, left-adjusted and trimmed).
void AppendPiece(std::string& line, const std::string& field)
{
    std::size_t first = field.find_first_not_of(' ');
    if (first != std::string::npos) line.append(field, first, std::string::npos);
}

// A free-form line of one text item: the record's leading blank is the
// carriage-control character of the file.
void WriteTextLine(OutFile& file, std::string& rec, const std::string& text)
{
    rec.assign(1, ' ');
    rec += text;
    WriteRecord(file, rec);
}

// A value line: the field without its first column when that column is blank,
// the whole field when it fills all twelve columns.
void WriteValueLine(OutFile& file, std::string& rec, const std::string& field)
{
    if (field[0] == ' ') {
        WriteRecord(file, field);
    } else {
        rec.assign(1, ' ');
        rec += field;
        WriteRecord(file, rec);
    }
}

// One scalar field on the nodes: header, lookup table, one value per node. A
// value too wide for F12.3 comes in exponent form: asterisks would stop every
// VTK reader at that block and lose all later ones.
void WriteScalarBlock(OutFile& file, std::string& rec, const NodeScalarField& field, const Var& v)
{
    WriteTextLine(file, rec, std::string("SCALARS ") + field.name + " double 1");
    WriteTextLine(file, rec, "LOOKUP_TABLE default");
    for (int i = 1; i <= v.NNode; ++i) {
        double x = field.value(v.Node(i));
        WriteValueLine(file, rec, field.exponent ? FieldE(x, 12, 5) : FieldF(x, 12, 3));
    }
}

// One vector field on the nodes: header, then the three components of each node
// in E12.5, single blanks between them, the line blank-filled to 60 characters.
void WriteVectorBlock(OutFile& file, std::string& rec, const NodeVectorField& field, const Var& v)
{
    WriteTextLine(file, rec, std::string("VECTORS ") + field.name + " double");
    for (int i = 1; i <= v.NNode; ++i) {
        const Node& n = v.Node(i);
        rec.assign(1, ' ');
        for (int c = 1; c <= 3; ++c) {
            if (c > 1) rec += ' ';
            AppendPiece(rec, FieldE(field.component(n, c), 12, 5));
        }
        if (rec.size() < 61) rec.resize(61, ' ');
        WriteRecord(file, rec);
    }
}

}  // namespace

void ParaViewWrite(int iVar, int step, const Var& v)
{
    ConsoleWrite({"ParaViewWrite>>, Step=", step, " iVar=", iVar});

    // 1. The file name carries the variant and the step. Written under a
    //    temporary name and renamed when whole: a stopped run or a full disk
    //    leaves no partial file that a viewer would read.
    OutFile file;
    OpenWholeOutFile(file, ResultFileName(iVar, step));
    std::string rec;
    rec.reserve(96);

    // 2. Header.
    WriteTextLine(file, rec, "# vtk DataFile Version 2.0");
    WriteTextLine(file, rec, "Rigid-plastic: qzt_temperature");
    WriteTextLine(file, rec, "ASCII");
    WriteTextLine(file, rec, "DATASET UNSTRUCTURED_GRID");

    // 3. Node coordinates, six decimals each.
    WriteTextLine(file, rec, FitLine(Trim("POINTS " + CountText(v.NNode)) + " double", 20));
    for (int i = 1; i <= v.NNode; ++i) {
        const Node& n = v.Node(i);
        rec.assign(1, ' ');
        AppendPiece(rec, FieldF(n.X, 12, 6));
        rec += ' ';
        AppendPiece(rec, FieldF(n.Y, 12, 6));
        rec += ' ';
        AppendPiece(rec, FieldF(n.Z, 12, 6));
        if (rec.size() < 61) rec.resize(61, ' ');
        WriteRecord(file, rec);
    }

    // 4. Connectivity: the count 8 and the element's nodes, numbered from 0.
    WriteTextLine(file, rec,
                  FitLine(Trim("CELLS " + CountText(v.NElem)) + " " + CountText(9 * v.NElem), 20));
    for (int e = 1; e <= v.NElem; ++e) {
        const Elem& el = v.Elem(e);
        rec.assign(1, ' ');
        AppendPiece(rec, FieldI(8, 8));
        for (int k = 1; k <= 8; ++k) {
            rec += ' ';
            AppendPiece(rec, FieldI(el.N(k) - 1, 8));
        }
        WriteRecord(file, rec);
    }
    WriteTextLine(file, rec, FitLine("CELL_TYPES " + CountText(v.NElem), 20));
    const std::string hexType = Trim(AdjustL(TextBuild(20, FieldI(VtkHexahedron, 8))));
    for (int e = 1; e <= v.NElem; ++e) WriteTextLine(file, rec, hexType);

    // 5. Node fields: 14 scalars, then 4 vectors.
    WriteTextLine(file, rec, FitLine("POINT_DATA " + CountText(v.NNode), 20));
    for (const NodeScalarField& field : NodeScalarFields) WriteScalarBlock(file, rec, field, v);
    for (const NodeVectorField& field : NodeVectorFields) WriteVectorBlock(file, rec, field, v);

    CloseOutFile(file);
}
