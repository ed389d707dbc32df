// A class whose constructor is called out of line, a member function that
// returns a reference to one of its cells and one that returns a pointer.
class Counter {
public:
    int cells[3];
    Counter(int start);
    int &at(int i);
    int *last();
};
Counter::Counter(int start) {
    cells[0] = start; cells[1] = start + 1; cells[2] = start + 2;
}
int &Counter::at(int i) {
    return cells[i];
}
int *Counter::last() {
    return &cells[2];
}
int main() {
    Counter c(4);
    int &mid = c.at(1);
    mid += 10;
    *c.last() += 1;
    return c.cells[0] + c.cells[2] + mid;   // 4 + 7 + 15 = 26
}
