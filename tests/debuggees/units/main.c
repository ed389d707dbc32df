/* Feeds the result of one unit's function to another's: twice gives 9, thrice makes 28 of it, and
   main returns 37. */
int twice(int x);
int thrice(int x);
int main(void)
{
    int a = twice(4);
    int b = thrice(a);
    return a + b;
}
