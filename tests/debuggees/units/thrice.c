/*
 * Triples x and adds one through this unit's own static bump, so 9 gives 28.
 */
#include "shared.h"
int thrice(int x)
{
    int y = x + x + x;
    return bump(y);
}
