// A union of members of several types with a nested structure, and function
// pointers: a variable, a structure member, an array of them, a parameter, calls
// through them.
struct pair { short lo; short hi; };
union value {
    int i;
    char c;
    float f;
    unsigned char bytes[4];
    pair half;
};
struct op { int code; int (*fn)(int); };
int add(int x)
{
    return x + 1;
}
int twice(int x)
{
    return x * 2;
}
int apply(int (*f)(int), int x)
{
    return f(x);
}
int (*table[2])(int) = { add, twice };
op ops = { 7, twice };
int main()
{
    value v;
    int (*fp)(int) = add;
    int r;
    v.i = 0x41424344;
    r = fp(v.c);
    r += ops.fn(r) + table[1](2);
    r = apply(table[0], r);
    return r;
}

// Structures that are no unions though their members all lie at offset 0.
struct hollow { int a[0]; int b[0]; };
struct lead { int pad[0]; int n; };
struct one { int n; };
hollow *hollow_p;
lead *lead_p;
one *one_p;
