// Pointers to memory that is not there: a member function called on an
// object at such an address, and a function given one.
struct Cell { int v; int w; int tag(); };
int Cell::tag() { return 7; }
int peek(Cell *c, int n) { return n; }
int main() {
    Cell *lost = (Cell *)0x7000000;
    int t = lost->tag();
    return peek(lost, t) - 7;
}
