// Names of member functions: a nested class's, and two overloads.
struct Calc {
    struct Part { int scale; int apply(int x); };
    int start;
    int add(int n);
    int add(int n, int m);
};
int Calc::Part::apply(int x) {
    int r = x * scale;
    return r;
}
int Calc::add(int n) { return start + n; }
int Calc::add(int n, int m) { return start + n + m; }
int main() {
    Calc c; c.start = 1;
    Calc::Part p; p.scale = 3;
    return c.add(2) + c.add(3, 4) + p.apply(5);   // 3 + 8 + 15 = 26
}
