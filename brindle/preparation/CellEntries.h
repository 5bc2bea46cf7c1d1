#pragma once
// Entries of an aid grid kept apart from the grid. Each entry is a
// (first, second) pair of indices, entered into one or more cells; the cells
// are listed in ascending order, and the entries of one cell in the order
// they were added. This is what the grid's per-cell entry lists hold after the
// same appends, for the cells with more than one entry, without a list for
// every cell of the grid.

#include <cstdint>
#include <utility>
#include <vector>

class CellEntries {
public:
    // Starts over for a grid of cellCount cells.
    void reset(int cellCount);
    void reserve(std::size_t items) { items_.reserve(items); }
    // A new entry; returns its number for add.
    int newEntry(std::int32_t first, std::int32_t second)
    {
        entries_.emplace_back(first, second);
        return static_cast<int>(entries_.size()) - 1;
    }
    // Appends entry number `entry` to the list of `cell` (0 <= cell < cellCount).
    void add(int cell, int entry)
    {
        items_.push_back(Item{cell, entry});
        const std::size_t word = static_cast<std::size_t>(cell) >> 6;
        const std::uint64_t bit = std::uint64_t(1) << (cell & 63);
        shared_[word] |= seen_[word] & bit;
        seen_[word] |= bit;
    }

    // Groups the items by cell; call once after the last add. Cells with a
    // single item are left out: they hold no pair.
    void group();

    struct Group {
        int cell;
        std::size_t begin; // item range [begin, end)
        std::size_t end;
    };
    const std::vector<Group>& groups() const { return groups_; }
    const std::pair<std::int32_t, std::int32_t>& entry(std::size_t item) const
    {
        return entries_[static_cast<std::size_t>(items_[item].entry)];
    }

    // Frees everything.
    void release();

private:
    struct Item {
        int cell;
        int entry;
    };
    std::vector<std::pair<std::int32_t, std::int32_t>> entries_;
    std::vector<Item> items_;
    std::vector<std::uint64_t> seen_;   // cells with an item
    std::vector<std::uint64_t> shared_; // cells with a second item
    std::vector<Group> groups_;
};

struct AidGrid;
class PolygonFileReader;

// The entries that fillSegmentGrid would append to an empty grid of this
// layout, (polygon index, segment index) per cell; empties every polygon's
// queued insertions as fillSegmentGrid does. Only the grid's layout is used.
void collectSegmentEntries(PolygonFileReader& reader, const AidGrid& grid, CellEntries& entries);
