// A class whose constructor is called out of line, and a member function
// that returns a reference to one of its cells.
class Counter {
public:
    int cells[3];
    Counter(int start);
    int &at(int i);
};
Counter::Counter(int start) {
    cells[0] = start; cells[1] = start + 1; cells[2] = start + 2;
}
int &Counter::at(int i) {
    return cells[i];
}
int main() {
    Counter c(4);
    int &mid = c.at(1);
    mid += 10;
    return c.cells[0] + c.cells[2] + mid;   // 4 + 6 + 15 = 25
}
