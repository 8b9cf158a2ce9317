// Sparsity pattern of an element-assembled system.
//
// Row by row, the columns of a row are the degrees of freedom coupled to it
// through the elements that hold it; sorting them gives the ascending column
// order of compressed rows. Nothing is proportional to n^2: the work and the
// memory grow with the number of stored entries and element couplings.
#include "heat/pattern.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "output/textrec.h"
#include "solver/sparse_solver.h"

int SparsePattern::Position(std::int64_t r, std::int64_t c) const
{
    if (r < 1 || r > n) return 0;
    const int* first = JA.data() + (IA(r) - 1);
    const int* last = JA.data() + (IA(r + 1) - 1);
    const int* it = std::lower_bound(first, last, c);
    return (it != last && *it == c) ? static_cast<int>(it - JA.data()) + 1 : 0;
}

void BuildPattern(SparsePattern& pat, std::int64_t n, int nElem, int nLocal,
                  const std::function<void(int, std::int64_t*)>& elemDofs,
                  const std::function<bool(int, int)>& coupled)
{
    const std::size_t nl = static_cast<std::size_t>(nLocal);
    const std::size_t ne = static_cast<std::size_t>(std::max(nElem, 0));

    // Local coupling table, asked once instead of per element.
    std::vector<char> couples(nl * nl);
    for (int c = 1; c <= nLocal; ++c)
        for (int r = 1; r <= nLocal; ++r) couples[(c - 1) * nl + (r - 1)] = coupled(r, c) ? 1 : 0;

    // Global numbers of every element's local degrees of freedom.
    std::vector<std::int64_t> dofs(ne * nl);
    for (int e = 1; e <= nElem; ++e) elemDofs(e, dofs.data() + (e - 1) * nl);

    // Degree of freedom -> (element, local number) occurrences, grouped by dof.
    std::vector<std::int64_t> start(static_cast<std::size_t>(n) + 2, 0);
    for (std::int64_t g : dofs) ++start[g + 1];
    for (std::int64_t i = 1; i <= n + 1; ++i) start[i] += start[i - 1];
    std::vector<std::int64_t> occ(dofs.size());
    {
        std::vector<std::int64_t> fill(start.begin(), start.end() - 1);
        for (std::size_t k = 0; k < dofs.size(); ++k) occ[fill[dofs[k]]++] = static_cast<std::int64_t>(k);
    }

    // Rows: gather the coupled columns, sort, drop repeats. A row that no
    // element touches stays empty but still gets a valid start.
    pat.n = n;
    pat.nLocal = nLocal;
    pat.IA.resize(static_cast<std::size_t>(n) + 1, 0);
    std::vector<int> ja;
    std::vector<int> cols;
    for (std::int64_t r = 1; r <= n; ++r) {
        cols.clear();
        for (std::int64_t o = start[r]; o < start[r + 1]; ++o) {
            const std::size_t k = static_cast<std::size_t>(occ[o]);
            const std::size_t e0 = k / nl;   // element, 0-based
            const std::size_t lr = k % nl;   // local row, 0-based
            for (std::size_t lc = 0; lc < nl; ++lc)
                if (couples[lc * nl + lr]) cols.push_back(static_cast<int>(dofs[e0 * nl + lc]));
        }
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
        // Positions are 4-byte integers, as the solver takes them.
        if (ja.size() + cols.size() >= static_cast<std::size_t>(INT_MAX))
            FatalError(kTooManyEntriesMessage);
        pat.IA(r) = static_cast<int>(ja.size()) + 1;
        ja.insert(ja.end(), cols.begin(), cols.end());
    }
    pat.NNZ = static_cast<int>(ja.size());
    pat.IA(n + 1) = pat.NNZ + 1;
    pat.JA.v = std::move(ja);

    // Per element, the position of each coupled local pair, column by column.
    pat.ElemPos.assign(ne * nl * nl, 0);
    for (std::size_t e0 = 0; e0 < ne; ++e0) {
        const std::int64_t* d = dofs.data() + e0 * nl;
        int* pos = pat.ElemPos.data() + e0 * nl * nl;
        for (std::size_t lc = 0; lc < nl; ++lc)
            for (std::size_t lr = 0; lr < nl; ++lr)
                if (couples[lc * nl + lr]) pos[lc * nl + lr] = pat.Position(d[lr], d[lc]);
    }
}

double PatternCertainBytes(std::int64_t n, int nElem, int nLocal)
{
    const double ne = std::max(nElem, 0), nl = nLocal;
    return ne * nl * (2 * sizeof(std::int64_t) + nl * sizeof(int)) +
           static_cast<double>(n + 2) * (sizeof(std::int64_t) + sizeof(int));
}
