/*
 * Doubles x and adds one through this unit's own static bump, so 4 gives 9.
 */
#include "shared.h"
int twice(int x)
{
    int y = x + x;
    return bump(y);
}
