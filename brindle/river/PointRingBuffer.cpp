/*
 * Keeps the most recent (key, value) points in a fixed ring: push writes after head and, once
 * count reaches capacity, overwrites the oldest entry. Lookups walk backward from head, so age 0
 * is the newest point and keys match by exact equality, newest first. find leaves cursor where it
 * stopped. clear resets only head, cursor and count, leaving old entries in place but unreachable.
 */
#include "brindle/river/PointRingBuffer.h"

#include <stdexcept>

// head and cursor start at capacity - 1, so the first push lands at position 0.
PointRingBuffer::PointRingBuffer(std::int32_t capacity_)
    : entries(), capacity(capacity_), count(0), cursor(capacity_ - 1), head(capacity_ - 1)
{
    if (capacity_ < 1)
        throw std::invalid_argument("a ring buffer needs a capacity of at least 1");
    entries.assign(static_cast<std::size_t>(capacity_), Point2D(0.0, 0.0));
}

PointRingBuffer::~PointRingBuffer() = default;

std::int32_t PointRingBuffer::previousPosition(std::int32_t position) const
{
    return position == 0 ? capacity - 1 : position - 1;
}

std::int32_t PointRingBuffer::nextPosition(std::int32_t position) const
{
    return position == capacity - 1 ? 0 : position + 1;
}

// stepForward returns the position before the move, stepBack the one after.
std::int32_t PointRingBuffer::stepForward(std::int32_t& position) const
{
    const std::int32_t old = position;
    position = nextPosition(position);
    return old;
}

std::int32_t PointRingBuffer::stepBack(std::int32_t& position) const
{
    position = previousPosition(position);
    return position;
}

void PointRingBuffer::push(double key, double value)
{
    head = nextPosition(head);
    entries[static_cast<std::size_t>(head)] = Point2D(key, value);
    if (count < capacity)
        ++count;
}

bool PointRingBuffer::find(double key, double& value)
{
    cursor = head;
    for (std::int32_t k = 0; k < count; ++k) {
        if (entries[static_cast<std::size_t>(cursor)].x == key) {
            value = entries[static_cast<std::size_t>(cursor)].y;
            return true;
        }
        stepBack(cursor);
    }
    return false;
}

bool PointRingBuffer::get(std::int32_t age, double& key, double& value) const
{
    if (age >= count)
        return false;
    std::int32_t position = head;
    for (std::int32_t k = 0; k < age; ++k)
        position = previousPosition(position);
    key = entries[static_cast<std::size_t>(position)].x;
    value = entries[static_cast<std::size_t>(position)].y;
    return true;
}

// Age of the newest matching key, or capacity when there is none: after pushing a, b and c,
// indexOf(a) is 2.
std::int32_t PointRingBuffer::indexOf(double key) const
{
    std::int32_t position = head;
    for (std::int32_t age = 0; age < count; ++age) {
        if (entries[static_cast<std::size_t>(position)].x == key)
            return age;
        position = previousPosition(position);
    }
    return capacity;
}

void PointRingBuffer::clear()
{
    head = capacity - 1;
    cursor = capacity - 1;
    count = 0;
}
