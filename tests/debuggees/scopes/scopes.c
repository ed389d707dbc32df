/* Hides x in nested blocks and passes a structure by value. The innermost x gives made.id 4 + 3 =
   7, the middle one adds 2, and main returns 9; the outermost, still 1, goes into made.in. */
struct inner { int a; char tag; };
struct pair { int id; struct inner in; };
struct pair made;
double ratio = 5.0;
double half(double x)
{
    return x / 2;
}
struct inner make(int a)
{
    struct inner r = { a, 'm' };
    return r;
}
int main(void)
{
    int x = 1;
    {
        int x = 2;
        int y = 3;
        {
            int x = 4;
            made.id = x + y;
        }
        made.id += x;
    }
    ratio = half(ratio);
    made.in = make(x);
    return made.id;
}
int grid[14] = { 5, 0, 0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7 };
