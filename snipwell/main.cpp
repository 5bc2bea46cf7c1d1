// Snipwell: copies the elevation points of a directory of node files that lie
// inside or on the model boundary into a new directory beside it.
#include "snipwell/ClippingRun.h"

int main(int argc, char** argv)
{
    return snipwell::snipwellMain(argc, argv);
}
