#include "brindle/preparation/CellEntries.h"

#include <array>

void CellEntries::reset(int cellCount)
{
    entries_.clear();
    items_.clear();
    groups_.clear();
    const std::size_t words = cellCount > 0 ? (static_cast<std::size_t>(cellCount) + 63) / 64 : 0;
    seen_.assign(words, 0);
    shared_.assign(words, 0);
}

void CellEntries::release()
{
    std::vector<std::pair<std::int32_t, std::int32_t>>().swap(entries_);
    std::vector<Item>().swap(items_);
    std::vector<std::uint64_t>().swap(seen_);
    std::vector<std::uint64_t>().swap(shared_);
    std::vector<Group>().swap(groups_);
}

void CellEntries::group()
{
    groups_.clear();
    // Only the items of cells that received a second item are kept.
    std::size_t kept = 0;
    int maxCell = 0;
    for (const Item& item : items_) {
        if (shared_[static_cast<std::size_t>(item.cell) >> 6] & (std::uint64_t(1) << (item.cell & 63))) {
            items_[kept++] = item;
            maxCell = item.cell > maxCell ? item.cell : maxCell;
        }
    }
    items_.resize(kept);

    // Stable radix sort on the cell, a byte at a time: the items of one cell
    // keep the order in which they were added. The counts of every digit are
    // taken in one read.
    int digits = 0;
    while (digits < 4 && (maxCell >> (8 * digits)) > 0)
        ++digits;
    std::vector<std::array<std::size_t, 257>> start(static_cast<std::size_t>(digits));
    for (auto& counts : start)
        counts.fill(0);
    for (const Item& item : items_)
        for (int d = 0; d < digits; ++d)
            ++start[static_cast<std::size_t>(d)][static_cast<std::size_t>((item.cell >> (8 * d)) & 255) + 1];
    std::vector<Item> sorted(items_.size());
    for (int d = 0; d < digits; ++d) {
        std::array<std::size_t, 257>& next = start[static_cast<std::size_t>(d)];
        for (std::size_t b = 0; b < 256; ++b)
            next[b + 1] += next[b];
        for (const Item& item : items_)
            sorted[next[static_cast<std::size_t>((item.cell >> (8 * d)) & 255)]++] = item;
        items_.swap(sorted);
    }

    for (std::size_t k = 0; k < items_.size();) {
        std::size_t end = k + 1;
        while (end < items_.size() && items_[end].cell == items_[k].cell)
            ++end;
        groups_.push_back(Group{items_[k].cell, k, end});
        k = end;
    }
}
