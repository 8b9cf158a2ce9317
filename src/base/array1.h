// 1-based containers: the numerical routines index nodes, elements, degrees of
// freedom and table entries from 1, and these keep that numbering readable.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

// Growable array indexed 1..size().
template <class T>
struct Array1 {
    std::vector<T> v;

    Array1() = default;
    explicit Array1(std::size_t n, const T& init = T()) : v(n, init) {}

    T& operator()(std::size_t i) { return v[i - 1]; }
    const T& operator()(std::size_t i) const { return v[i - 1]; }
    int size() const { return static_cast<int>(v.size()); }
    bool empty() const { return v.empty(); }
    void resize(std::size_t n, const T& init = T()) { v.assign(n, init); }
    void clear() { std::vector<T>().swap(v); }
    T* data() { return v.data(); }
    const T* data() const { return v.data(); }
};

// Fixed-size array indexed 1..N.
template <class T, int N>
struct Fix1 {
    std::array<T, N> a{};

    T& operator()(int i) { return a[i - 1]; }
    const T& operator()(int i) const { return a[i - 1]; }
    static constexpr int size() { return N; }
    T* data() { return a.data(); }
    const T* data() const { return a.data(); }
};

// Fixed-size R x C table indexed (r, c) from 1, stored column by column: the
// entries of one column lie next to each other (the row index runs fastest).
template <class T, int R, int C>
struct Fix2 {
    std::array<T, R * C> a{};

    T& operator()(int r, int c) { return a[(c - 1) * R + (r - 1)]; }
    const T& operator()(int r, int c) const { return a[(c - 1) * R + (r - 1)]; }
    static constexpr int rows() { return R; }
    static constexpr int cols() { return C; }
    T* data() { return a.data(); }
    const T* data() const { return a.data(); }
    void fill(T x) { a.fill(x); }
};

using Mat3 = Fix2<double, 3, 3>;
using Block14 = Fix1<double, 14>;
