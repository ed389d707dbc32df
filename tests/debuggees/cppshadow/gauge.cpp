// A member function whose parameter and local have the names of members.
struct Gauge {
    int level;
    int peak;
    int raise(int level);
};
int Gauge::raise(int level) {
    int peak = level * 2;
    this->level += level;
    return peak + this->peak;
}
int main() {
    Gauge g; g.level = 1; g.peak = 5;
    return g.raise(3);   // 6 + 5 = 11
}
