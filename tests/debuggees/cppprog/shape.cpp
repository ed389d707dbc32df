enum Color { red, green = 5, blue };
struct Base { int id; static int made; };
struct Mixin { short tag; };
struct Shared { int shared; };
class Shape : public Base, public Mixin, public virtual Shared {
public:
    enum Kind { round = 1, square = 2 };
    struct Extent { int w; int h; };
    int value;
    Color color;
    Kind kind;
    unsigned flags : 3;
    unsigned level : 5;
    Extent extent;
    protected: int &ref; public:
    static int count;
    void add(int n);
    static int total();
    int get() const; Shape(int &r) : value(10), color(blue), kind(square), flags(5), level(9), ref(r) { id = 1; tag = 2; shared = 7; extent.w = 3; extent.h = 4; }
};
int Base::made;
int Shape::count;
int Shape::total() { return count; }
void Shape::add(int n) {
    value += n + shared;
    { count++;
      ref += n; }
}
int Shape::get() const { return value + extent.w; }
int main() {
    int sum = 0;
    Shape s(sum);   // id 1, tag 2, value 10, blue, square, flags 5, level 9, extent {3, 4}, ref to sum, shared 7
    s.add(2);
    s.add(5);
    return s.get() + Shape::total() + sum;   // 43
}
// Declared in the program's headers and not used by its code.
struct Stats { struct Tally { int n; static int total; }; static int runs; };
int Stats::runs = 3;
int Stats::Tally::total = 12;
