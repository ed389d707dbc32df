/* shared.h: included by twice.c and thrice.c */
static int bump(int v) { return v + 1; }
