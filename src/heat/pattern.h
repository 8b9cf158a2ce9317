// Sparsity pattern of a system assembled from elements, in 1-based
// compressed-row form with both triangles stored and ascending columns.
// Built once from variant 1's mesh and shared read-only by every variant.
//
// The position of an entry is looked up per element: for each element a table
// of its nLocal x nLocal local (row, column) pairs gives the position in the
// value array, so assembly is one lookup per entry and the memory grows with
// the number of stored entries, not with n^2.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/array1.h"

struct SparsePattern {
    std::int64_t n = 0;          // degrees of freedom
    int NNZ = 0;                 // stored entries
    Array1<int> IA;              // n + 1 row starts, IA(n + 1) = NNZ + 1
    Array1<int> JA;              // NNZ column numbers
    int nLocal = 0;              // local degrees of freedom of an element
    std::vector<int> ElemPos;    // per element: nLocal x nLocal positions, column by column; 0 = not stored

    // Position of (local r, local c) of element e in the value array, 0 when not stored.
    int ElemPosition(int e, int r, int c) const
    {
        return ElemPos[(static_cast<std::size_t>(e) - 1) * nLocal * nLocal +
                       static_cast<std::size_t>(c - 1) * nLocal + (r - 1)];
    }
    // Position of the global entry (r, c), 0 when not in the pattern (a search in row r).
    int Position(std::int64_t r, std::int64_t c) const;
};

// Builds the pattern of an n-dof system from nElem elements. elemDofs(e, dofs)
// fills dofs[0..nLocal-1] with the global numbers (1..n) of element e's local
// degrees of freedom; coupled(r, c) tells whether local r and local c of any
// element are coupled (1-based local numbers).
void BuildPattern(SparsePattern& pat, std::int64_t n, int nElem, int nLocal,
                  const std::function<void(int, std::int64_t*)>& elemDofs,
                  const std::function<bool(int, int)>& coupled);

// What building the pattern of an n-unknown system of nElem elements with
// nLocal unknowns each must hold at least: the element lists, the row starts
// and the per-element positions.
double PatternCertainBytes(std::int64_t n, int nElem, int nLocal);
