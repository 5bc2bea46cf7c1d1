#pragma once
// A fixed-capacity ring of key/value pairs, used as a cache of recent results:
// a push overwrites the oldest entry once the ring is full, and lookups search
// from the newest entry backwards by exact key equality.

#include "Common/Point2D.h"

#include <cstdint>
#include <vector>

class PointRingBuffer {
public:
    // capacity must be at least 1.
    explicit PointRingBuffer(std::int32_t capacity);
    ~PointRingBuffer();
    PointRingBuffer(const PointRingBuffer&) = delete;
    PointRingBuffer& operator=(const PointRingBuffer&) = delete;

    // Stores (key, value) as the newest entry.
    void push(double key, double value);
    // The value of the newest entry whose key equals key exactly; false (value
    // untouched) when there is none. NaN never matches.
    bool find(double key, double& value);
    // The entry age steps older than the newest (a negative age means the
    // newest); false when age >= count.
    bool get(std::int32_t age, double& key, double& value) const;
    // Age of the newest entry with the key, or the capacity when there is none.
    std::int32_t indexOf(double key) const;
    // Forgets every entry.
    void clear();

    // Cyclic positions.
    std::int32_t previousPosition(std::int32_t position) const;
    std::int32_t nextPosition(std::int32_t position) const;
    // Steps the stored position forward and returns its old value.
    std::int32_t stepForward(std::int32_t& position) const;
    // Steps the stored position back and returns its new value.
    std::int32_t stepBack(std::int32_t& position) const;

    std::int32_t getCapacity() const { return capacity; }
    std::int32_t getCount() const { return count; }

private:
    std::vector<Point2D> entries;  // x = key, y = value
    std::int32_t capacity;
    std::int32_t count;
    std::int32_t cursor;  // scratch position of the last lookup
    std::int32_t head;    // position of the newest entry
};
