// Piecewise-linear interpolation of the process table at the step's start time.
#include <gtest/gtest.h>

#include <vector>

#include "driver/schedule.h"

namespace {

// One row of the process table as the cases write it: its time, then Vtop, Vdown and Power at that
// time.
struct Row {
    double time, vtop, vdown, power;
};

struct Case {
    const char* what;
    std::vector<Row> rows;
    double t;
    double vtop, vdown, power;
};

// Builds a Var whose table holds the rows in the given order; the arrays are indexed from 1, so
// table entry i is rows[i - 1].
Var TableVar(const std::vector<Row>& rows)
{
    Var v;
    v.NTab = static_cast<int>(rows.size());
    v.TabTime = Array1<double>(rows.size());
    v.TabVtop = Array1<double>(rows.size());
    v.TabVdown = Array1<double>(rows.size());
    v.TabRpm = Array1<double>(rows.size(), 60.0);
    v.TabPower = Array1<double>(rows.size());
    for (int i = 1; i <= v.NTab; ++i) {
        v.TabTime(i) = rows[i - 1].time;
        v.TabVtop(i) = rows[i - 1].vtop;
        v.TabVdown(i) = rows[i - 1].vdown;
        v.TabPower(i) = rows[i - 1].power;
    }
    return v;
}

TEST(InterpolateProcessTable, GivesTheTableValuesAtTheScheduleTime)
{
    const std::vector<Row> two = {{0, 1, 0, 500}, {10, 3, 0, 1000}};
    const std::vector<Row> three = {{2, 1, 0.5, 500}, {6, 3, 1.5, 1000}, {10, 2, 4, 700}};
    // At t = 0.7 the first interval's formula gives 0.30000000000000004 for
    // Vtop; the second interval, which also holds t, gives row 2 exactly.
    const std::vector<Row> inexact = {{0, 1.0, 0, 100}, {0.7, 0.3, 0, 200}, {1.4, 0.5, 0, 300}};
    const std::vector<Row> stepChange = {{0, 1, 0, 500}, {10, 2, 0.5, 800}, {10, 4, 1, 300}, {20, 6, 2, 100}};
    const std::vector<Row> endsInStep = {{0, 1, 0, 500}, {10, 2, 0.5, 800}, {10, 4, 1, 300}};
    // The third row's time lies before the second's, so interval 2 holds no time and t = 7 falls
    // in interval 1: Vtop = 1 + 2 * 0.7 = 2.4, Vdown = 0.7, Power = 500 + 500 * 0.7 = 850.
    const std::vector<Row> descending = {{0, 1, 0, 500}, {10, 3, 1, 1000}, {5, 9, 9, 9}};
    // Between two rows the values follow the line through them: at t = 2.5 in the table two, Vtop
    // = 1 + 2 * 2.5 / 10 = 1.5 and Power = 500 + 500 * 0.25 = 625.
    const std::vector<Case> cases = {
        {"between two rows", two, 2.5, 1.5, 0, 625},
        {"at the first row", two, 0, 1, 0, 500},
        {"at the last row", two, 10, 3, 0, 1000},
        {"inner row's time", three, 6, 3, 1.5, 1000},
        {"second interval", three, 8, 2.5, 2.75, 850},
        {"later interval decides at a shared row", inexact, 0.7, 0.3, 0, 200},
        {"before the first row: row 1", three, 1, 1, 0.5, 500},
        {"after the last row: row 1, not the nearest", three, 11, 1, 0.5, 500},
        {"one-row table at its time", {{5, 2, 1, 300}}, 5, 2, 1, 300},
        {"one-row table elsewhere", {{5, 2, 1, 300}}, 17, 2, 1, 300},
        {"step change: the later rows decide", stepChange, 10, 4, 1, 300},
        {"step change: before it", stepChange, 5, 1.5, 0.25, 650},
        {"step change: after it", stepChange, 15, 5, 1.5, 200},
        {"table ending in a step change: the new row", endsInStep, 10, 4, 1, 300},
        {"descending interval holds no time", descending, 7, 2.4, 0.7, 850},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Var v = TableVar(c.rows);
        v.TimeSched = c.t;
        // The -99 stands in for any earlier value, so a field that InterpolateProcessTable leaves
        // unset fails the check.
        v.Vtop = v.Vdown = v.Power = -99;
        InterpolateProcessTable(v);
        // The comparisons are exact, with no tolerance, so the inexact case can show which
        // interval decided at t = 0.7.
        EXPECT_EQ(v.Vtop, c.vtop);
        EXPECT_EQ(v.Vdown, c.vdown);
        EXPECT_EQ(v.Power, c.power);
    }
}

}  // namespace
