/*
 * Moves every manhole and inlet node by one offset, or empties both lists.
 */
#include "brindle/sewer/ExchangeNode.h"

void ExchangeNodeLists::translate(Point2D origin, Point2D shift)
{
    // Both lists lose the same sum, origin plus shift.
    const Point2D offset = origin + shift;
    for (ExchangeNode& n : manholes) {
        n.position = n.position - offset;
    }
    for (ExchangeNode& n : inlets) {
        n.position = n.position - offset;
    }
}

void ExchangeNodeLists::clear()
{
    manholes.clear();
    inlets.clear();
}
