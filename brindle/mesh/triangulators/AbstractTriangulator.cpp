/*
 * Defines the triangulator interface's destructor out of line.
 */
#include "brindle/mesh/triangulators/AbstractTriangulator.h"

AbstractTriangulator::~AbstractTriangulator() = default;
