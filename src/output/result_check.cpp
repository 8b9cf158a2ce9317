/*
 * Checks a variant's step results before any file is written with them. CheckStepResults first has
 * MonitorMeasures fill the variant's measures, then asks FirstImpossibleResult for the first
 * impossible printed result. Nodes are scanned from 1 to NNode: coordinates, scalar fields and
 * vector components. The monitor measures are checked only after every node has passed. A
 * non-empty answer, or a folded element, ends the run through FatalComputationError with a message
 * naming the variant and step.
 */
#include "output/result_check.h"

#include <cmath>
#include <utility>

#include "output/monitor.h"
#include "output/textrec.h"
#include "output/vtk.h"

namespace {

const char* const NotFinite = " is not a finite number";

// A value as a message shows it, NaN and the infinities as a reader of the
// files would name them.
std::string ValueText(double x)
{
    if (std::isnan(x)) return "NaN";
    // Non-finite values are named here, before ShownNumber sees them, so the message reads as a
    // file reader would name them.
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    return ShownNumber(x);
}

std::string AtNode(const char* quantity, int node, double x, const std::string& why)
{
    // AtNode("T", 12, NaN, NotFinite) gives "T at node 12 (NaN) is not a finite number".
    return std::string(quantity) + " at node " + std::to_string(node) + " (" + ValueText(x) + ")" + why;
}

std::string BelowLeast(const NodeScalarField& field)
{
    return " is below " + ValueText(field.least) + ", the least value the quantity can physically have";
}

}  // namespace

std::string FirstImpossibleResult(const Var& v)
{
    for (int i = 1; i <= v.NNode; ++i) {
        const Node& n = v.Node(i);
        for (const auto& [name, x] : {std::pair{"X", n.X}, std::pair{"Y", n.Y}, std::pair{"Z", n.Z}})
            if (!std::isfinite(x)) return AtNode(name, i, x, NotFinite);
        for (const NodeScalarField& field : NodeScalarFields) {
            const double x = field.value(n);
            if (!std::isfinite(x)) return AtNode(field.name, i, x, NotFinite);
            // The finiteness test has to come first, because a NaN compares false with least and
            // would slip past this test.
            if (x < field.least) return AtNode(field.name, i, x, BelowLeast(field));
        }
        for (const NodeVectorField& field : NodeVectorFields)
            for (int c = 1; c <= 3; ++c)
                if (const double x = field.component(n, c); !std::isfinite(x))
                    return AtNode(field.name, i, x, NotFinite);
    }
    // What the monitor line, the result table and the next step header show.
    const std::pair<const char*, double> measures[] = {
        {"Tau", v.Tau},       {"Vtop", v.Vtop},     {"Vdown", v.Vdown},   {"Load", v.Load},
        {"Tmax", v.Tmax},     {"DinMin", v.DinMin}, {"DoutMin", v.DoutMin}, {"Dmax", v.Dmax},
        {"Din05", v.Din05},   {"Dout05", v.Dout05}, {"Eps05", v.Eps05},   {"EpsMax", v.EpsMax}};
    // The measures come from MonitorMeasures, so they are only sound once CheckStepResults has
    // called it.
    for (const auto& [name, x] : measures)
        if (!std::isfinite(x)) return std::string(name) + " (" + ValueText(x) + ")" + NotFinite;
    return {};
}

void CheckStepResults(int iVar, int step, Var& v, const FoldedElement& folded)
{
    MonitorMeasures(v);
    const std::string head = "Variant " + std::to_string(iVar) + ", step " + std::to_string(step) + ": ";
    const char* const tail = "; the run stops before the step's results are written";
    if (const std::string bad = FirstImpossibleResult(v); !bad.empty())
        FatalComputationError(head + "the result " + bad + tail);
    // An elem of 0 means no folded element was found.
    if (folded.elem == 0) return;
    // No material point can pass through its neighbour: a folded element is
    // no state of the tube, and every later result would rest on it.
    const std::string where = folded.node > 0 ? "at its corner node " + std::to_string(folded.node)
                                              : "at its Gauss point " + std::to_string(folded.gaussPoint);
    // A positive node names the corner node; otherwise the Gauss point is named, e.g. node 0 and
    // gaussPoint 3 give "at its Gauss point 3".
    FatalComputationError(head + "element " + std::to_string(folded.elem) +
                          " is turned inside out or flat (Jacobian determinant " + ValueText(folded.detJ) +
                          " " + where + "): the tube has torn or the speeds are too high for the time step" +
                          tail);
}
