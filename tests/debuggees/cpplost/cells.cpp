// Pointers to memory that is not there: member functions called on an
// object at such an address (one returns a reference into it), and a
// function given the pointer.
struct Cell { int v; int w; int tag(); int &second(); };
int Cell::tag() { return 7; }
int &Cell::second() { return w; }
int peek(Cell *c, int n) { return n; }
int main() {
    Cell *lost = (Cell *)0x7000000;
    int t = lost->tag();
    int &r = lost->second();
    return peek(lost, t) - 7;
}
