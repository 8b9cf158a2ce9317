#include "driver/schedule.h"

void InterpolateProcessTable(Var& v)
{
    const double t = v.TimeSched;
    double top = v.TabVtop(1);
    double down = v.TabVdown(1);
    double power = v.TabPower(1);

    // Piecewise-linear in time. Every interval that holds t is applied in
    // turn, so at a row time shared by two intervals the later one decides;
    // outside the table row 1 stands.
    for (int i = 1; i <= v.NTab - 1; ++i) {
        const double t0 = v.TabTime(i);
        const double t1 = v.TabTime(i + 1);
        if (!(t0 <= t && t <= t1))
            continue;
        if (t1 == t0) {
            // A step change in the table: at its time the new row holds.
            top = v.TabVtop(i + 1);
            down = v.TabVdown(i + 1);
            power = v.TabPower(i + 1);
            continue;
        }
        auto lerp = [&](const Array1<double>& c) {
            return ((c(i + 1) - c(i)) * (t - t0)) / (t1 - t0) + c(i);
        };
        top = lerp(v.TabVtop);
        down = lerp(v.TabVdown);
        power = lerp(v.TabPower);
    }

    v.Vtop = top;
    v.Vdown = down;
    v.Power = power;
}
