#include "platform/cm2/detail/SizeField.h"

#include <algorithm>
#include <cmath>

namespace cm2 {
namespace detail {

namespace {

bool hasSize(double h)
{
    return std::isfinite(h) && h > 0.0;
}

std::size_t clampCell(double v, std::size_t n)
{
    if (!(v > 0.0)) {
        return 0;
    }
    if (v >= static_cast<double>(n - 1)) {
        return n - 1;
    }
    return static_cast<std::size_t>(v);
}

} // namespace

std::string SizeField::init(double targetH, const DoubleMat& pos, const UIntMat& background, const DoubleVec& metrics)
{
    targetH_ = targetH > 0.0 ? targetH : 0.0;
    corners_.clear();
    triangles_.clear();
    if (background.empty() && metrics.empty()) {
        return std::string();
    }
    if (background.empty() || metrics.empty()) {
        return background.empty() ? "metrics are given without background_mesh"
                                  : "background_mesh is given without metrics";
    }
    if (background.rows() != 3) {
        return "background_mesh must have 3 rows, it has " + std::to_string(background.rows());
    }
    if (metrics.size() != pos.cols()) {
        return "metrics must have one entry per column of pos (" + std::to_string(pos.cols()) + "), it has " +
               std::to_string(metrics.size());
    }
    for (std::size_t t = 0; t < background.cols(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            if (background(k, t) >= pos.cols()) {
                return "background_mesh refers to node " + std::to_string(background(k, t)) + " but pos has " +
                       std::to_string(pos.cols()) + " columns";
            }
        }
    }

    // Keep the triangles with an area and a size at one corner at least.
    double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
    for (std::size_t t = 0; t < background.cols(); ++t) {
        const double* a = pos.col(background(0, t));
        const double* b = pos.col(background(1, t));
        const double* c = pos.col(background(2, t));
        const double area2 = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        if (area2 == 0.0 || !std::isfinite(area2) ||
            !(hasSize(metrics[background(0, t)]) || hasSize(metrics[background(1, t)]) ||
              hasSize(metrics[background(2, t)]))) {
            continue;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const double* p = pos.col(background(k, t));
            if (corners_.empty()) {
                xmin = xmax = p[0];
                ymin = ymax = p[1];
            }
            xmin = std::min(xmin, p[0]);
            xmax = std::max(xmax, p[0]);
            ymin = std::min(ymin, p[1]);
            ymax = std::max(ymax, p[1]);
            corners_.push_back(p[0]);
            corners_.push_back(p[1]);
            corners_.push_back(metrics[background(k, t)]);
        }
        triangles_.push_back(static_cast<unsigned>(t));
    }
    if (triangles_.empty()) {
        return std::string();
    }

    // Grid of about one triangle per cell; each triangle in the cells of its box.
    const std::size_t count = triangles_.size();
    const double w = xmax - xmin, h = ymax - ymin;
    cell_ = std::sqrt(std::max(w * h, 1e-300) / static_cast<double>(count));
    if (!(cell_ > 0.0) || !std::isfinite(cell_)) {
        cell_ = std::max(std::max(w, h), 1.0);
    }
    while ((std::floor(w / cell_) + 1.0) * (std::floor(h / cell_) + 1.0) > 2.0 * static_cast<double>(count) + 16.0) {
        cell_ *= 1.5;
    }
    x0_ = xmin;
    y0_ = ymin;
    nx_ = static_cast<std::size_t>(std::floor(w / cell_)) + 1;
    ny_ = static_cast<std::size_t>(std::floor(h / cell_)) + 1;
    auto visit = [&](auto&& f) {
        for (std::size_t i = 0; i < count; ++i) {
            const double* c = &corners_[9 * i];
            const double bx0 = std::min({c[0], c[3], c[6]}), bx1 = std::max({c[0], c[3], c[6]});
            const double by0 = std::min({c[1], c[4], c[7]}), by1 = std::max({c[1], c[4], c[7]});
            const std::size_t cx0 = clampCell((bx0 - x0_) / cell_, nx_), cx1 = clampCell((bx1 - x0_) / cell_, nx_);
            const std::size_t cy0 = clampCell((by0 - y0_) / cell_, ny_), cy1 = clampCell((by1 - y0_) / cell_, ny_);
            for (std::size_t cy = cy0; cy <= cy1; ++cy) {
                for (std::size_t cx = cx0; cx <= cx1; ++cx) {
                    f(static_cast<unsigned>(i), cy * nx_ + cx);
                }
            }
        }
    };
    start_.assign(nx_ * ny_ + 1, 0);
    visit([&](unsigned, std::size_t k) { ++start_[k + 1]; });
    for (std::size_t k = 0; k + 1 < start_.size(); ++k) {
        start_[k + 1] += start_[k];
    }
    items_.resize(start_.back());
    std::vector<unsigned> next(start_.begin(), start_.end() - 1);
    visit([&](unsigned i, std::size_t k) { items_[next[k]++] = i; });
    return std::string();
}

double SizeField::background(double x, double y) const
{
    const double none = std::numeric_limits<double>::infinity();
    if (triangles_.empty()) {
        return none;
    }
    const std::size_t k = clampCell((y - y0_) / cell_, ny_) * nx_ + clampCell((x - x0_) / cell_, nx_);
    // The triangle that contains the point, or the one it is least outside of.
    double best = -std::numeric_limits<double>::infinity();
    double weights[3] = {0.0, 0.0, 0.0};
    const double* corners = nullptr;
    for (unsigned s = start_[k]; s < start_[k + 1]; ++s) {
        const double* c = &corners_[9 * items_[s]];
        const double area2 = (c[3] - c[0]) * (c[7] - c[1]) - (c[4] - c[1]) * (c[6] - c[0]);
        const double l0 = ((c[3] - x) * (c[7] - y) - (c[4] - y) * (c[6] - x)) / area2;
        const double l1 = ((c[6] - x) * (c[1] - y) - (c[7] - y) * (c[0] - x)) / area2;
        const double l2 = 1.0 - l0 - l1;
        const double worst = std::min({l0, l1, l2});
        if (worst > best) {
            best = worst;
            weights[0] = l0;
            weights[1] = l1;
            weights[2] = l2;
            corners = c;
            if (worst >= 0.0) {
                break;
            }
        }
    }
    if (corners == nullptr) {
        return none;
    }
    double sum = 0.0, weighted = 0.0, plain = 0.0;
    int present = 0;
    for (int i = 0; i < 3; ++i) {
        const double size = corners[3 * i + 2];
        if (!hasSize(size)) {
            continue;
        }
        const double wgt = std::max(weights[i], 0.0);
        sum += wgt;
        weighted += wgt * size;
        plain += size;
        ++present;
    }
    if (present == 0) {
        return none;
    }
    return sum > 0.0 ? weighted / sum : plain / present;
}

double SizeField::at(double x, double y) const
{
    double h = background(x, y);
    if (targetH_ > 0.0 && targetH_ < h) {
        h = targetH_;
    }
    return h;
}

} // namespace detail
} // namespace cm2
