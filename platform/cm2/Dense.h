#pragma once
// Dense vectors and column-major matrices of the cm2 mesher layer.
//
// Both have value semantics: a copy owns its own storage, so changing a copy
// never changes the original. A matrix stores its entries column by column;
// column j of a matrix of nodes is node j, column j of a matrix of elements is
// element j.

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace cm2 {

template <class T>
class dense1D {
public:
    using value_type = T;

    dense1D() = default;
    explicit dense1D(std::size_t n, const T& value = T()) : values_(n, value) {}
    dense1D(std::initializer_list<T> values) : values_(values) {}

    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    void clear() { values_.clear(); }
    void resize(std::size_t n, const T& value = T()) { values_.resize(n, value); }
    void reserve(std::size_t n) { values_.reserve(n); }
    void push_back(const T& value) { values_.push_back(value); }
    void fill(const T& value) { values_.assign(values_.size(), value); }

    T& operator[](std::size_t i) { return values_[i]; }
    const T& operator[](std::size_t i) const { return values_[i]; }

    T* data() { return values_.data(); }
    const T* data() const { return values_.data(); }
    typename std::vector<T>::iterator begin() { return values_.begin(); }
    typename std::vector<T>::iterator end() { return values_.end(); }
    typename std::vector<T>::const_iterator begin() const { return values_.begin(); }
    typename std::vector<T>::const_iterator end() const { return values_.end(); }

    bool operator==(const dense1D& other) const { return values_ == other.values_; }
    bool operator!=(const dense1D& other) const { return values_ != other.values_; }

private:
    std::vector<T> values_;
};

template <class T>
class dense2D {
public:
    using value_type = T;

    dense2D() = default;
    dense2D(std::size_t rows, std::size_t cols, const T& value = T())
        : rows_(rows), cols_(cols), values_(rows * cols, value)
    {
    }

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    // True when the matrix has no entry (no rows or no columns).
    bool empty() const { return values_.empty(); }

    // Removes every entry; the matrix has 0 rows and 0 columns afterwards.
    void clear()
    {
        rows_ = 0;
        cols_ = 0;
        values_.clear();
    }

    // Makes the matrix rows x cols. Existing columns keep their entries when
    // the number of rows stays; new entries take value.
    void resize(std::size_t rows, std::size_t cols, const T& value = T())
    {
        if (rows != rows_) {
            values_.assign(rows * cols, value);
        } else {
            values_.resize(rows * cols, value);
        }
        rows_ = rows;
        cols_ = cols;
    }

    void reserve_cols(std::size_t cols) { values_.reserve(rows_ * cols); }

    // Appends a column. An empty matrix takes its number of rows from the
    // first column; afterwards every column must have that many entries.
    void push_back(std::initializer_list<T> column) { push_back(column.begin(), column.size()); }
    void push_back(const T* column, std::size_t size)
    {
        if (cols_ == 0 && values_.empty()) {
            rows_ = size;
        }
        if (size != rows_) {
            throw std::invalid_argument("dense2D::push_back: column size differs from the number of rows");
        }
        values_.insert(values_.end(), column, column + size);
        ++cols_;
    }

    T& operator()(std::size_t i, std::size_t j) { return values_[j * rows_ + i]; }
    const T& operator()(std::size_t i, std::size_t j) const { return values_[j * rows_ + i]; }

    // The rows() entries of column j, contiguous.
    T* col(std::size_t j) { return values_.data() + j * rows_; }
    const T* col(std::size_t j) const { return values_.data() + j * rows_; }

    T* data() { return values_.data(); }
    const T* data() const { return values_.data(); }

    bool operator==(const dense2D& other) const
    {
        return rows_ == other.rows_ && cols_ == other.cols_ && values_ == other.values_;
    }
    bool operator!=(const dense2D& other) const { return !(*this == other); }

private:
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    std::vector<T> values_;
};

using DoubleVec = dense1D<double>;
using UIntVec = dense1D<unsigned>;
using DoubleMat = dense2D<double>;
using UIntMat = dense2D<unsigned>;

} // namespace cm2
