// A widget with array, enumeration and bit-field members, a record from a C
// header, a class nested two levels deep, static member functions, references and strings.
enum Color { red, green = 5, blue, black = -2 };
struct Rec { int a; short b; };
struct Point { int x; int y; };
struct Outer {
    struct Mid {
        struct Inner { int deep; };
        int mid;
    };
    int outer;
};
class Widget {
public:
    char name[8];
    Point corners[2];
    unsigned char raw[4];
    Color state;
    // As a signed field of three bits, mode holds -4 to 3, enough for the -3 in main; the four
    // bits of level reach 15 and hold 9.
    int mode : 3;
    unsigned int level : 4;
    Rec rec;
    Outer::Mid::Inner inner;
    static int made;
    int area();
    static int count(); static int peek(int &by);
};
int Widget::made = 2;
Point path[3] = { { 1, 1 }, { 2, 4 }, { 3, 9 } };
int Widget::area() {
    // With the corners (1, 2) and (4, 6) from main this is 3 * 4 = 12. The result is negative if
    // just one coordinate runs backwards.
    return (corners[1].x - corners[0].x) * (corners[1].y - corners[0].y);
}
int Widget::count() {
    return peek(made);
}
int main() {
    Widget w = { "bolt", { { 1, 2 }, { 4, 6 } }, { 1, 2, 3, 4 }, blue, -3, 9, { 7, 8 }, { 11 } };
    int a = w.area();
    a += Widget::count();
    // a is 12 + 2 = 14 here, so main returns 14 - 3 + 7 + 11 + 9 = 38.
    return a + w.mode + w.rec.a + w.inner.deep + path[2].y;
}
struct Link { int &to; const char *label; };
// The member to is bound to the static member itself, so a later change of Widget::made shows
// through link.
Link link = { Widget::made, "bolt" };
char banner[] = "==========================================================================================================================================================================================================================================================";
const char *motto = banner;
int Widget::peek(int &by) {
    // A reference to a reference parameter names the same int, here Widget::made.
    int &seen = by;
    return seen;
}
